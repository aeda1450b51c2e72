// Telegram bit fields at any offset and size over any data: never a read
// beyond the data, and the same value as a bit-by-bit read.
#include <cstdint>
#include <cstdlib>

#include "enocean/enocean_family.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint32_t offset = data[0];
  const uint32_t bits = data[1] % 40;
  const uint8_t* bytes = data + 2;
  const size_t length = size - 2;
  const uint32_t got = get_bitfield(bytes, length, offset, bits);
  uint64_t want = 0;
  const bool inside = bits >= 1 && bits <= 32 && offset + bits <= length * 8;
  if (inside)
    for (uint32_t b = offset; b < offset + bits; b++) want = want << 1 | ((bytes[b / 8] >> (7 - b % 8)) & 1);
  if (got != static_cast<uint32_t>(want)) abort();
  return 0;
}
