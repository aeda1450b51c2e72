// Headless Chromium for the front end's tests: the document it built from a
// url, and a screenshot, each with a fresh profile folder.
#pragma once
#include <unistd.h>

#include <cstdio>
#include <string>

namespace front_test {

inline const char* const kChromium = "/usr/bin/chromium";

inline bool chromium_available() { return access(kChromium, X_OK) == 0; }

inline std::string chromium_command(const std::string& profile, int budget_ms) {
  std::string cmd = std::string("timeout 40 ") + kChromium +
                    " --headless --disable-gpu --disable-quic --no-first-run --disable-background-networking"
                    " --disable-component-update --disable-sync --user-data-dir=" + profile +
                    " --virtual-time-budget=" + std::to_string(budget_ms);
  if (geteuid() == 0) cmd += " --no-sandbox";
  return cmd;
}

inline std::string command_output(const std::string& command) {
  std::string out;
  FILE* p = popen((command + " 2>/dev/null").c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// The document after the page's scripts ran for up to budget_ms of virtual time.
inline std::string chromium_dom(const std::string& url, const std::string& profile, int budget_ms = 3000) {
  return command_output(chromium_command(profile, budget_ms) + " --dump-dom '" + url + "'");
}

// A PNG of the page at 1000 x 700.
inline void chromium_screenshot(const std::string& url, const std::string& profile, const std::string& png,
                                int budget_ms = 3000) {
  command_output(chromium_command(profile, budget_ms) + " --window-size=1000,700 --screenshot=" + png + " '" +
                 url + "'");
}

}  // namespace front_test
