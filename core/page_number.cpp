/*
 * Turns the "m" text into a page_field whose state is malformed until the last character has
 * passed, so each early return already carries the right answer.
 */
#include "core/page_number.h"

#include <optional>
#include <string>

#include "core/strutil.h"

namespace {

constexpr int32_t PAGE_NUMBER_MAX = INT32_MAX;

}  // namespace

page_field read_page_field(const char* url) {
  page_field field;
  const std::optional<std::string> text = get_par("m", url);
  if (!text) return field;
  field.state = page_field::malformed;
  int64_t value = 0;
  for (char c : *text) {
    if (c < '0' || c > '9') return field;
    value = value * 10 + (c - '0');
    // Checking after each digit keeps value far from 64-bit overflow.
    if (value > PAGE_NUMBER_MAX) return field;
  }
  field.state = page_field::number;
  field.value = static_cast<int32_t>(value);
  return field;
}
