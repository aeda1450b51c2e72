/*
 * Checks the conversions between hex text and bytes, from single digits up to whole buffers and
 * escapes inside a string, with most cases on input that is short, invalid or too long for its
 * target.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/strutil.h"

TEST(TextHex, Digits) {
  EXPECT_EQ(hex2nibble('7'), 7);
  EXPECT_EQ(hex2nibble('b'), 11);
  EXPECT_EQ(hex2nibble('F'), 15);
  EXPECT_EQ(hex2nibble('g'), 0);
  EXPECT_EQ(nibble2hex(0x1C), 'C');
  EXPECT_EQ(ishex('a'), 1);
  EXPECT_EQ(ishex('G'), 0);
  EXPECT_EQ(from_hex('9'), 9);
  EXPECT_EQ(from_hex('B'), 11);
  EXPECT_EQ(from_hex('z'), 'z' - 87);  // unchecked
}

TEST(TextHex, Hex2Byte) {
  EXPECT_EQ(hex2byte("aB"), 0xAB);
  // A missing or invalid digit counts as 0 in its own place: "A" gives 0xA0 and "x1" gives 0x01.
  EXPECT_EQ(hex2byte("A"), 0xA0);
  EXPECT_EQ(hex2byte("Ax"), 0xA0);
  EXPECT_EQ(hex2byte(""), 0);
  EXPECT_EQ(hex2byte("x1"), 0x01);
}

// The result is the number of bytes converted. Room for the dot and the zero is set aside, so 01AB
// gets its dot at size 6 and comes out unmarked from size 7.
TEST(TextHex, ConvertBuf2HexMarksWhatDoesNotFit) {
  const unsigned char bytes[] = {0x01, 0xAB};
  struct {
    size_t size;
    const char* out;
    int result;
  } cases[] = {{5, "01.", 1}, {6, "01AB.", 2}, {7, "01AB", 2}, {4, "01.", 1}, {3, "", 0}};
  for (const auto& c : cases) {
    char out[16] = "zzzzzzzzzzzzzz";
    EXPECT_EQ(convert_buf2hex(out, c.size, bytes, 2), c.result) << c.size;
    EXPECT_STREQ(out, c.out) << c.size;
  }
  char out[8];
  EXPECT_EQ(convert_buf2hex(out, sizeof out, bytes, 0), 0);
  EXPECT_STREQ(out, "");
}

// An escape needs two hex digits, otherwise it stays as it is. The text is passed over once: ~7E
// becomes a tilde, and the 41 after it is not decoded again.
TEST(TextHex, SubstituteHexcodes) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {{"say ~22hi~22", "say \"hi\""}, {"end~2", "end~2"}, {"~zz", "~zz"},
               {"~41~4a", "AJ"},            {"~~41", "~A"},     {"~7E41", "~41"}};
  for (const auto& c : cases) {
    std::string s = c.in;
    substitute_hexcodes('~', s.data());
    EXPECT_STREQ(s.c_str(), c.out) << c.in;
  }
  EXPECT_EQ(substitute_hexcodes('~', nullptr), nullptr);
}
