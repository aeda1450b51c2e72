// FS20 devices: the receive hook. Every matching device takes the telegram
// (the routing's walk never stops early); the kind decides what follows.
#include <cstring>
#include <optional>
#include <string>

#include "core/config.h"
#include "core/log.h"
#include "registry/events.h"
#include "stick/fs20_records.h"
#include "stick/stick.h"

void fs20_put(device* dev, const char* name) {
  if (!get_device_paramset_rec(dev, 1, name)) return;
  make_wd(dev, 1);
  execute_event_put(name);
}

namespace {

// The routing offers one line to every device in turn: it is taken apart
// once, for the first of them.
struct parsed_line {
  std::string text;
  std::optional<fs20_line> fields;
};

const std::optional<fs20_line>& fields_of(const char* line) {
  static parsed_line last;
  if (std::strcmp(last.text.c_str(), line) != 0) {
    last.text = line;
    last.fields = parse_fs20_line(line);
  }
  return last.fields;
}

}  // namespace

int process_qov_fs20_received(const char* line, serial_interface* iface, device* dev) {
  if (!dev || !line || !is_fs20_type(dev->type) || !fs20_port_fits(dev, iface)) return 0;
  const std::optional<fs20_line> l = fields_of(line);  // a copy: what follows may route other lines
  if (!l || !fs20_code_matches(dev, l->code)) return 0;
  switch (dev->type) {
    case FS20_SWITCH:
    case FS20_DIMMER:
      process_fs20_aktor_dev(dev, line);
      return 1;
    case FS20_RELAY:
      if (qov_fs20_relay* r = as_fs20_relay(dev)) return fs20_relay_received(r, *l);
      return 0;
    default:
      if (qov_fs20_sender* s = as_fs20_sender(dev)) {
        fs20_sender_received(s, *l, line);
        return 1;
      }
      return 0;
  }
}
