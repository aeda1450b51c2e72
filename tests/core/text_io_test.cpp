/*
 * Checks the helpers that read and write through descriptors and files. Pipes, socket pairs and
 * fmemopen supply exact input, and successive calls on the same source show where each read stops
 * and what it leaves for the next one. Limits, time-outs, ends of data and closed sockets are
 * covered as well as the normal case.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/strutil.h"

TEST(TextIo, ReadlineSkipsCarriageReturns) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  const char data[] = "GET / HTTP/1.0\r\nHost: x\r\n\r\nabcdefgh";
  ASSERT_EQ(write(p[1], data, sizeof data - 1), static_cast<ssize_t>(sizeof data - 1));
  // With the write end closed, the reader meets the end of the data after abcdefgh instead of
  // waiting for its time-out.
  close(p[1]);
  char buf[8];
  // A buffer of 8 takes 7 characters and the zero. The rest of the line stays in the pipe and is
  // what the next call returns.
  EXPECT_EQ(readline(buf, sizeof buf, p[0], 1), 7);  // size - 1 bytes
  EXPECT_STREQ(buf, "GET / H");
  char big[64];
  EXPECT_EQ(readline(big, sizeof big, p[0], 1), 7);
  EXPECT_STREQ(big, "TTP/1.0");
  EXPECT_EQ(readline(big, sizeof big, p[0], 1), 7);
  EXPECT_STREQ(big, "Host: x");
  // The blank line between header and body gives 0, as its carriage return is not counted.
  EXPECT_EQ(readline(big, sizeof big, p[0], 1), 0);
  EXPECT_EQ(readline(big, sizeof big, p[0], 1), 8);  // end of data ends the line
  EXPECT_STREQ(big, "abcdefgh");
  EXPECT_EQ(readline(nullptr, 10, p[0], 1), 0);
  close(p[0]);
}

TEST(TextIo, ReadlineTimesOut) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  // The old content shows that a time-out leaves an empty string. Both pipe ends stay open, so the
  // call really has to wait.
  char buf[16] = "x";
  auto t0 = std::chrono::steady_clock::now();
  errno = 0;
  EXPECT_EQ(readline(buf, sizeof buf, p[0], 1), -1);
  EXPECT_EQ(errno, ETIMEDOUT);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(900));
  EXPECT_STREQ(buf, "");
  close(p[0]);
  close(p[1]);
}

TEST(TextIo, GetDelimitString) {
  char line[] = " 'a b' c  'x'y\n next";
  FILE* f = fmemopen(line, sizeof line - 1, "r");
  ASSERT_TRUE(f);
  char out[32];
  // With 1 as the third argument blanks inside quotes are dropped, so 'a b' gives ab; with 0,
  // further down, they are kept.
  get_delimit_string(f, out, 1, sizeof out);
  EXPECT_STREQ(out, "ab");
  get_delimit_string(f, out, 1, sizeof out);
  EXPECT_STREQ(out, "c");
  // The closing quote ends the word even without a blank after it, so 'x'y takes two calls.
  get_delimit_string(f, out, 1, sizeof out);
  EXPECT_STREQ(out, "x");
  get_delimit_string(f, out, 1, sizeof out);
  EXPECT_STREQ(out, "y");
  get_delimit_string(f, out, 1, sizeof out);  // stops before the line end
  EXPECT_STREQ(out, "");
  EXPECT_EQ(std::fgetc(f), '\n');
  std::fclose(f);

  char line2[] = " 'a b' longword\r\n";
  f = fmemopen(line2, sizeof line2 - 1, "r");
  get_delimit_string(f, out, 0, sizeof out);
  EXPECT_STREQ(out, "a b");
  get_delimit_string(f, out, 0, 5);  // the rest of the word is dropped
  EXPECT_STREQ(out, "long");
  EXPECT_EQ(std::fgetc(f), '\r');
  std::fclose(f);

  // A doubled quote is no escape: it closes one word and opens the next.
  char quoted[] = "'it''s'";
  f = fmemopen(quoted, sizeof quoted - 1, "r");
  get_delimit_string(f, out, 0, sizeof out);
  EXPECT_STREQ(out, "it");
  get_delimit_string(f, out, 0, sizeof out);
  EXPECT_STREQ(out, "s");
  std::fclose(f);
}

TEST(TextIo, WriteStToSocketAndDescriptor) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  write_st(1, sv[0], "x=%d %s", 5, "ok");
  send_st(0, sv[0], "|%s", "y");
  char buf[64] = {};
  ssize_t n = recv(sv[1], buf, sizeof buf - 1, MSG_DONTWAIT);
  EXPECT_EQ(std::string(buf, n > 0 ? n : 0), "x=5 ok|y");
  std::string big(3000, 'z');
  write_st(0, sv[0], "%s", big.c_str());  // cut at the format length + 1023
  std::string got;
  while ((n = recv(sv[1], buf, sizeof buf, MSG_DONTWAIT)) > 0) got.append(buf, n);
  // The format "%s" has 2 characters, so 1025 of the 3000 bytes are sent.
  EXPECT_EQ(got.size(), 2u + 1023u);
  write_st(1, 0, "nothing");
  close(sv[0]);
  write_st(1, sv[0], "closed socket");  // no crash, no SIGPIPE
  close(sv[1]);
}

TEST(TextIo, GetSmtime) {
  char name[] = "/tmp/qovsmtimeXXXXXX";
  int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "12345", 5), 5);
  close(fd);
  time_t t = 0;
  uint64_t size = 0;
  EXPECT_EQ(get_smtime(name, &t, &size), 1);
  EXPECT_EQ(size, 5u);
  EXPECT_GT(t, 0);
  unlink(name);
  // When the file is missing, the caller's time must be left as it was.
  t = 42;
  EXPECT_EQ(get_smtime(name, &t, &size), 0);
  EXPECT_EQ(t, 42);
}

TEST(TextIo, BoundedLinesKeepWhatFitsAndPassOverTheRest) {
  const size_t max = 300;  // longer than the reader's piece
  // The length has to be given for the text with a zero inside, as the constructor would otherwise
  // stop at x.
  const std::string fits(max, 'a'), over(max + 1, 'b'), with_nul = std::string("x\0y", 3);
  const std::string text = fits + "\n" + over + "\n\n" + with_nul + "\n" + std::string(1000, 'c') + "\n" + "last";
  FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  ASSERT_NE(f, nullptr);
  struct row {
    // A line that is too long comes back empty with the flag set and is read to its end, so the
    // next call starts at the following line. The flag tells it from a line that really is empty.
    // The last line counts although it has no line end.
    std::string line;
    bool too_long;
  } rows[] = {{fits, false}, {"", true}, {"", false}, {with_nul, false}, {"", true}, {"last", false}};
  std::string line;
  bool too_long = false;
  for (const row& r : rows) {
    ASSERT_TRUE(read_bounded_line(f, line, max, &too_long));
    EXPECT_EQ(line, r.line);
    EXPECT_EQ(too_long, r.too_long) << r.line.size();
  }
  EXPECT_FALSE(read_bounded_line(f, line, max, &too_long)) << "the end of the file";
  std::fclose(f);
}
