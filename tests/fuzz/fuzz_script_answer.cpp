// Any answer of the script engine (or of an HTTP peer) as the daemon takes it
// in: served by the stand-in engine on a loopback port to http_request and to
// sendscript, then handed to the reader of the controller's device records.
// sendscript keeps the answer whole; http_request gives it from the status
// line on with the body cut to a shorter declared Content-Length, and none
// for an empty answer.
#include <signal.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/config.h"
#include "core/http_client.h"
#include "registry/device.h"
#include "tests/harness/fake_script_engine.h"
#include "webpages/devicelist_records.h"

namespace {

[[maybe_unused]] const bool params_ready = (init_params_with_defaults(), true);

void check(bool condition) {
  if (!condition) std::abort();
}

// The answer after the declared length is applied, as http_request promises:
// the body (after the first empty line) cut to a positive Content-Length
// that is shorter than what came.
std::string expected_http_reply(const std::string& answer) {
  const size_t first = answer.find('\n');
  if (first == std::string::npos) return answer;
  long declared = 0;
  for (size_t line = first + 1; line < answer.size();) {
    if (answer[line] == '\n' || answer.compare(line, 2, "\r\n") == 0) {
      const size_t body = line + (answer[line] == '\n' ? 1 : 2);
      if (declared > 0 && static_cast<size_t>(declared) < answer.size() - body) return answer.substr(0, body + declared);
      return answer;
    }
    if (answer.compare(line, 16, "Content-Length: ") == 0)
      declared = std::strtol(answer.c_str() + line + 16, nullptr, 10);
    const size_t next = answer.find('\n', line);
    if (next == std::string::npos) return answer;
    line = next + 1;
  }
  return answer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FakeScriptEngine* engine = [] {
    signal(SIGPIPE, SIG_IGN);
    return new FakeScriptEngine();
  }();
  const std::string answer(reinterpret_cast<const char*>(data), size);
  engine->set_reply(answer, true);

  const auto reply = http_request("127.0.0.1", engine->port(), "/data/static.xml", nullptr, 0, 0);
  check(reply.has_value() == !answer.empty());
  if (reply) check(*reply == expected_http_reply(answer));

  const auto script = sendscript_timed("127.0.0.1", engine->port(), "ret=1;", 2000, 1);
  check(script.has_value() && *script == answer);
  (void)link_ccu_records(*script, 2);
  while (device_list) internal_delete_device(device_list->type, device_list->serial);
  engine->clear_requests();
  return 0;
}
