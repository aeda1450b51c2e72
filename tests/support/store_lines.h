// A device's store lines in memory, for the store fuzz targets: what the
// save slot writes, and the load slot fed the way the store reader feeds it.
// Every breach of the store's rules aborts, so the fuzzer reports it.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <string>

#include "registry/device.h"
#include "registry/paramset_store.h"

namespace store_lines {

inline int device_count() {
  int n = 0;
  for (device* d = device_list; d; d = d->next) n++;
  return n;
}

// The streams run on buffers of their own, one for reading and one for
// writing (never two of a kind open at once): the C library would otherwise
// allocate and clear a fresh buffer for every save and every load.
inline char* read_buffer() {
  static char buffer[BUFSIZ];
  return buffer;
}
inline char* write_buffer() {
  static char buffer[BUFSIZ];
  return buffer;
}

inline ssize_t append_to_text(void* text, const char* data, size_t size) {
  static_cast<std::string*>(text)->append(data, size);
  return static_cast<ssize_t>(size);
}

inline std::string save(device* d) {
  std::string text;
  FILE* out = fopencookie(&text, "w", cookie_io_functions_t{nullptr, append_to_text, nullptr, nullptr});
  if (!out) abort();
  setvbuf(out, write_buffer(), _IOFBF, BUFSIZ);
  d->_save_paramset(d, out);
  std::fclose(out);
  return text;
}

// A stream that reads the text.
inline FILE* open_text(const std::string& text) {
  FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  if (!f) abort();
  setvbuf(f, read_buffer(), _IOFBF, BUFSIZ);
  return f;
}

// Feeds the text to the device's loader until it is used up: a line handed
// back is a header to the store reader (never a continuation line), after
// which the family lines of the next device follow; then the end of the
// store. Loading never creates a device.
inline void load_all(device* d, const std::string& text) {
  if (text.empty()) return;
  FILE* f = open_text(text);
  std::string line;
  const int before = device_count();
  do {
    line.clear();
    d->_load_paramset(d, f, &line, "2.13.1");
    if (!line.empty() && static_cast<unsigned char>(line[0]) <= 32) abort();
  } while (!line.empty());
  std::fclose(f);
  log_unread_store_lines(d->type, d->serial);
  d->_load_paramset(d, nullptr, nullptr, nullptr);
  if (device_count() != before) abort();
}

}  // namespace store_lines
