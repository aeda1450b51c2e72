// The ESP3 CRC-8 and the ESP2 checksum.
#include <array>
#include <cstddef>

#include "enocean/esp_link.h"

namespace {

// Entry i is the CRC-8 (x^8 + x^2 + x + 1) of the single byte i.
constexpr std::array<uint8_t, 256> make_crc8_table() {
  std::array<uint8_t, 256> t{};
  for (int i = 0; i < 256; i++) {
    uint8_t c = static_cast<uint8_t>(i);
    for (int b = 0; b < 8; b++) c = static_cast<uint8_t>(c & 0x80 ? (c << 1) ^ 0x07 : c << 1);
    t[static_cast<size_t>(i)] = c;
  }
  return t;
}

constexpr std::array<uint8_t, 256> u8CRC8Table = make_crc8_table();
static_assert(u8CRC8Table[1] == 0x07 && u8CRC8Table[0x80] == 0x89 && u8CRC8Table[0xFF] == 0xF3);

}  // namespace

uint8_t calc_u8CRC(const uint8_t* bytes, int count, uint8_t crc) {
  for (int i = 0; i < count; i++) crc = u8CRC8Table[crc ^ bytes[i]];
  return crc;
}

uint8_t calc_CSUM(const uint8_t* bytes, int count) {
  uint8_t sum = 0;
  for (int i = 0; i < count; i++) sum = static_cast<uint8_t>(sum + bytes[i]);
  return sum;
}
