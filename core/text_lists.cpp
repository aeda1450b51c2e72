// '_'-separated lists, reallocated text slots and placeholder replacement.
#include <cstdlib>
#include <cstring>

#include "core/strutil.h"

// Splits a list in a private copy: count_stringelements turns the separators into terminators, and
// only then can get_stringelement step through the elements. The slot and replacement helpers are
// independent of this.
std::optional<std::string> create_stringelements(const char* list) {
  if (!list) return std::nullopt;
  return std::string(list);
}

int count_stringelements(std::string& copy) {
  if (copy.empty()) return 0;
  int count = 1;
  for (char& c : copy)
    if (c == '_') {
      c = 0;
      count++;
    }
  return count;
}

// n counts from 1: for "a_b_c", 2 gives "b", and a number past the end gives empty text. The
// pointer is valid only while copy is unchanged.
const char* get_stringelement(int n, const std::string& copy) {
  const char* p = copy.c_str();
  const char* end = p + copy.size();
  for (int i = 1; i < n && p < end; i++) p += std::strlen(p) + 1;
  return p < end ? p : end;
}

char* resize_parameter(char** slot, const char* text) {
  if (!slot) return nullptr;
  if (!text) text = "";
  size_t n = std::strlen(text) + 1;
  // The slot must hold null or a malloc block, and text must not point into it. On failure the old
  // block stays in place.
  char* grown = static_cast<char*>(std::realloc(*slot, n));
  if (!grown) {
    write_syslog(3, "resize_parameter(%zu) - realloc failed!", n);
    return nullptr;
  }
  std::memcpy(grown, text, n);
  *slot = grown;
  return grown;
}

std::string strreplace(std::string text, const char* find, const char* replacement) {
  if (text.empty() || !find || !*find || !replacement) return text;
  size_t find_len = std::strlen(find);
  std::string out;
  size_t pos = 0;
  // The search runs over the original text, so inserted replacements are not replaced again.
  for (size_t hit; (hit = text.find(find, pos, find_len)) != std::string::npos; pos = hit + find_len) {
    out.append(text, pos, hit - pos);
    out += replacement;
  }
  if (pos == 0) return text;
  out.append(text, pos, std::string::npos);
  return out;
}
