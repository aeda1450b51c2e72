/*
 * Puts questions to the controller under one deadline per request, kept in web.req: the first call
 * sets it, and later calls get only the milliseconds still left.
 */
#include "webfront/web_controller.h"

#include <chrono>

#include "core/http_client.h"
#include "webfront/web_state.h"

std::optional<std::string> ask_controller(const char* script) {
  using namespace std::chrono;
  web_request& r = web.req;
  const auto now = steady_clock::now();
  if (!r.controller_wait_started) {
    r.controller_wait_started = true;
    r.controller_deadline = now + milliseconds(CONTROLLER_WAIT_MS);
  }
  const auto left = duration_cast<milliseconds>(r.controller_deadline - now).count();
  // If the first question took 4200 ms, the next gets 800.
  if (left <= 0) return std::nullopt;
  const std::string& host = setting(P_HM_HOST);
  return sendscript_within(host.empty() ? nullptr : host.c_str(), static_cast<uint16_t>(setting_num(P_HM_SCRIPT_PORT)),
                           script, static_cast<int>(left));
}
