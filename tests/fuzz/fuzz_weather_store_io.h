// Store lines of one radio-stick device in memory, for the fuzz targets of
// the stick families: what the save slot writes, and the load slot fed the
// way the store reader feeds it (a line left over is never a continuation).
#pragma once
#include <cstdio>
#include <cstdlib>
#include <string>

#include "registry/device.h"
#include "tests/support/store_lines.h"

namespace fuzz_store {

using store_lines::save;

inline void load(device* d, const std::string& text) {
  if (text.empty()) return;
  FILE* f = store_lines::open_text(text);
  std::string line;
  d->_load_paramset(d, f, &line, "2.13.1");
  if (!line.empty() && line[0] == ' ') abort();
  std::fclose(f);
  log_unread_store_lines(d->type, d->serial);
}

// Loads the text into a device of that type and number, saves it, loads the
// saved lines into a second device and aborts unless they save the same.
template <class Declare>
void round_trip(int type, int32_t first, int32_t second, const std::string& text, Declare declare) {
  device* d = internal_add_device(type, first, nullptr, 0, nullptr, nullptr);
  if (!d) abort();
  load(d, text);
  declare(d);
  const std::string saved = save(d);
  internal_delete_device(type, first);
  d = internal_add_device(type, second, nullptr, 0, nullptr, nullptr);
  load(d, saved);
  if (save(d) != saved) abort();
  internal_delete_device(type, second);
}

// Calls fn with every line of the text (without its line end).
template <class Fn>
void for_each_line(const std::string& text, Fn fn) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    fn(text.substr(start, end - start));
    start = end + 1;
  }
}

}  // namespace fuzz_store
