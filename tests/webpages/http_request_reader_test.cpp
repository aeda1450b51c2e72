// The request reader on whole and trickled byte streams, and the form
// decoder of posted text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "webpages/http_request_reader.h"

namespace {

// Pushes raw request bytes through the reader and checks the state it ends in and the fields it
// has collected. read_request sets whether a body is wanted, feeds the bytes and, if asked,
// reports the end of the stream, in that order; the tests then look only at the returned reader.
// The decoder of posted text works on a plain buffer and is tested on its own.
struct fed {
  http_read_state state;
  http_request_reader reader;
};

// Feeds the stream whole, or one byte at a time; `closed` ends it.
http_request_reader read_request(const std::string& bytes, bool trickle, bool closed = false, bool body = true) {
  http_request_reader r;
  // This is set before the first byte because it decides whether the request is complete at the
  // end of the head.
  r.set_body_wanted(body);
  if (trickle) {
    // Feeding stops as soon as the reader leaves the reading state, so bytes after the end of a
    // request are never offered in this mode.
    for (char c : bytes)
      if (r.feed(&c, 1) != http_read_state::reading) break;
  } else {
    r.feed(bytes.data(), bytes.size());
  }
  // Ending the stream matters for a request still being read: with 3 of 500 announced bytes it
  // turns into a refused one.
  if (closed) r.finish();
  return r;
}

struct request_case {
  const char* name;
  std::string bytes;
  http_read_state state;
  http_method method;
  const char* url;   // nullptr: none
  const char* host;  // nullptr: none
  std::string body;
};

TEST(HttpRequestReader, RequestsWholeAndTrickledGiveTheSameResult) {
  // The method is searched for in the whole line, in either case, which is why "GET /POST" counts
  // as a POST. A length of -5 is treated like none at all, while 2147483648, one more than a
  // 32-bit int can hold, is refused.
  const std::vector<request_case> cases = {
      {"get", "GET /x?m=15 HTTP/1.1\r\nHost: 127.0.0.1:8700\r\n\r\n", http_read_state::complete, HTTP_GET, "/x?m=15",
       "127.0.0.1:8700", ""},
      {"lower-case method, LF only", "get /?m=1 HTTP/1.0\nHost: h\n\n", http_read_state::complete, HTTP_GET, "/?m=1",
       "h", ""},
      {"GET and POST in one line is a POST", "GET /POST HTTP/1.1\r\nHost: h\r\nContent-Length: 2\r\n\r\nab",
       http_read_state::complete, HTTP_POST, "/POST", "h", "ab"},
      {"post body", "POST /?m=2 HTTP/1.1\r\nHost: h\r\nContent-Length: 5\r\n\r\nhello", http_read_state::complete,
       HTTP_POST, "/?m=2", "h", "hello"},
      {"the last Host line counts", "GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", http_read_state::complete,
       HTTP_GET, "/", "b", ""},
      {"no second blank: no URL", "GET /only\r\nHost: h\r\n\r\n", http_read_state::complete, HTTP_GET, nullptr, "h",
       ""},
      {"no method", "PUT / HTTP/1.1\r\n\r\n", http_read_state::refused, HTTP_NONE, nullptr, nullptr, ""},
      {"empty request line", "\r\nGET / HTTP/1.1\r\n\r\n", http_read_state::refused, HTTP_NONE, nullptr, nullptr, ""},
      {"post without length is complete after the head", "POST /?m=2 HTTP/1.1\r\nHost: h\r\n\r\n",
       http_read_state::complete, HTTP_POST, "/?m=2", "h", ""},
      {"negative length", "POST / HTTP/1.1\r\nHost: h\r\nContent-Length: -5\r\n\r\n", http_read_state::complete,
       HTTP_POST, "/", "h", ""},
      {"2 GB announced", "POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 2147483648\r\n\r\nxx",
       http_read_state::refused, HTTP_POST, "/", "h", ""},
      {"head not finished", "GET / HTTP/1.1\r\nHost: h\r\n", http_read_state::reading, HTTP_GET, "/", "h", ""},
  };
  for (const request_case& c : cases) {
    for (bool trickle : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (trickle ? " (trickled)" : ""));
      http_request_reader r = read_request(c.bytes, trickle);
      EXPECT_EQ(r.state(), c.state);
      EXPECT_EQ(r.request().method, c.method);
      // Without a method the request was refused at its first line, so there is no URL or host to
      // compare.
      if (c.state == http_read_state::refused && c.method == HTTP_NONE) continue;
      EXPECT_EQ(r.request().url.has_value(), c.url != nullptr);
      if (c.url && r.request().url) {
        EXPECT_EQ(*r.request().url, c.url);
      }
      EXPECT_EQ(r.request().host.has_value(), c.host != nullptr);
      if (c.host && r.request().host) {
        EXPECT_EQ(*r.request().host, c.host);
      }
      // A body is compared only for complete requests; the refused 2 GB case has sent two bytes
      // that are of no interest.
      if (c.state == http_read_state::complete) {
        EXPECT_EQ(r.request().body, c.body);
      }
    }
  }
}

TEST(HttpRequestReader, PathIsTheUrlUpToItsQuery) {
  http_request_reader r = read_request("GET /addons/qovd/?sid=1&m=2 HTTP/1.1\r\nHost: h\r\n\r\n", false);
  EXPECT_EQ(r.request().path(), "/addons/qovd/");
}

TEST(HttpRequestReader, LongLinesAreCutOrEndTheRequest) {
  const std::string cut(3000, 'a');
  // The second blank stands after 3005 characters, behind the part of the line that is kept. The
  // request still completes, only without a URL.
  http_request_reader r = read_request("GET /" + cut + " HTTP/1.1\r\nHost: h\r\nX: " + cut + "\r\n\r\n", true);
  ASSERT_EQ(r.state(), http_read_state::complete);
  EXPECT_EQ(r.request_line().size(), HTTP_LINE_KEPT);
  EXPECT_FALSE(r.request().url.has_value()) << "the second blank was cut off";

  // No line end ever comes, so the reader has to give up by itself instead of collecting without
  // limit.
  http_request_reader endless = read_request("GET / HTTP/1.1\r\nX-Long: " + std::string(100000, 'x'), false);
  EXPECT_EQ(endless.state(), http_read_state::refused);
  std::string many = "GET / HTTP/1.1\r\n";
  // This makes one header line more than HTTP_HEAD_LINES and no empty line to end the head.
  for (int i = 0; i <= HTTP_HEAD_LINES; i++) many += "X-" + std::to_string(i) + ": y\r\n";
  EXPECT_EQ(read_request(many, false).state(), http_read_state::refused);
}

TEST(HttpRequestReader, BodiesLongerOrShorterThanAnnounced) {
  // 600 bytes announced as 500: handled with 500, reported with both.
  http_request_reader over =
      read_request("POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 500\r\n\r\n" + std::string(600, 'b'), false);
  // The stream is fed whole here, since byte by byte the surplus 100 bytes would never reach the
  // reader.
  ASSERT_EQ(over.state(), http_read_state::complete);
  EXPECT_EQ(over.request().body.size(), 500u);
  EXPECT_TRUE(over.body_overlong());
  EXPECT_EQ(over.body_received(), 600u);

  http_request_reader shorter =
      read_request("POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 500\r\n\r\nabc", false, true);
  EXPECT_EQ(shorter.state(), http_read_state::refused);
  EXPECT_TRUE(shorter.body_short());
  EXPECT_EQ(shorter.body_received(), 3u);

  // A peer whose body is not wanted (not local) is done after the head.
  http_request_reader head_only =
      read_request("POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 500\r\n\r\n", false, false, false);
  EXPECT_EQ(head_only.state(), http_read_state::complete);
}

// `length` is passed separately from the text because the decoder must respect it: "x%41" with
// length 3 is read as "x%4", loses its incomplete '%' and gives "x4".
struct decode_case {
  std::string in;
  int length;
  std::string out;  // followed by the terminating zero
};

TEST(TranslatePostBuffer, DecodesInPlace) {
  const std::vector<decode_case> cases = {
      {"a+b%41%4", 8, "a bA4"},              // the last '%' has one character after it: dropped
      {"%%41", 4, "A"},                      // a '%' followed by '%' is dropped
      {"%4a%4A", 6, "JJ"},                   // hex digits of either case
      {"%zz!", 4, std::string("\0!", 2)},   // other characters count 0
      {"x%41", 3, "x4"},                     // only the given length is looked at
      {"abc", 0, ""},
      {"abc", -3, ""},
      {"100%", 4, "100"},
  };
  for (const decode_case& c : cases) {
    // The added zero gives the decoder room for its terminator when nothing gets shorter, and the
    // copy is needed because it writes into the buffer.
    std::string buf = c.in + '\0';
    translate_post_buffer(buf.data(), c.length);
    // Comparing by size instead of as a C string also covers the "%zz!" case, whose result begins
    // with a zero byte.
    EXPECT_EQ(buf.substr(0, c.out.size()), c.out) << c.in;
    EXPECT_EQ(buf[c.out.size()], '\0') << c.in;
  }
  translate_post_buffer(nullptr, 5);  // nothing happens
}

}  // namespace
