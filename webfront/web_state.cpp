/*
 * Holds the one shared request record; resetting it keeps the output stream, which a fresh record
 * would set to stdout.
 */
#include "webfront/web_state.h"

#include <cstdlib>

#include "core/ini_file.h"

web_state web;

void reset_web_state() {
  FILE* out = web.out;
  web = web_state{};
  web.out = out;
  rootdir.clear();
}

const std::string& setting(int key) {
  static const std::string none;
  return key >= 0 && key < PARAM_COUNT ? web.settings[key] : none;
}

long setting_num(int key) { return std::strtol(setting(key).c_str(), nullptr, 10); }
