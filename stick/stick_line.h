// What every stick family reads of a received line: the frame without the
// stick's reception-strength digits, and hex digits read strictly.
#pragma once
#include <cstddef>
#include <cstdint>

struct serial_interface;

// Characters of the frame: a stick that reports reception strength
// (STICK_RSSI) appends two digits to every line, which are no frame data.
size_t stick_frame_length(const char* line, const serial_interface* iface);

// 0..15 for a hex digit of either case, -1 for any other character.
int stick_hex_digit(char c);
// True when the n characters from text are all hex digits.
bool stick_hex_digits(const char* text, size_t n);

struct device;

// A received line offered to each device it may be for: the walk's
// take(dev) says whether the device took it; each that did is counted in
// `taken` and reported through `took` with the walk's `context`.
template <class Walk>
void offer_line_to(device* dev, void* context) {
  auto* w = static_cast<Walk*>(context);
  if (!w->take(dev)) return;
  w->taken++;
  if (w->took) w->took(dev, w->context);
}
