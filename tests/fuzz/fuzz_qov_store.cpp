// Store lines of the qov family from any text, for every kind: each line is
// read or skipped without harm, no device is created, a line handed back is
// never a continuation line, and what was read saves and reads back to the
// same lines.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "registry/device.h"
#include "stick/qov_family.h"
#include "tests/support/store_lines.h"

namespace {

constexpr int kinds[] = {6, 7, 8, 9, 10, 12, 13, 14, 27};

// Reads the text into a fresh device; the line handed back, if any.
std::string load(device*& d, int type, const std::string& text) {
  internal_delete_device(type, 1);
  d = internal_add_device(type, 1, nullptr, 0, nullptr, nullptr);
  if (!d) abort();
  FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  if (!f) abort();
  std::string line;
  const int before = store_lines::device_count();
  d->_load_paramset(d, f, &line, "2.13.1");
  std::fclose(f);
  if (store_lines::device_count() != before) abort();
  if (!line.empty() && static_cast<unsigned char>(line[0]) <= 32) abort();
  d->_sync_paramsets(d, 99, 0);
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int type = kinds[data[0] % (sizeof kinds / sizeof kinds[0])];
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  device* d = nullptr;
  load(d, type, text);
  const std::string first = store_lines::save(d);
  device* again = nullptr;
  load(again, type, first);
  if (store_lines::save(again) != first) {
    std::fprintf(stderr, "saved:\n%s\nread back and saved:\n%s\n", first.c_str(), store_lines::save(again).c_str());
    abort();
  }
  internal_delete_device(type, 1);
  return 0;
}
