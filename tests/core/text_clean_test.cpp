/*
 * Checks the text helpers that trim, clean and compare. Many of them change the caller's buffer in
 * place, so the tests pass a writable copy and then read the result from it. The cases concentrate
 * on the edges: empty and null input, unmatched quotes, bytes above 0x7F and 32-bit overflow.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/strutil.h"

namespace {
std::string run(char* (*fn)(char*), std::string text) {
  fn(text.data());
  // Returning c_str() cuts the copy at the new terminating zero, because the std::string still has
  // its old length. The text has to start at the buffer's beginning, as the pointer returned by fn
  // is not used.
  return text.c_str();
}
}  // namespace

TEST(TextClean, TrimFunctions) {
  EXPECT_EQ(run(trim, " \t abc \r\n"), "abc");
  EXPECT_EQ(run(trim, "\xA0x\xFF"), "x");  // bytes 0x80..0xFF count as blanks
  EXPECT_EQ(run(trim, "   "), "");
  EXPECT_EQ(run(trim_blanks, "  a   b\t"), "a b");
  EXPECT_EQ(run(trim_blanks, "a \t\n b  c"), "a b c");
  EXPECT_EQ(run(remove_whitespaces, " a b\tc\n"), "abc");
  EXPECT_EQ(run(fix_param, "a/b c-d.e:f"), "a_b_c-d.e_f");
  EXPECT_EQ(fix_param(nullptr), nullptr);
  EXPECT_EQ(run(upcase, "abc-XyZ1"), "ABC-XYZ1");
  EXPECT_EQ(trim_copy("  a b \n"), "a b");
}

// keep is the least number of decimals to leave: 21.000 with 2 becomes 21.00. Digits other than
// trailing zeros stay, as in 21.05 with 0, and nothing is padded, as in 3.10 with 3.
TEST(TextClean, TrimFloat) {
  struct {
    const char* in;
    int keep;
    const char* out;
  } cases[] = {{"21.500", 1, "21.5"}, {"21.000", 0, "21"},   {"21.000", 2, "21.00"},
               {"21.05", 0, "21.05"}, {"100", 0, "100"},     {"0.0", 0, "0"},
               {"3.10", 3, "3.10"},   {"", 0, ""}};
  for (const auto& c : cases) {
    std::string s = c.in;
    trim_float(s.data(), static_cast<int16_t>(c.keep));
    EXPECT_STREQ(s.c_str(), c.out) << c.in << " keep " << c.keep;
  }
  trim_float(nullptr, 1);
}

// The limit counts characters of the result, without leading blanks or the opening quote. A quote
// that is not closed stays part of the text.
TEST(TextClean, CleanString) {
  char out[16];
  EXPECT_STREQ(clean_string(out, "   'abc'", 10), "abc");
  EXPECT_STREQ(clean_string(out, "''", 10), "");
  EXPECT_STREQ(clean_string(out, "  abcdef", 3), "abc");
  EXPECT_STREQ(clean_string(out, "'abcdef'", 3), "abc");
  EXPECT_STREQ(clean_string(out, "'", 5), "'");
  EXPECT_STREQ(clean_string(out, "'ab", 5), "'ab");
}

TEST(TextCompare, Strncmpi) {
  EXPECT_EQ(strncmpi("Hello", "hELLO", 5), 0);
  EXPECT_EQ(strncmpi("abc", "abd", 2), 0);
  EXPECT_LT(strncmpi("abc", "abd", 3), 0);
  // The result is the difference of the upper-cased bytes, here the terminating zero minus 'C'.
  EXPECT_EQ(strncmpi("ab", "abc", 3), -'C');  // the first text ends
  EXPECT_GT(strncmpi("\xE4", "a", 1), 0);     // bytes taken as unsigned
}

TEST(TextCompare, IsURL) {
  const char* good[] = {"http://a", "HTTPS://x.y", "ftp://ab", "FtpS://ab", "http://example.com/x"};
  const char* bad[] = {"http:/a.b.c", "gopher://x", "http://", "ftp://a", "", "mailto:a@b.c", "xhttp://a"};
  for (const char* g : good) EXPECT_EQ(isURL(g), 1) << g;
  for (const char* b : bad) EXPECT_EQ(isURL(b), 0) << b;
  EXPECT_EQ(isURL(nullptr), 0);
}

// 12 s and 345678 us give 12000 + 345, the fraction being cut off. 4294968000 is past 2^32 and
// wraps to 704.
TEST(TextCompare, MillisecondsWrapIn32Bits) {
  EXPECT_EQ(milliseconds(12, 345678), 12345u);
  EXPECT_EQ(milliseconds(4294968, 0), static_cast<uint32_t>(4294968000ULL));
}
