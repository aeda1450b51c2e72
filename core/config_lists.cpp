// The multi-value lists: start-up commands, LOGIT rules and the RPC access list.
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/config.h"
#include "core/log.h"
#include "core/strutil.h"

// Takes the text of one configuration value at a time and adds it to process-wide containers, from
// which current_paramset_text later writes the lines back. Empty values are dropped, and a
// start-up command is also run when its flag is 0. cleanup_params empties these containers
// together with the port records, while the single values in param stay as they are.
std::vector<std::string> startupcmd_list;
std::vector<logit_entry> le_root;
int le_count = 0;
std::set<std::string> rpcaccess_list;

void set_startupcmd_param(const std::string& value, int16_t flag) {
  if (value.empty()) return;
  ddprintf("set_param(STARTUPCMD): %s\n", value.c_str());
  startupcmd_list.push_back(value);
  if (flag != 0) return;  // posted from the settings page: stored only
  int status = system(value.c_str());
  if (status == 0) {
    write_syslog(6, "system(%s)", value.c_str());
  } else {
    // An exit with code 3 is logged as 3; a command ended by a signal, or a system() that returned
    // -1, is logged with the raw status.
    int code = (status != -1 && WIFEXITED(status)) ? WEXITSTATUS(status) : status;
    write_syslog(3, "system(%s) exit(%d)", value.c_str(), code);
  }
}

void set_logit_param(const std::string& value) {
  std::string text = trim_copy(value);
  if (text.empty()) return;
  std::string words[3];
  size_t p = 0;
  // Missing words stay empty, and text after the third word is dropped.
  for (auto& word : words) {
    while (p < text.size() && is_blank(text[p])) p++;
    size_t start = p;
    while (p < text.size() && !is_blank(text[p])) p++;
    word = text.substr(start, p - start);
  }
  le_root.push_back({words[0], words[1], words[2]});
  le_count = static_cast<int>(le_root.size());
}

std::optional<std::string> normalize_rpcaccess(const char* value) {
  if (!value) return std::nullopt;
  std::string out;
  int digits = 0, dots = 0;
  for (const char* p = value; *p; p++) {
    char c = *p;
    if (c >= '0' && c <= '9') {
      if (++digits > 3) return std::nullopt;
      out += c;
    } else if (c == '.') {
      if (!out.empty() && out.back() == '.') return std::nullopt;
      digits = 0;
      dots++;
      out += c;
    } else if (c == '*') {
      break;
    } else if (is_blank(c) || c == 127) {
      continue;
    } else {
      return std::nullopt;
    }
  }
  if (out.empty() || dots > 3) return std::nullopt;
  if (dots < 3 && out.back() != '.') out += '.';
  return out;
}

void set_rpcaccess_param(const std::string& value) {
  std::string text = trim_copy(value);
  if (text.empty()) return;
  auto prefix = normalize_rpcaccess(text.c_str());
  if (!prefix) return;
  rpcaccess_list.insert(std::move(*prefix));
}

void cleanup_params() {
  startupcmd_list.clear();
  rpcaccess_list.clear();
  le_root.clear();
  le_count = 0;
  serdev.clear();
  connect_all_usb = 1;
}
