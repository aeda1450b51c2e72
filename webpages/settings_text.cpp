#include "webpages/settings_text.h"

#include <cctype>

#include "core/strutil.h"

namespace {

// One posted line: the key (when it begins with a letter) and its value.
struct settings_line {
  std::string text;  // the line as it stands (first letter upper-cased)
  std::string key;   // upper-cased and trimmed; empty for a line without one
  bool has_value = false;
  std::string value;
};

settings_line split_line(std::string line) {
  settings_line out;
  if (!line.empty() && line[0] >= 'a' && line[0] <= 'z') line[0] = static_cast<char>(line[0] - 'a' + 'A');
  out.text = line;
  if (line.empty() || line[0] < 'A' || line[0] > 'Z') return out;
  const size_t eq = line.find('=');
  std::string key = line.substr(0, eq);
  upcase(key.data());
  out.key = trim_copy(key);
  if (eq != std::string::npos) {
    out.has_value = true;
    out.value = trim_copy(line.substr(eq + 1));
  }
  return out;
}

std::string key_line(const settings_line& l) { return l.has_value ? l.key + "=" + l.value : l.key; }

// The user part of a USERLOGIN value.
std::string login_user(const std::string& value) { return value.substr(0, value.find(':')); }

}  // namespace

settings_plan plan_settings(const std::string& text) {
  settings_plan plan;
  bool last_empty = false;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    std::string raw = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    start = nl == std::string::npos ? text.size() : nl + 1;
    std::string line;
    for (char c : raw)
      if (c != '\r') line += c;
    if (line.empty()) {
      if (!last_empty) plan.ini += '\n';
      last_empty = true;
      continue;
    }
    last_empty = false;
    settings_line l = split_line(line);
    const int id = l.key.empty() ? -1 : get_param_index(l.key.c_str());
    const int multi = l.key.empty() ? 0 : get_multipar_id(l.key.c_str());
    if (id >= 0 && !plan.seen[id]) {
      if (id == P_USERLOGIN && l.has_value) {
        const size_t colon = l.value.find(':');
        if (colon == std::string::npos && !l.value.empty()) {
          l.value = login_user(par(P_USERLOGIN));  // the login stays as it was
        } else if (colon != std::string::npos && l.value.compare(colon + 1, std::string::npos, "****") == 0) {
          // The front end's setup page shows a password kept in qovd.ini as
          // "****": that password stays (and moves into the password file).
          const std::string current = par(P_USERLOGIN);
          const size_t stored = current.find(':');
          if (stored != std::string::npos) plan.password = current.substr(stored + 1);
          l.value = l.value.substr(0, colon);
        } else {
          plan.password = colon == std::string::npos ? std::string() : l.value.substr(colon + 1);
          l.value = l.value.substr(0, colon);
        }
      }
      plan.ini += key_line(l) + "\n";
      if (l.has_value) {
        plan.seen[id] = true;
        if ((param_text[id].flags & PF_DEFAULT_ON_OMIT) && l.value != par(id)) plan.sets.emplace_back(id, l.value);
      }
    } else if (id < 0 && multi) {
      plan.ini += key_line(l) + "\n";
      if (l.has_value) plan.sets.emplace_back(multi, l.value);
    } else {
      // A repeated key or no key at all: kept as a comment.
      const std::string& shown = l.key.empty() ? l.text : key_line(l);
      const bool commented = l.text[0] == ';' || l.text[0] == '#';
      plan.ini += (commented ? "" : ";") + shown + "\n";
    }
  }
  return plan;
}
