// Base64 of RFC 4648 (standard alphabet, '=' fill).
#include <cstring>

#include "core/strutil.h"

namespace {
// Converts bytes to Base64 text and back. The encoder indexes this alphabet directly, while the
// decoder looks characters up in the inverse table that initB64 derives from it, so both
// directions agree.
const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

// Direction 0 copies the alphabet, any other value inverts it, so that table['B'] is 1. In the
// inverse, characters outside the alphabet stay 0.
void initB64(uint8_t direction, unsigned char table[128]) {
  std::memset(table, 0, 128);
  for (int v = 0; v < 64; v++) {
    if (direction == 0)
      table[v] = static_cast<unsigned char>(alphabet[v]);
    else
      table[static_cast<unsigned char>(alphabet[v])] = static_cast<unsigned char>(v);
  }
}

// The caller provides four characters for each started group of three bytes, plus the terminator:
// 4 bytes need 9.
int encodeB64(char* out, const unsigned char* in, size_t n) {
  if (!out) return 0;
  size_t w = 0;
  for (size_t i = 0; i < n; i += 3) {
    unsigned v = static_cast<unsigned>(in[i]) << 16;
    if (i + 1 < n) v |= static_cast<unsigned>(in[i + 1]) << 8;
    if (i + 2 < n) v |= in[i + 2];
    out[w++] = alphabet[(v >> 18) & 63];
    out[w++] = alphabet[(v >> 12) & 63];
    out[w++] = i + 1 < n ? alphabet[(v >> 6) & 63] : '=';
    out[w++] = i + 2 < n ? alphabet[v & 63] : '=';
  }
  out[w] = 0;
  return static_cast<int>(w);
}

int decodeB64(unsigned char* out, const char* text, size_t maximum) {
  if (!out || !text) return 0;
  static const auto table = [] {
    struct t128 { unsigned char v[128]; } t{};
    initB64(1, t.v);
    return t;
  }();
  size_t len = strnlen(text, maximum);
  size_t w = 0;
  for (size_t i = 0; i + 4 <= len; i += 4) {
    unsigned v = 0;
    for (size_t k = 0; k < 4; k++) {
      auto c = static_cast<unsigned char>(text[i + k]);
      // '=' adds six zero bits, which keeps the other bits in place: "TWE=" gives 0x4D6100, of
      // which "Ma" is stored.
      v = (v << 6) | (c < 128 ? table.v[c] : 0);
    }
    // A '=' in the third place leaves one byte, in the fourth two.
    out[w++] = static_cast<unsigned char>(v >> 16);
    if (text[i + 2] == '=') continue;
    out[w++] = static_cast<unsigned char>(v >> 8);
    if (text[i + 3] == '=') continue;
    out[w++] = static_cast<unsigned char>(v);
  }
  return static_cast<int>(w);
}
