// Bit fields of telegram data as the EEP tables give them: offset counted
// from the most significant bit of the first data byte, size in bits.
#include "enocean/enocean_family.h"

uint32_t get_bitfield(const uint8_t* data, size_t length, uint32_t offset, uint32_t size) {
  if (!data || size == 0 || size > 32) return 0;
  if (offset > length * 8 || size > length * 8 - offset) return 0;
  size_t i = offset / 8;
  uint32_t r = 8 - offset % 8;  // bits left in byte i
  uint64_t v = data[i] & ((1u << r) - 1);
  while (size >= r) {
    if (size == r) return static_cast<uint32_t>(v);
    size -= r;
    v = v << 8 | data[++i];
    r = 8;
  }
  return static_cast<uint32_t>(v >> (r - size));
}
