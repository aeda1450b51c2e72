// XML escaping of short texts into the shared buffer xmlencoded, and of
// texts of any length for pages and documents; the decoding of entities.
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/strutil.h"

// Escapes markup characters and turns entities back into UTF-8. encode_xml writes to this one
// buffer, so each call overwrites the previous result, and threads must not use it at the same
// time. escape_markup returns its own string and also covers quotes, as attribute values need.
// Decoding goes from entity_value to append_utf8.
char xmlencoded[200];

const char* encode_xml(const char* text) {
  const size_t limit = sizeof(xmlencoded) - 1;
  size_t w = 0;
  for (const char* p = text ? text : ""; *p; p++) {
    const char* piece;
    char one[2] = {*p, 0};
    switch (*p) {
      case '<': piece = "&lt;"; break;
      case '>': piece = "&gt;"; break;
      case '&': piece = "&amp;"; break;
      default: piece = one; break;
    }
    size_t n = std::strlen(piece);
    // Stopping before a piece that does not fit keeps an entity from being cut in half: at w =
    // 197, "&lt;" would need 201 of 199 characters.
    if (w + n > limit) break;
    std::memcpy(xmlencoded + w, piece, n);
    w += n;
  }
  xmlencoded[w] = 0;
  return xmlencoded;
}

std::string escape_markup(const char* text) {
  std::string out;
  for (const char* p = text ? text : ""; *p; p++) {
    switch (*p) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += *p; break;
    }
  }
  return out;
}

namespace {

// The first byte tells the length and each further byte carries six bits: 0x20AC becomes E2 82 AC.
// The caller must keep c within 0x10FFFF.
void append_utf8(std::string& out, unsigned long c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The character of the reference between '&' and ';', or -1.
long entity_value(const std::string& name) {
  static const struct {
    const char* name;
    char c;
  } named[] = {{"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
  for (const auto& e : named)
    if (name == e.name) return static_cast<unsigned char>(e.c);
  if (name.size() < 2 || name[0] != '#') return -1;
  const bool hex = name[1] == 'x' || name[1] == 'X';
  const char* digits = name.c_str() + (hex ? 2 : 1);
  if (!*digits) return -1;
  char* end = nullptr;
  const unsigned long v = std::strtoul(digits, &end, hex ? 16 : 10);
  // Refuses leftover characters, zero, surrogates and values beyond Unicode. On overflow strtoul
  // returns its maximum, which the upper limit catches.
  if (*end || v == 0 || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return -1;
  return static_cast<long>(v);
}

}  // namespace

std::string decode_xml_entities(const char* text) {
  std::string out;
  for (const char* p = text ? text : ""; *p; p++) {
    if (*p == '&') {
      const char* semi = std::strchr(p + 1, ';');
      // Ten is enough for the longest usual form, "&#x10FFFF;", where the distance is 9.
      if (semi && semi - p <= 10) {
        const long v = entity_value(std::string(p + 1, semi));
        if (v >= 0) {
          append_utf8(out, static_cast<unsigned long>(v));
          // The loop's own step then passes the semicolon. Decoding happens once, so "&amp;lt;"
          // becomes "&lt;" and not "<".
          p = semi;
          continue;
        }
      }
    }
    // An '&' that starts no known reference is copied as it stands.
    out += *p;
  }
  return out;
}
