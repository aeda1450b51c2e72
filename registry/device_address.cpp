// Device addresses "QOV%02d%05d" and "QOV%02d%05d:%d" read back into type,
// number and channel. The RPC server reads the address of nearly every call:
// the scan is done by hand, to the letter of sscanf with the format
// "QOV%02hd%05d:%2hd".
#include "registry/device.h"

namespace {

bool is_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

enum class scanned { number, mismatch, end };

// One %Nd conversion: blanks skipped, then at most `width` characters of an
// optional sign and digits. `end` when only blanks were left, `mismatch`
// when no digit came.
scanned scan_number(const char*& at, int width, long& value) {
  const char* p = at;
  while (is_blank(*p)) p++;
  if (*p == 0) return scanned::end;
  int used = 0;
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    p++;
    used++;
  }
  long v = 0;
  const int first = used;
  for (; used < width && is_digit(*p); p++, used++) v = v * 10 + (*p - '0');
  if (used == first) return scanned::mismatch;
  value = negative ? -v : v;
  at = p;
  return scanned::number;
}

// What sscanf answers when the input ends before the first conversion.
constexpr int SCAN_EOF = -1;

}  // namespace

int scan_device_address(const char* text, int16_t& type, int32_t& serial, int16_t& channel) {
  if (!text) return SCAN_EOF;
  const char* p = text;
  for (const char* prefix = "QOV"; *prefix; prefix++, p++) {
    if (*p == 0) return SCAN_EOF;
    if (*p != *prefix) return 0;
  }
  long v = 0;
  switch (scan_number(p, 2, v)) {
    case scanned::end: return SCAN_EOF;
    case scanned::mismatch: return 0;
    case scanned::number: break;
  }
  type = static_cast<int16_t>(v);
  if (scan_number(p, 5, v) != scanned::number) return 1;
  serial = static_cast<int32_t>(v);
  if (*p != ':') return 2;
  p++;
  if (scan_number(p, 2, v) != scanned::number) return 2;
  channel = static_cast<int16_t>(v);
  return 3;
}
