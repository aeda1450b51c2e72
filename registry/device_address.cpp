// Device addresses "QOV%02d%05d" and "QOV%02d%05d:%d" read back into type,
// number and channel. The RPC server reads the address of nearly every call:
// the scan is done by hand, to the letter of sscanf with the format
// "QOV%02hd%05d:%2hd".
#include "registry/device.h"

namespace {

bool is_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// One %Nd conversion: blanks skipped, then at most `width` characters of an
// optional sign and digits. False when no digit came; `at` then stays where
// the number was expected.
bool scan_number(const char*& at, int width, long& value) {
  const char* p = at;
  while (is_blank(*p)) p++;
  int used = 0;
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    p++;
    used++;
  }
  long v = 0;
  int digits = 0;
  for (; used < width && is_digit(*p); p++, used++, digits++) v = v * 10 + (*p - '0');
  if (digits == 0) return false;
  value = negative ? -v : v;
  at = p;
  return true;
}

// What sscanf answers when the input ends before the first conversion.
constexpr int SCAN_EOF = -1;

// True when only blanks are left: a conversion there meets the input's end.
bool at_end(const char* p) {
  while (is_blank(*p)) p++;
  return *p == 0;
}

}  // namespace

int scan_device_address(const char* text, int16_t& type, int32_t& serial, int16_t& channel) {
  if (!text) return SCAN_EOF;
  const char* p = text;
  for (const char* prefix = "QOV"; *prefix; prefix++, p++) {
    if (*p == 0) return SCAN_EOF;
    if (*p != *prefix) return 0;
  }
  long v = 0;
  if (at_end(p)) return SCAN_EOF;
  if (!scan_number(p, 2, v)) return 0;
  type = static_cast<int16_t>(v);
  if (at_end(p) || !scan_number(p, 5, v)) return 1;
  serial = static_cast<int32_t>(v);
  if (*p != ':') return 2;
  p++;
  if (at_end(p) || !scan_number(p, 2, v)) return 2;
  channel = static_cast<int16_t>(v);
  return 3;
}
