// Module frames: their size and their readable text.
#include <cstdio>

#include "gateways/wmod_link.h"

// Sizes a module frame from its header and renders it as text, both following the control bits in
// the same field order. Control 0x81 with L = 10 gives 4 + 10 + 2 = 16 bytes.
int wmod_frame_size(const uint8_t* head) {
  const uint8_t control = head[1];
  int size = 4 + head[3];
  if (control & WMOD_CTRL_TIMESTAMP) size += 4;
  if (control & WMOD_CTRL_RSSI) size += 1;
  if (control & WMOD_CTRL_CRC) size += 2;
  return size;
}

std::string wmod_frame_text(const uint8_t* frame, size_t size) {
  if (size < 4) return std::string();
  char head[8];
  std::snprintf(head, sizeof head, "%02X%02X|", frame[1], frame[2]);
  std::string text = head;
  size_t at = 4;
  // Clips each field at size, so a frame cut short prints what it has.
  auto hex = [&](size_t n) {
    const size_t end = at + n <= size ? at + n : size;
    text += hex_text(frame + at, end - at);
    at = end;
  };
  hex(frame[3]);
  if (frame[1] & WMOD_CTRL_TIMESTAMP) {
    text += '|';
    hex(4);
  }
  if (frame[1] & WMOD_CTRL_RSSI) {
    text += '|';
    hex(1);
  }
  if (frame[1] & WMOD_CTRL_CRC) {
    text += '|';
    hex(2);
  }
  return text;
}
