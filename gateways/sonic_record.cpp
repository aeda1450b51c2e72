// Ultrasonic sensor records: up to four numbers (distance cm, fill height cm,
// filling level %, volume l) and a relay field "R" with a run of 1, 2 and -.
// Anything that is not a digit separates fields; a minus sign not followed
// by a digit marks a missing field.
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "gateways/sonic_device.h"

namespace {

bool digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// x * scale rounded as the sensor's fields are kept, held in 32 bits.
int32_t scaled(double x, double scale) {
  const double v = x * scale + 0.5;
  if (!(v > -2147483648.0)) return INT32_MIN;  // also NaN
  if (v >= 2147483647.0) return INT32_MAX;
  return static_cast<int32_t>(v);
}

void store(sonic_device* d, int field, double x) {
  switch (field) {
    case 0: d->distance = scaled(x, 100); break;
    case 1: d->level = scaled(x, 100); break;
    case 2: d->percent = scaled(x, 1); break;
    default: d->volume = scaled(x, 100); break;
  }
}

constexpr int field_bits[4] = {SREC_DISTANCE, SREC_LEVEL, SREC_PERCENT, SREC_VOLUME};

// Past the sign, the digits and every '.' with the digits after it.
const char* skip_number(const char* p) {
  if (*p == '-') p++;
  while (digit(*p)) p++;
  while (*p == '.') {
    p++;
    while (digit(*p)) p++;
  }
  return p;
}

// Past a missing-field marker: the minus sign and what follows above blank.
const char* skip_missing(const char* p) {
  p++;
  while (static_cast<unsigned char>(*p) > 32) p++;
  return p;
}

// Reads the number at p into the field; false when there is none there.
bool read_number(sonic_device* d, int field, const char*& p, int& bits) {
  char* end = nullptr;
  const double x = std::strtod(p, &end);
  if (end == p) return false;
  store(d, field, x);
  bits |= field_bits[field];
  p = skip_number(p);
  return true;
}

}  // namespace

int parse_sonic_rcv(sonic_device* d, const char* text) {
  if (!d || !text || !*text) return 0;
  int bits = 0;
  const char* p = text;
  for (int field = 0; field < 4; field++) {
    if (field == 0) {
      if (*p == '-' && !digit(p[1])) {
        p = skip_missing(p);
        continue;
      }
      if (!read_number(d, 0, p, bits)) p++;
      continue;
    }
    // The next field.
    for (;;) {
      if (!*p) return bits;
      if (*p == '-' && digit(p[1])) {
        read_number(d, field, p, bits);
        break;
      }
      if (*p == '-') {
        p = skip_missing(p);
        break;
      }
      p++;
      if (digit(*p)) {
        read_number(d, field, p, bits);
        break;
      }
    }
  }
  const char* r = std::strchr(p, 'R');
  if (!r) return bits;
  const uint8_t old = d->relays;
  d->relays = 0;
  for (const char* q = r + 1; *q == '1' || *q == '2' || *q == '-'; q++) {
    if (*q == '1') d->relays |= 1;
    if (*q == '2') d->relays |= 2;
  }
  if ((old ^ d->relays) & 1) bits |= SREC_RELAIS1;
  if ((old ^ d->relays) & 2) bits |= SREC_RELAIS2;
  return bits;
}

const char* parse_sonic_next(const char* text, char delimiter) {
  if (!text) return text;
  const char* p = text;
  while (digit(*p)) p++;
  while (*p == '.') {
    p++;
    while (digit(*p)) p++;
  }
  if (delimiter) {
    while (*p && *p != delimiter) p++;
    return p;
  }
  while (*p && !digit(*p) && *p != '-') p++;
  return p;
}
