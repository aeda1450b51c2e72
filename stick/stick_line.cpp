// Frame length and strict hex of stick lines.
#include "stick/stick_line.h"

#include <cstring>

#include "core/serial_iface.h"

// Measures the frame part of a received line, counting at most 4096 characters, and tests
// characters for being hex digits.
size_t stick_frame_length(const char* line, const serial_interface* iface) {
  if (!line) return 0;
  const size_t length = strnlen(line, 4096);
  if (!iface || iface->type != IFACE_QOV || !(iface->stick_state & STICK_RSSI)) return length;
  // A line shorter than the two strength digits gives 0, as size_t would wrap below zero.
  return length >= 2 ? length - 2 : 0;
}

int stick_hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool stick_hex_digits(const char* text, size_t n) {
  for (size_t i = 0; i < n; i++)
    if (stick_hex_digit(text[i]) < 0) return false;
  return true;
}
