// Headless Chromium for the front end's tests (the page tests' helpers), and
// a screenshot of a page.
#pragma once
#include <unistd.h>

#include <string>

#include "tests/webpages/browser.h"

namespace front_test {

using pages_test::chromium_dom;

inline bool chromium_available() { return access(pages_test::CHROMIUM, X_OK) == 0; }

// A PNG of the page at 1000 x 700.
inline void chromium_screenshot(const std::string& url, const std::string& profile, const std::string& png) {
  pages_test::command_output(pages_test::chromium_command(profile, 3000) + " --window-size=1000,700 --screenshot=" +
                             png + " '" + url + "'");
}

}  // namespace front_test
