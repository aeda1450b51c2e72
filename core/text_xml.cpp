// XML escaping of short texts into the shared buffer xmlencoded, and of
// texts of any length for pages and documents.
#include <cstring>

#include "core/strutil.h"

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
