// Headless Chromium for the front end's tests (the page tests' helpers), a
// screenshot of a page, and Chromium driven by clicks through chromedriver
// and python3-selenium.
#pragma once
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/webpages/browser.h"

namespace front_test {

using pages_test::chromium_dom;

inline bool chromium_available() { return access(pages_test::CHROMIUM, X_OK) == 0; }

// A PNG of the page at 1000 x 700.
inline void chromium_screenshot(const std::string& url, const std::string& profile, const std::string& png) {
  pages_test::command_output(pages_test::chromium_command(profile, 3000) + " --window-size=1000,700 --screenshot=" +
                             png + " '" + url + "'");
}

inline const char* const CHROMEDRIVER = "/usr/bin/chromedriver";

// Whether chromedriver and python3's selenium are there beside chromium.
inline bool selenium_available() {
  return chromium_available() && access(CHROMEDRIVER, X_OK) == 0 && access(pages_test::PYTHON, X_OK) == 0 &&
         std::system((std::string(pages_test::PYTHON) + " -c 'import selenium' 2>/dev/null").c_str()) == 0;
}

// Runs the steps (JSON, see drive_browser.py) in a fresh profile; one line
// per step: the address shown, " | ", the page's text. What went wrong is
// in profile + ".err".
inline std::vector<std::string> drive_browser(const std::string& steps_json, const std::string& profile) {
  const std::string json_file = profile + ".steps";
  qovtest::write_file(json_file, steps_json);
  // Its complaints go to profile + ".err", for the test's messages.
  const std::string out = pages_test::command_output(
      std::string("(timeout 120 ") + pages_test::PYTHON + " " + QOVD_SOURCE_DIR + "/tests/webfront/drive_browser.py " +
      pages_test::CHROMIUM + " " + CHROMEDRIVER + " '" + profile + "' \"$(cat '" + json_file + "')\" 2>'" + profile +
      ".err')");
  std::vector<std::string> lines;
  size_t at = 0;
  for (size_t nl; (nl = out.find('\n', at)) != std::string::npos; at = nl + 1) lines.push_back(out.substr(at, nl - at));
  if (at < out.size()) lines.push_back(out.substr(at));
  return lines;
}

}  // namespace front_test
