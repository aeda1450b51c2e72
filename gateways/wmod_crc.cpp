// The two CRC-16 routines of the wireless M-Bus links and the plain-text
// VIF name.
#include <cstring>

#include "gateways/wmod_link.h"

// Computes bitwise CRCs in both bit orders and writes length-prefixed reversed names. Both CRCs
// return the inverted register; a null buffer counts as empty, so start 0xFFFF gives 0.
uint16_t crc16(const uint8_t* bytes, uint16_t count, uint16_t poly, uint16_t start) {
  uint16_t crc = start;
  for (uint16_t i = 0; bytes && i < count; i++) {
    crc ^= bytes[i];
    for (int bit = 0; bit < 8; bit++) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ poly) : crc >> 1;
  }
  return static_cast<uint16_t>(~crc);
}

uint16_t crc16_(const uint8_t* bytes, uint16_t count, uint16_t poly, uint16_t start) {
  uint16_t crc = start;
  for (uint16_t i = 0; bytes && i < count; i++) {
    crc ^= static_cast<uint16_t>(bytes[i] << 8);
    for (int bit = 0; bit < 8; bit++)
      crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ poly) : static_cast<uint16_t>(crc << 1);
  }
  return static_cast<uint16_t>(~crc);
}

// Needs room for the length byte plus up to 255 characters; "abc" becomes 3, c, b, a. An empty
// name leaves out untouched.
void smi_param_name(uint8_t* out, const char* name) {
  if (!out || !name || !*name) return;
  const size_t n = std::strlen(name);
  const uint8_t len = n > 255 ? 255 : static_cast<uint8_t>(n);
  out[0] = len;
  for (uint8_t i = 0; i < len; i++) out[1 + i] = static_cast<uint8_t>(name[len - 1 - i]);
}
