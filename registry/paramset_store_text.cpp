// Store lines: whole-line reading and the escapes that keep line ends out of
// stored texts.
#include <cstdlib>
#include <cstring>

#include "registry/device.h"
#include "registry/paramset_store.h"

paramset_add_device_fn paramset_add_device = internal_add_device;

bool read_paramset_line(FILE* file, std::string& line) {
  line.clear();
  if (!file) return false;
  // One buffer for every line read; getline grows it to the longest line.
  static char* buffer = nullptr;
  static size_t capacity = 0;
  const ssize_t n = getline(&buffer, &capacity, file);
  if (n <= 0) return false;
  line.assign(buffer, static_cast<size_t>(n));
  return true;
}

namespace {

bool escape_at(const std::string& s, size_t i) {
  return s.compare(i, 3, "~0A") == 0 || s.compare(i, 3, "~0D") == 0 || s.compare(i, 3, "~7E") == 0;
}

}  // namespace

std::string store_escape_text(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); i++) {
    const char c = text[i];
    if (c == '\n')
      out += "~0A";
    else if (c == '\r')
      out += "~0D";
    else if (c == '~' && escape_at(text, i))
      out += "~7E";
    else
      out += c;
  }
  return out;
}

std::string store_unescape_text(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); i++) {
    if (text[i] == '~' && escape_at(text, i)) {
      const char code = text[i + 2];
      out += code == 'A' ? '\n' : code == 'D' ? '\r' : '~';
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}
