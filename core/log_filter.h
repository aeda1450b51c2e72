// The text filter of the log pages (the daemon's terminal log and the front
// end's log viewers): a POSIX basic regular expression matched without
// regard to case, as grep takes it ("\(" groups, '(' is itself). A filter
// is refused when it is longer than LOG_FILTER_MAX_CHARS, holds a
// back-reference ("\1" to "\9"), or would grow too large once its counted
// repetitions are written out: matching any of these can take time and
// memory beyond every bound.
#pragma once
#include <regex.h>

#include <cstddef>
#include <optional>
#include <string>

inline constexpr size_t LOG_FILTER_MAX_CHARS = 200;
// The size of the written-out expression taken at most (an atom counts 1, a
// group the sum of its parts, a repetition \{m,n\} n times its atom).
inline constexpr long LOG_FILTER_MAX_EXPANDED = 1000;

// Why the filter cannot be used; none when it can (none or empty: no filter).
std::optional<std::string> log_filter_refusal(const char* pattern);

class log_filter {
 public:
  // None or empty: every text passes.
  explicit log_filter(const char* pattern);
  ~log_filter();
  log_filter(const log_filter&) = delete;
  log_filter& operator=(const log_filter&) = delete;
  // Why the filter is not used; none when it is (or there is none).
  const std::optional<std::string>& refusal() const { return refusal_; }
  bool active() const { return compiled_; }
  // Whether the text passes (always, without a filter).
  bool passes(const char* text) const;
  // The line a page shows for a refused filter (plain text, to be escaped).
  std::string error_text() const;

 private:
  std::string pattern_;
  regex_t re_{};
  bool compiled_ = false;
  std::optional<std::string> refusal_;
};
