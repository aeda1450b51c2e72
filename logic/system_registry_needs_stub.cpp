// Neutral body until the RPC methods land: the value as a string answer.
#include <optional>
#include <string>

#include "logic/system_registry_needs.h"
#include "registry/param_values.h"
#include "registry/rpc_server.h"

void answer_getValue(device* dev, int16_t channel, const char* datapoint) {
  const std::optional<std::string> value = get_parameter(dev, channel, datapoint, "getValue");
  send_answer_STR(value ? value->c_str() : "");
}
