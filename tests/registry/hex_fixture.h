// Hex fixtures for the BIN-RPC tests: messages are written by hand from the
// wire format, as hex text with blanks and quoted ASCII for readability.
#pragma once
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

// "00000003 'abc'" -> bytes. Quoted parts are taken as ASCII.
inline std::vector<unsigned char> hex(const std::string& text) {
  std::vector<unsigned char> out;
  for (size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '\'') {
      const size_t end = text.find('\'', i + 1);
      if (end == std::string::npos) throw std::invalid_argument("unclosed quote");
      out.insert(out.end(), text.begin() + i + 1, text.begin() + end);
      i = end + 1;
    } else if (std::isxdigit(static_cast<unsigned char>(c))) {
      if (i + 1 >= text.size()) throw std::invalid_argument("odd hex");
      out.push_back(static_cast<unsigned char>(std::stoi(text.substr(i, 2), nullptr, 16)));
      i += 2;
    } else {
      i++;
    }
  }
  return out;
}

inline std::string to_hex(const unsigned char* p, size_t n) {
  std::string s;
  char b[3];
  for (size_t i = 0; i < n; i++) {
    std::snprintf(b, sizeof b, "%02X", p[i]);
    s += b;
  }
  return s;
}
inline std::string to_hex(const std::vector<unsigned char>& v) { return to_hex(v.data(), v.size()); }

// A whole frame: "Bin", the type, the body length and the body.
inline std::vector<unsigned char> frame(uint8_t type, const std::vector<unsigned char>& body) {
  std::vector<unsigned char> out = {'B', 'i', 'n', type};
  const uint32_t n = static_cast<uint32_t>(body.size());
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<unsigned char>(n >> s));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}
