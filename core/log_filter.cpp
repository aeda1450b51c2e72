#include "core/log_filter.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int FILTER_FLAGS = REG_ICASE | REG_NOSUB;  // a basic expression
constexpr long TOO_LARGE = LOG_FILTER_MAX_EXPANDED + 1;

// The end of a bracket expression that starts at p ('['): the index after
// its closing ']', or the end of the text when it has none.
size_t bracket_end(const char* p, size_t i, size_t n) {
  i++;
  if (i < n && p[i] == '^') i++;
  if (i < n && p[i] == ']') i++;  // a leading ']' is a member
  while (i < n && p[i] != ']') {
    if (p[i] == '[' && i + 1 < n && std::strchr(":.=", p[i + 1])) {
      // [:class:], [.coll.], [=equiv=]
      const char close[] = {p[i + 1], ']', 0};
      const char* end = std::strstr(p + i + 2, close);
      i = end ? static_cast<size_t>(end - p) + 2 : n;
      continue;
    }
    i++;
  }
  return i < n ? i + 1 : n;
}

// A counted repetition "\{m\}", "\{m,\}" or "\{m,n\}" whose "\{" is at
// p[i]: how many copies of its atom it writes out and the index after it;
// none when it is not one.
std::optional<std::pair<long, size_t>> repetition(const char* p, size_t i, size_t n) {
  size_t j = i + 2;
  auto number = [&](long* v) {
    const size_t start = j;
    *v = 0;
    while (j < n && p[j] >= '0' && p[j] <= '9') *v = std::min(*v * 10 + (p[j++] - '0'), TOO_LARGE);
    return j > start;
  };
  long m = 0, k = 0;
  if (!number(&m)) return std::nullopt;
  k = m;
  if (j < n && p[j] == ',') {
    j++;
    long top = 0;
    k = number(&top) ? top : m + 1;
  }
  if (j + 1 >= n || p[j] != '\\' || p[j + 1] != '}') return std::nullopt;
  return std::pair<long, size_t>{std::max(k, 1L), j + 2};
}

struct level {
  long sum = 0;
  long last = 0;  // the size of the last atom, for a repetition after it
};

void add_atom(level& l, long size) {
  l.sum = std::min(l.sum + size, TOO_LARGE);
  l.last = size;
}

void repeat_last(level& l, long copies) {
  const long grown = l.last > 0 && copies > TOO_LARGE / l.last ? TOO_LARGE : l.last * copies;
  l.sum = std::min(l.sum - l.last + grown, TOO_LARGE);
  l.last = grown;
}

// The refusal by the filter's shape: its length, back-references and the
// size written out.
std::optional<std::string> shape_refusal(const char* pattern) {
  const size_t n = std::strlen(pattern);
  if (n > LOG_FILTER_MAX_CHARS)
    return "longer than " + std::to_string(LOG_FILTER_MAX_CHARS) + " characters";
  std::vector<level> levels(1);
  for (size_t i = 0; i < n;) {
    // In a basic expression the operators but '*' are escaped: "\(" and
    // "\)" group, "\|" separates choices, "\+", "\?" and "\{m,n\}"
    // repeat; '(', ')', '|', '+', '?' and '{' are plain characters.
    const char c = pattern[i];
    const char e = c == '\\' && i + 1 < n ? pattern[i + 1] : 0;
    level& l = levels.back();
    if (e >= '1' && e <= '9') {
      return std::string("back-references (\\1 to \\9) are not taken");
    } else if (e == '(') {
      levels.emplace_back();
      i += 2;
    } else if (e == ')' && levels.size() > 1) {
      const long size = std::min(levels.back().sum + 1, TOO_LARGE);
      levels.pop_back();
      add_atom(levels.back(), size);
      i += 2;
    } else if (e == '|') {
      l.last = 0;
      i += 2;
    } else if (e == '+') {
      repeat_last(l, 2);  // written out as the atom and its starred copy
      i += 2;
    } else if (e == '?') {
      i += 2;
    } else if (std::optional<std::pair<long, size_t>> rep = e == '{' ? repetition(pattern, i, n) : std::nullopt) {
      repeat_last(l, rep->first);
      i = rep->second;
    } else if (c == '\\') {
      add_atom(l, 1);
      i += 2;
    } else if (c == '[') {
      add_atom(l, 1);
      i = bracket_end(pattern, i, n);
    } else if (c == '*') {
      i++;
    } else {
      add_atom(l, 1);
      i++;
    }
    if (levels.back().sum >= TOO_LARGE) return std::string("too large once its repetitions are written out");
  }
  long total = 0;
  for (const level& l : levels) total += l.sum;
  if (total >= TOO_LARGE) return std::string("too large once its repetitions are written out");
  return std::nullopt;
}

}  // namespace

std::optional<std::string> log_filter_refusal(const char* pattern) { return log_filter(pattern).refusal(); }

log_filter::log_filter(const char* pattern) : pattern_(pattern ? pattern : "") {
  if (pattern_.empty()) return;
  refusal_ = shape_refusal(pattern_.c_str());
  if (refusal_) return;
  const int rc = regcomp(&re_, pattern_.c_str(), FILTER_FLAGS);
  compiled_ = rc == 0;
  if (!compiled_) {
    char why[128];
    regerror(rc, &re_, why, sizeof why);
    refusal_ = std::string("not a valid regular expression (") + why + ")";
  }
}

log_filter::~log_filter() {
  if (compiled_) regfree(&re_);
}

bool log_filter::passes(const char* text) const { return !compiled_ || regexec(&re_, text, 0, nullptr, 0) == 0; }

std::string log_filter::error_text() const {
  return "Filter not used: " + refusal_.value_or("") + "\n";
}
