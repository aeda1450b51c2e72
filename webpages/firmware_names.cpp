// The names of the stick firmware page: DFU devices, the target table,
// firmware files and archive members.
#include <cstring>

#include "core/strutil.h"
#include "webpages/firmware_page.h"

// The ranges are compared by hand, so the locale plays no part and bytes above 127 fail. A slash
// is outside the set, which makes an accepted name a single path component.
bool plain_file_name(const std::string& name, size_t limit) {
  if (name.empty() || name.size() > limit || name == "." || name == "..") return false;
  for (char c : name) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                    c == '.' || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::optional<std::string> dfu_device_name(const char* product) {
  if (!product) return std::nullopt;
  const size_t n = std::strlen(product);
  if (n >= 3 && std::strncmp(product, "DFU", 3) == 0) {
    const char* p = product + 3;
    while (*p == ' ') p++;
    // A text of just "DFU" gives an empty name, not none; dfu_target then finds no line for it.
    return std::string(p);
  }
  if (n >= 3 && std::strcmp(product + n - 3, "DFU") == 0) return std::string(product);
  return std::nullopt;
}

std::optional<std::string> dfu_target(const std::string& table, const std::string& device) {
  size_t at = 0;
  while (at < table.size()) {
    size_t nl = table.find('\n', at);
    // A last line without a newline ends at the table's end; at then passes the size and the loop
    // stops.
    if (nl == std::string::npos) nl = table.size();
    // Lines are at most 80 characters; the rest of a longer one is not read.
    std::string line = table.substr(at, std::min<size_t>(nl - at, 80));
    at = nl + 1;
    const size_t eq = line.find('=');
    if (line.compare(0, 2, "AT") != 0 || eq == std::string::npos) continue;
    std::string prefix = line.substr(0, eq);
    while (!prefix.empty() && is_blank(prefix.back())) prefix.pop_back();
    // The first fitting line wins, so order in the table matters: with "AT90=a" above "AT90USB=b",
    // the device "AT90USB162" gets a. The "AT" test above keeps the prefix from ever being empty,
    // which would fit every device.
    if (device.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string target = trim_copy(line.substr(eq + 1));
    // An unusable target ends the search; later lines are not tried.
    if (!plain_file_name(target, DFU_TARGET_LIMIT)) return std::nullopt;
    return target;
  }
  return std::nullopt;
}

bool archive_members_contained(const std::string& names) {
  size_t at = 0;
  while (at < names.size()) {
    size_t nl = names.find('\n', at);
    if (nl == std::string::npos) nl = names.size();
    const std::string name = names.substr(at, nl - at);
    at = nl + 1;
    if (name.empty()) continue;
    if (name[0] == '/') return false;
    for (size_t p = 0; p <= name.size();) {
      size_t slash = name.find('/', p);
      if (slash == std::string::npos) slash = name.size();
      // Whole components are compared: "a/../b" is refused, while "a..b" and "..." pass.
      if (name.compare(p, slash - p, "..") == 0 && slash - p == 2) return false;
      p = slash + 1;
    }
  }
  return true;
}
