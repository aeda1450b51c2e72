// The log pages' filter: a basic expression matched without regard to case,
// refused when too long, with a back-reference, or too large once its
// counted repetitions are written out; the ring's filtering stops in time.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/log_filter.h"
#include "tests/support/basic_filter_cases.h"

namespace {

TEST(LogFilter, WhatIsTakenAndWhatIsRefused) {
  struct {
    std::string pattern;
    const char* refusal;  // a part of the reason; nullptr: taken
  } cases[] = {
      {"F0000AA0\\(1\\|2\\)", nullptr},
      {"^[[:digit:]]\\+ qovd", nullptr},
      {"a\\\\1", nullptr},      // an escaped backslash, then the digit
      {"[\\1]x", nullptr},      // inside brackets a backslash is itself
      {"[]\\1]", nullptr},      // a leading ']' is a member
      {"x\\{1,9\\}", nullptr},
      {"((a{1,255}){1,255}){1,255}", nullptr},  // plain characters in a basic expression
      {"request(", nullptr},
      {std::string(200, 'a'), nullptr},
      {std::string(201, 'a'), "longer than 200 characters"},
      {"\\(a*\\)*\\1b", "back-references"},
      {"\\(a\\)[x]\\9", "back-references"},
      {"[\\]\\1", "back-references"},  // the bracket ends at the first ']'
      {"\\(\\(a\\{1,255\\}\\)\\{1,255\\}\\)\\{1,255\\}", "too large"},
      {"\\(\\(a\\?\\)\\{1,40\\}\\)\\{1,40\\}c", "too large"},
      {"\\(a\\|b\\)\\{1001\\}", "too large"},
      {"\\(\\(\\(\\(\\(\\(\\(\\(\\(\\(\\(a\\+\\)\\+\\)\\+\\)\\+\\)\\+\\)\\+\\)\\+\\)\\+\\)\\+\\)\\+\\)\\+", "too large"},
      {"a\\{99999999999999999999\\}", "too large"},
      {"[z-a]", "not a valid regular expression"},
      {"\\(ab", "not a valid regular expression"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    std::optional<std::string> refusal = log_filter_refusal(c.pattern.c_str());
    if (!c.refusal) {
      EXPECT_FALSE(refusal) << *refusal;
    } else {
      ASSERT_TRUE(refusal);
      EXPECT_NE(refusal->find(c.refusal), std::string::npos) << *refusal;
    }
  }
  EXPECT_FALSE(log_filter_refusal(nullptr));
  EXPECT_FALSE(log_filter_refusal(""));
  const log_filter f("qovd\\|ENOCEAN");
  EXPECT_TRUE(f.passes("a line of QOVD"));
  EXPECT_TRUE(f.passes("enocean"));
  EXPECT_FALSE(f.passes("other"));
  EXPECT_TRUE(log_filter(nullptr).passes("anything"));
  EXPECT_EQ(log_filter("\\1").error_text(), "Filter not used: back-references (\\1 to \\9) are not taken\n");
}

// Filters as users type them about the daemon's own lines.
TEST(LogFilter, BasicExpressionsAsUsersTypeThem) {
  for (const basic_filter::filter_case& c : basic_filter::cases) {
    SCOPED_TRACE(c.filter);
    const log_filter f(c.filter);
    ASSERT_FALSE(f.refusal()) << *f.refusal();
    std::vector<std::string> shown;
    for (const std::string& line : basic_filter::lines)
      if (f.passes((line + "\n").c_str())) shown.push_back(line);
    EXPECT_EQ(shown, basic_filter::shown(c));
  }
}

TEST(LogFilter, TheRingStopsFilteringOnceItsTimeIsUp) {
  // 3000 records of 200 bytes (the ring's longest) each.
  init_log_buffer(1000000);
  for (int i = 0; i < 3000; i++) append_log_buffer("%03d %s", i, std::string(480, 'a').c_str());
  append_log_buffer("last c");
  // Taken, but slow on long runs of 'a': far more than the budget over the ring.
  const char* slow = "\\(\\(a\\?\\)\\{1,22\\}\\)\\{1,22\\}c";
  ASSERT_FALSE(log_filter_refusal(slow));
  bool cut = false;
  const auto t0 = std::chrono::steady_clock::now();
  std::optional<std::vector<std::string>> records = log_buffer_records(0, slow, &cut);
  const auto spent = std::chrono::steady_clock::now() - t0;
  ASSERT_TRUE(records);
  EXPECT_TRUE(cut);
  // The newest records are matched first.
  ASSERT_FALSE(records->empty());
  EXPECT_NE(records->back().find("last c"), std::string::npos);
  EXPECT_LT(spent, std::chrono::milliseconds(LOG_FILTER_BUDGET_MS + 1500));
  // A quick filter goes through the whole ring.
  records = log_buffer_records(0, "^[0-9:.]\\+ 1[0-9][0-9] ", &cut);
  EXPECT_FALSE(cut);
  EXPECT_EQ(records->size(), 100u);
  init_log_buffer(10000);
}

}  // namespace
