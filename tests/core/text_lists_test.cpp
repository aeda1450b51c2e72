/*
 * Checks text helpers on fixed inputs: base64 in both directions with its lookup tables, splitting
 * a name at '_', substring replacement and a heap string that grows in place. The tests share no
 * state, so each can be run alone. Results are compared both by return value and by content, since
 * several helpers report a length and also write into a buffer of the caller.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/strutil.h"

TEST(TextBase64, EncodeDecode) {
  char out[64];
  // The result is the text length without the terminating null, which is still written, so out
  // needs five bytes here.
  EXPECT_EQ(encodeB64(out, reinterpret_cast<const unsigned char*>("abc"), 3), 4);
  EXPECT_STREQ(out, "YWJj");
  EXPECT_EQ(encodeB64(out, reinterpret_cast<const unsigned char*>("ab"), 2), 4);
  EXPECT_STREQ(out, "YWI=");
  EXPECT_EQ(encodeB64(out, reinterpret_cast<const unsigned char*>("a"), 1), 4);
  EXPECT_STREQ(out, "YQ==");
  EXPECT_EQ(encodeB64(out, nullptr, 0), 0);
  EXPECT_STREQ(out, "");

  unsigned char bin[64];
  EXPECT_EQ(decodeB64(bin, "YWJj", 100), 3);
  EXPECT_EQ(std::memcmp(bin, "abc", 3), 0);
  EXPECT_EQ(decodeB64(bin, "YWI=", 100), 2);
  EXPECT_EQ(std::memcmp(bin, "ab", 2), 0);
  EXPECT_EQ(decodeB64(bin, "YQ==", 100), 1);
  EXPECT_EQ(bin[0], 'a');
  EXPECT_EQ(decodeB64(bin, "YWJjZA", 100), 3);  // whole groups of four only
  // Only the first four of eight characters are read: one group, hence three bytes.
  EXPECT_EQ(decodeB64(bin, "YWJjYWJj", 4), 3);  // the maximum limits the text

  unsigned char all[256];
  for (int i = 0; i < 256; i++) all[i] = static_cast<unsigned char>(i);
  char text[400];
  int n = encodeB64(text, all, sizeof all);
  // 256 bytes are 85 full groups of three and one byte left over; 86 groups times 4 characters
  // give 344.
  EXPECT_EQ(n, 344);
  unsigned char back[258];
  EXPECT_EQ(decodeB64(back, text, static_cast<size_t>(n)), 256);
  EXPECT_EQ(std::memcmp(all, back, 256), 0);
}

TEST(TextBase64, InitTables) {
  unsigned char enc[128], dec[128];
  // The first argument picks the direction: 0 maps value to character, 1 character to value, so
  // 'z' gives 26 + 25 = 51.
  initB64(0, enc);
  initB64(1, dec);
  EXPECT_EQ(enc[0], 'A');
  EXPECT_EQ(enc[63], '/');
  EXPECT_EQ(dec[static_cast<unsigned char>('z')], 51);
  EXPECT_EQ(dec[static_cast<unsigned char>('+')], 62);
}

TEST(TextLists, StringElements) {
  auto copy = create_stringelements("X21_V_T01");
  ASSERT_TRUE(copy);
  EXPECT_EQ(count_stringelements(*copy), 3);
  EXPECT_STREQ(get_stringelement(2, *copy), "V");
  EXPECT_STREQ(get_stringelement(0, *copy), "X21");
  EXPECT_STREQ(get_stringelement(3, *copy), "T01");
  // An index past the end gives an empty string, not null.
  EXPECT_STREQ(get_stringelement(9, *copy), "");
  std::string empty;
  EXPECT_EQ(count_stringelements(empty), 0);
  EXPECT_FALSE(create_stringelements(nullptr));
}

TEST(TextLists, StrReplace) {
  EXPECT_EQ(strreplace("run $TS$ now $TS$", "$TS$", "20240101-1200"), "run 20240101-1200 now 20240101-1200");
  EXPECT_EQ(strreplace("aaaa", "aa", "a"), "aa");        // not overlapping, not searched again
  EXPECT_EQ(strreplace("$X$", "$X$", "$X$$X$"), "$X$$X$");
  EXPECT_EQ(strreplace("abc", "", "z"), "abc");
  EXPECT_EQ(strreplace("", "a", "z"), "");
  EXPECT_EQ(strreplace("abc", "a", nullptr), "abc");
  std::string big(1000, 'x');
  EXPECT_EQ(strreplace(big, "x", "yy").size(), 2000u);
}

TEST(TextLists, ResizeParameter) {
  char* slot = nullptr;
  EXPECT_STREQ(resize_parameter(&slot, "short"), "short");
  std::string longer(500, 'q');
  EXPECT_STREQ(resize_parameter(&slot, longer.c_str()), longer.c_str());
  // The block may move when it grows, so the slot must hold the same text as the returned pointer;
  // the caller frees it.
  EXPECT_STREQ(slot, longer.c_str());
  std::free(slot);
}
