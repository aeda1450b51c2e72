// A real browser and a real parser for the page tests: headless Chromium
// loads a page and gives its document as it built it, and html5lib lists
// the parse errors of a page's text.
#pragma once
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/harness/daemon_harness.h"

namespace pages_test {

inline const char* const CHROMIUM = "/usr/bin/chromium";
inline const char* const PYTHON = "/usr/bin/python3";

inline bool browser_available() { return access(CHROMIUM, X_OK) == 0 && access(PYTHON, X_OK) == 0; }

// Standard output of a shell command (standard error dropped).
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

// Headless Chromium with a fresh profile folder of the test's own and a
// budget of virtual time for the page's scripts.
inline std::string chromium_command(const std::string& profile, int budget_ms) {
  std::string cmd = std::string("timeout 40 ") + CHROMIUM +
                    " --headless --disable-gpu --disable-quic --no-first-run --disable-background-networking"
                    " --disable-component-update --disable-sync --user-data-dir=" +
                    profile + " --virtual-time-budget=" + std::to_string(budget_ms);
  if (geteuid() == 0) cmd += " --no-sandbox";
  return cmd;
}

// The document Chromium built from the url, after its scripts ran for up to
// budget_ms of virtual time.
inline std::string chromium_dom(const std::string& url, const std::string& profile, int budget_ms = 2000) {
  return command_output(chromium_command(profile, budget_ms) + " --dump-dom '" + url + "'");
}

// The parse errors of an HTML text, "line:column code" each.
inline std::vector<std::string> html_parse_errors(const std::string& html, const std::string& dir) {
  const std::string file = dir + "/page.html";
  qovtest::write_file(file, html);
  const std::string out =
      command_output(std::string(PYTHON) + " " + QOVD_SOURCE_DIR + "/tests/webpages/html_check.py '" + file + "'");
  std::vector<std::string> errors;
  size_t at = 0;
  while (at < out.size()) {
    size_t nl = out.find('\n', at);
    if (nl == std::string::npos) nl = out.size();
    if (nl > at) errors.push_back(out.substr(at, nl - at));
    at = nl + 1;
  }
  return errors;
}

}  // namespace pages_test
