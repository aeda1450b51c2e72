// A device's store lines in memory, for the store fuzz targets: what the
// save slot writes, and the load slot fed the way the store reader feeds it.
// Every breach of the store's rules aborts, so the fuzzer reports it.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <string>

#include "registry/device.h"

namespace store_lines {

inline int device_count() {
  int n = 0;
  for (device* d = device_list; d; d = d->next) n++;
  return n;
}

inline std::string save(device* d) {
  char* buf = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&buf, &size);
  if (!out) abort();
  d->_save_paramset(d, out);
  std::fclose(out);
  std::string text(buf, size);
  std::free(buf);
  return text;
}

// Feeds the text to the device's loader until it is used up: a line handed
// back is a header to the store reader (never a continuation line), after
// which the family lines of the next device follow; then the end of the
// store. Loading never creates a device.
inline void load_all(device* d, const std::string& text) {
  if (text.empty()) return;
  FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  if (!f) abort();
  std::string line;
  const int before = device_count();
  do {
    line.clear();
    d->_load_paramset(d, f, &line, "2.13.1");
    if (!line.empty() && static_cast<unsigned char>(line[0]) <= 32) abort();
  } while (!line.empty());
  std::fclose(f);
  d->_load_paramset(d, nullptr, nullptr, nullptr);
  if (device_count() != before) abort();
}

}  // namespace store_lines
