// Line and word reading, formatted writes to sockets and descriptors, file times.
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/strutil.h"

// Reads lines and words within the caller's limits and writes formatted text. write_st and send_st
// share vwrite_st, which cuts long output, as put_text does; vformat_text instead grows to the
// full length. fopen_regular supplies streams that are known to be regular files.
int readline(char* buffer, int size, int fd, int seconds) {
  if (!buffer || size < 1) return 0;
  buffer[0] = 0;
  // FD_SET on a number of FD_SETSIZE or more would write outside the set.
  if (fd < 0 || fd >= FD_SETSIZE) {
    errno = EBADF;
    return -1;
  }
  for (;;) {
    // select changes the set, so it is rebuilt after an interrupted wait, which then starts again
    // with the full time.
    fd_set set;
    FD_ZERO(&set);
    FD_SET(fd, &set);
    timeval tv{seconds, 0};
    int r = select(fd + 1, &set, nullptr, nullptr, &tv);
    if (r > 0) break;
    if (r == 0) {
      errno = ETIMEDOUT;
      return -1;
    }
    if (errno != EINTR) return -1;
  }
  int n = 0;
  while (n < size - 1) {
    char c;
    // Single-byte reads take nothing beyond the newline, so the next call finds the following line
    // whole. The timeout covers only the first byte. An empty line and the end of input both
    // return 0.
    if (read(fd, &c, 1) <= 0) break;
    if (c == '\n') break;
    if (c == '\r') continue;
    buffer[n++] = c;
  }
  buffer[n] = 0;
  return n;
}

void get_delimit_string(FILE* stream, char* out, int strip, int size) {
  if (!out || size < 1) return;
  out[0] = 0;
  if (!stream) return;
  int n = 0;
  auto store = [&](int c) {
    // Characters beyond the buffer are still read but dropped, so the stream ends up behind the
    // whole word.
    if (n < size - 1) out[n++] = static_cast<char>(c);
  };
  // The next byte of the line; -1 at end of file or before CR/LF, which is put back.
  auto next = [stream]() -> int {
    int c = std::fgetc(stream);
    if (c == '\r' || c == '\n') {
      std::ungetc(c, stream);
      return -1;
    }
    return c == EOF ? -1 : c;
  };
  int c;
  // A line end stops the skipping and stays in the stream, so further calls give empty text until
  // the caller reads it off.
  do c = next();
  while (c >= 0 && c <= 32);
  if (c == '\'') {
    // Inside quotes blanks belong to the word: 'a b' is stored as "a b", or as "ab" with strip
    // set.
    while ((c = next()) >= 0 && c != '\'')
      if (!(strip && c <= 32)) store(c);
  } else if (c >= 0) {
    store(c);
    while ((c = next()) > 32) store(c);
  }
  out[n] = 0;
}

namespace {
void vwrite_st(bool socket, int fd, const char* fmt, va_list ap) {
  if (fd == 0 || !fmt) return;
  std::vector<char> buf(std::strlen(fmt) + 1024);
  int n = std::vsnprintf(buf.data(), buf.size(), fmt, ap);
  if (n < 0) return;
  // vsnprintf returns the length the full text would have had, so it is limited to what the buffer
  // holds: a 10-character format sends at most 1033 bytes.
  size_t len = std::min(static_cast<size_t>(n), buf.size() - 1);
  ssize_t r;
  // MSG_NOSIGNAL makes a send to a closed peer fail with an error instead of raising SIGPIPE.
  if (socket)
    r = send(fd, buf.data(), len, MSG_NOSIGNAL);
  else
    r = write(fd, buf.data(), len);
  (void)r;
}
}  // namespace

std::string vformat_text(const char* fmt, va_list ap) {
  va_list copy;
  // The first vsnprintf uses up its argument list; ap must stay fresh for the second pass over
  // long texts.
  va_copy(copy, ap);
  char small[256];
  int n = std::vsnprintf(small, sizeof small, fmt, copy);
  va_end(copy);
  if (n < 0) return std::string();
  if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
  std::string s(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(s.data(), s.size(), fmt, ap);
  s.resize(static_cast<size_t>(n));
  return s;
}

void write_st(int is_socket, int fd, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vwrite_st(is_socket != 0, fd, fmt, ap);
  va_end(ap);
}

void send_st(int, int sock, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vwrite_st(true, sock, fmt, ap);
  va_end(ap);
}

int get_smtime(const char* path, time_t* mtime, uint64_t* size) {
  struct stat st;
  if (!path || stat(path, &st) != 0) return 0;
  if (mtime) *mtime = st.st_mtime;
  if (size) *size = static_cast<uint64_t>(st.st_size);
  return 1;
}

FILE* fopen_regular(const char* path, const char* mode) {
  if (!path) {
    errno = ENOENT;
    return nullptr;
  }
  // Without O_NONBLOCK, opening a FIFO would wait for a writer before its type could be checked.
  // The descriptor is read-only, so mode must be a reading one.
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st {};
  // Checking the open descriptor rather than the path means the file tested is the file read.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    errno = EINVAL;
    return nullptr;
  }
  // A regular file never blocks; the stream reads it plainly.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  FILE* f = fdopen(fd, mode);
  if (!f) close(fd);
  return f;
}

// Returns false only when the file ends before any character, so an empty line still counts as a
// line. The stream must not be shared with another thread during the call, as getc_unlocked takes
// no lock.
bool read_bounded_line(FILE* f, std::string& line, size_t max, bool* too_long) {
  line.clear();
  if (too_long) *too_long = false;
  bool long_line = false;
  bool any = false;
  // Characters are gathered in a small buffer and appended by the piece.
  char piece[256];
  size_t n = 0;
  int c;
  while ((c = getc_unlocked(f)) != EOF) {
    any = true;
    if (c == '\n') break;
    if (long_line) continue;
    // A line of exactly max characters is kept. One more empties it, and the rest is read off up
    // to the newline so that the next call starts on a new line.
    if (line.size() + n >= max) {
      long_line = true;
      n = 0;
      line.clear();
      line.shrink_to_fit();
      continue;
    }
    piece[n++] = static_cast<char>(c);
    if (n == sizeof piece) {
      line.append(piece, n);
      n = 0;
    }
  }
  if (!long_line) line.append(piece, n);
  if (long_line && too_long) *too_long = true;
  return any;
}

void put_text(char* out, int size, const char* fmt, ...) {
  if (!out || size <= 0) return;
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(out, static_cast<size_t>(size), fmt, ap);
  va_end(ap);
}
