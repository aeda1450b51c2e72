// The settings page's text (POST m=2) taken line by line: what the ini
// file becomes and which values change. Planning touches nothing, so that
// a file that cannot be written leaves the configuration as it was.
#pragma once
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/config.h"

struct settings_plan {
  std::string ini;  // the new text of qovd.ini
  // set_param(id, value, 1) in order: single keys that act at once and
  // whose value changes, and every entry of a multi-value key.
  std::vector<std::pair<int, std::string>> sets;
  // The single keys the text gives a value; the others that act at once go
  // back to their defaults.
  bool seen[PARAM_COUNT] = {};
  // The password file: unchanged (none), removed (an empty text) or written
  // with the hash of this password.
  std::optional<std::string> password;
};

// Plans the posted text against the current values.
settings_plan plan_settings(const std::string& text);
