// Hex digits, hex dumps into text and the "~XX" escapes of command texts.
#include <cstring>

#include "core/strutil.h"

// Translates between hex digits and bytes, one digit at a time, and builds the dump and the escape
// decoding on that. hex2nibble turns a bad digit into 0, while from_hex does not check, so its
// callers get values outside 0 to 15 for other characters.
int ishex(int c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

int hex2nibble(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 0;
}

char nibble2hex(int value) { return "0123456789ABCDEF"[value & 15]; }

uint8_t hex2byte(const char* text) {
  if (!text || !text[0]) return 0;
  int high = hex2nibble(static_cast<unsigned char>(text[0]));
  // A single digit counts as the high one: "A" gives 160.
  if (!ishex(static_cast<unsigned char>(text[1]))) return static_cast<uint8_t>(high * 16);
  return static_cast<uint8_t>(high * 16 + hex2nibble(static_cast<unsigned char>(text[1])));
}

int from_hex(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  int lower = (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c;
  // 87 is 'a' minus 10, so 'f' (102) gives 15.
  return lower - 87;
}

int convert_buf2hex(char* out, size_t size, const unsigned char* bytes, size_t count) {
  if (!out || size == 0) return 0;
  out[0] = 0;
  if (size < 4 || !bytes) return 0;
  size_t pairs = 0;
  for (size_t i = 0; i < count; i++) {
    out[2 * pairs] = nibble2hex(bytes[i] >> 4);
    out[2 * pairs + 1] = nibble2hex(bytes[i]);
    pairs++;
    size_t room = size - 2 * pairs;
    // A dump cut short ends in a dot: AA BB CC into size 6 gives "AABB." and returns 2, the bytes
    // shown.
    if (room == 2 || (room == 3 && i + 1 < count)) {
      out[2 * pairs] = '.';
      out[2 * pairs + 1] = 0;
      return static_cast<int>(pairs);
    }
  }
  out[2 * pairs] = 0;
  return static_cast<int>(pairs);
}

char* substitute_hexcodes(char escape, char* text) {
  if (!text) return text;
  size_t len = std::strlen(text);
  size_t w = 0;
  for (size_t r = 0; r < len;) {
    if (text[r] == escape && len - r >= 3 && ishex(static_cast<unsigned char>(text[r + 1])) &&
        ishex(static_cast<unsigned char>(text[r + 2]))) {
      // Writing in place works because w never overtakes r. A decoded byte is not looked at again,
      // and "~00" ends the text for string functions.
      text[w++] = static_cast<char>(hex2byte(text + r + 1));
      r += 3;
    } else {
      text[w++] = text[r++];
    }
  }
  text[w] = 0;
  return text;
}
