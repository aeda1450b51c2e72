/*
 * Quotes a text for the shell: it's becomes 'it'\''s', one word.
 */
#include "logic/celvano_quote.h"

std::string shell_single_quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  out += '\'';
  return out;
}
