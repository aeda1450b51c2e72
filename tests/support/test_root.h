// A fresh system root for one test: a folder of its own that QOVD_SYSROOT
// names (every fixed system path of the daemon lies below it), the
// configuration at its defaults with the log file in that folder, and the
// way back when the test ends.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <initializer_list>
#include <string>

#include "core/config.h"
#include "tests/support/event_receivers.h"

namespace qovsupport {

// Makes a folder from the mkdtemp template into root, names it in
// QOVD_SYSROOT and makes the sub-folders ("/var", ...) below it.
[[nodiscard]] inline bool make_root(std::string& root, const char* tmpl,
                                    std::initializer_list<const char*> folders = {}) {
  std::string name = tmpl;
  if (!mkdtemp(name.data())) {
    ADD_FAILURE() << "mkdtemp " << tmpl;
    return false;
  }
  root = name;
  setenv("QOVD_SYSROOT", root.c_str(), 1);
  for (const char* f : folders) std::filesystem::create_directories(root + f);
  return true;
}

// The configuration at its defaults, logging to qovd.log in the root.
inline void logged_defaults(const std::string& root) {
  cleanup_params();
  init_params_with_defaults();
  set_param(P_LOGFILE, root + "/qovd.log", 0);
}

// Logging ends, the configuration is cleared, QOVD_SYSROOT unset and the
// folder removed.
inline void remove_root(const std::string& root) {
  set_param(P_LOGFILE, "", 0);
  cleanup_params();
  unsetenv("QOVD_SYSROOT");
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}

inline std::string log_text(const std::string& root) { return read_file(root + "/qovd.log"); }

}  // namespace qovsupport
