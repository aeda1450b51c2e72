/*
 * Pins down how query strings are encoded, decoded and searched, and how text is escaped for XML
 * and read back. The two lookup families differ on purpose-built inputs: get_par takes a whole url
 * and lets the last usable pair win, while get_param takes bare parameters and stops at the first
 * match. Missing values come back as an empty optional, which value_or turns into a visible word.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/strutil.h"

TEST(TextUrl, EncodeDecodeRoundTrip) {
  EXPECT_EQ(url_encode("a b&c"), "a+b%26c");
  EXPECT_EQ(url_encode("-._~/\xC3\xA4"), "-._~%2F%C3%A4");
  EXPECT_EQ(url_decode("a+b%26c", 100), "a b&c");
  // The bytes \xE4 and \x01 are not valid text on their own; encoding works byte by byte, so they
  // survive the round trip.
  const char* all = "x=1&y=\"2\" \xE4/\x01";
  EXPECT_EQ(url_decode(url_encode(all).c_str(), 1000), all);
}

TEST(TextUrl, DecodeLimitsAndTrailingPercent) {
  EXPECT_EQ(url_decode("abcdef", 3), "abc");
  EXPECT_EQ(url_decode("a%2", 10), "a2");   // '%' without two more bytes dropped
  EXPECT_EQ(url_decode("a%41", 3), "a4");   // the count cuts the escape
  EXPECT_EQ(url_decode("%41%", 10), "A");
}

TEST(TextUrl, GetPar) {
  EXPECT_EQ(get_par("m", "/x?mode=1&m=5").value_or("none"), "5");
  EXPECT_FALSE(get_par("mode", "/x?m=5"));
  EXPECT_EQ(get_par("a", "/x?a=1&b=2&a=3").value_or("none"), "3");   // later pair wins
  EXPECT_EQ(get_par("a", "/x?a=7#frag").value_or("none"), "7");  // without '&' the value ends at '#'
  EXPECT_EQ(get_par("a", "/x?a=1#f&a=2").value_or("none"), "2");
  EXPECT_EQ(get_par("a", "/x?a=1#f&b=2").value_or("none"), "1#f");  // an '&' ends it first
  EXPECT_EQ(get_par("f", "/x?f=a%20b+c").value_or("none"), "a b c");
  EXPECT_FALSE(get_par("a", "/x?a=&b=1"));
  EXPECT_FALSE(get_par("a", "/x"));
  // A pair without '=' is skipped, so what follows it still counts.
  EXPECT_EQ(get_par("b", "/x?a&b=1").value_or("none"), "1");
  // An empty pair between two '&' is skipped like one without '=', so the search goes on to m=51.
  EXPECT_EQ(get_par("m", "/x?m=100&&m=51&r=1").value_or("none"), "51");
  EXPECT_EQ(get_par("m", "/x?m=100&zz&m=51").value_or("none"), "51");
  EXPECT_EQ(get_par("m", "/x?m=100&").value_or("none"), "100");
  EXPECT_EQ(get_par("m", "/x?zz").value_or("none"), "none");
  EXPECT_FALSE(get_par("a", nullptr));
}

TEST(TextUrl, GetParam) {
  // The name must match from the start of a pair: "xid=1" contains "id=1" but does not count.
  EXPECT_EQ(get_param("id", "xid=1&id=2").value_or("none"), "2");
  // The first id decides. Its empty value gives none, although id=3 follows.
  EXPECT_FALSE(get_param("id", "id=&id=3"));
  // "%21" becomes '!', but "%zz" is no hex number and stays as text.
  EXPECT_EQ(get_param("t", "t=a+b%21%zz&u=1").value_or("none"), "a b!%zz");
  EXPECT_EQ(get_param("v", "v=abc\rdef").value_or("none"), "abc");
  // A control byte ends the value; here it is the first byte, so nothing is left and the result is
  // none.
  EXPECT_FALSE(get_param("v", "v=\x01"));
  EXPECT_FALSE(get_param("v", "vv=1"));
  // With a delimiter given by the caller the value comes back raw: '+' and "%20" are not decoded.
  EXPECT_EQ(get_param_delim("b", "a=1;b=x+y%20;c=3", ';').value_or("none"), "x+y%20");
  EXPECT_FALSE(get_param_delim("b", "a=1&b=2", ';'));
  EXPECT_FALSE(find_param_value(nullptr, "a=1", '&'));
}

TEST(TextXml, EncodeXmlEscapesAndCuts) {
  EXPECT_STREQ(encode_xml("<a href='x'>&</a>"), "&lt;a href='x'&gt;&amp;&lt;/a&gt;");
  std::string amps(100, '&');
  const char* out = encode_xml(amps.c_str());
  // 39 entities of 5 characters make 195. Entities are not split, so the text ends short of the
  // limit that plain characters reach below.
  EXPECT_EQ(std::strlen(out), 195u);  // 39 entities; the 40th would pass 199
  std::string long_text(300, 'x');
  EXPECT_EQ(std::strlen(encode_xml(long_text.c_str())), 199u);
  EXPECT_STREQ(encode_xml(nullptr), "");
}

TEST(TextXml, EntitiesOfElementTextAreDecodedOnce) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"Wohnen &lt;EG&gt; &amp; Bad", "Wohnen <EG> & Bad"},
      {"&quot;x&apos;", "\"x'"},
      {"K&#252;che &#xE4;", "K\xc3\xbc" "che \xc3\xa4"},
      {"&amp;lt;", "&lt;"},                       // decoded once only
      {"a & b &unknown; &#0; &#xD800; &", "a & b &unknown; &#0; &#xD800; &"},  // left as they are
      {"&lt", "&lt"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_xml_entities(c.in), c.out) << c.in;
  EXPECT_EQ(decode_xml_entities(nullptr), "");
}
