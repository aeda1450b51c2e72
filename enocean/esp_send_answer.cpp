// The module's answer to a send, read as success or failure.
#include "core/log.h"
#include "enocean/esp_internal.h"
#include "enocean/esp_trace.h"

namespace {
constexpr uint8_t ESP2_OK = 0x58;
}

// An empty packet means no answer came and counts as failure. A nonzero return code goes to the
// dispatcher with the caller's context, so a result of 1 stands for return code 0 alone.
int esp3_answer_ok(serial_interface* iface, const char* context) {
  const esp_packet answer = read_esp3_response(iface);
  if (answer.empty()) {
    if (esp_tracing()) ddprintf("esp3-response missing!\n");
    return 0;
  }
  if (esp3_return_code(answer) != 0) {
    dispatch_esp3_ret(iface, answer, context);
    return 0;
  }
  return 1;
}

int esp2_answer_ok(serial_interface* iface, const char* context) {
  const esp_packet answer = read_esp2_response(iface);
  if (answer.empty()) {
    if (esp_tracing()) ddprintf("esp2-response missing!\n");
    return 0;
  }
  // The ESP2 code sits in the fourth byte and must equal ESP2_OK, whereas ESP3 signals success
  // with zero.
  if (answer[3] != ESP2_OK) {
    dispatch_esp2_ret(iface, answer, context);
    return 0;
  }
  return 1;
}
