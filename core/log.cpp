// The debug log file writer (line prefix, pieces of lines) and the system log.
#include "core/log.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <vector>

#include "core/config.h"

const char* syslog_ident = "qovd";
uint8_t log_ready = 1;
uint8_t log_line_start = 1;

namespace {

// The system-log copies held while LOGFILE is not known yet.
struct early_lines {
  pid_t holder = 0;  // a forked child drops what it inherited
  bool holding = false;
  std::vector<std::string> lines;
  size_t dropped = 0;
};
early_lines early;

bool logfile_known() { return std::strlen(par(P_LOGFILE)) >= 2; }

}  // namespace

int open_log_append(const char* path) {
  int flags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC;
  std::string dir(path);
  size_t slash = dir.rfind('/');
  dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : dir.substr(0, slash));
  struct stat st;
  if (stat(dir.c_str(), &st) == 0 && (st.st_mode & S_IWOTH)) flags |= O_NOFOLLOW;
  return open(path, flags, 0666);
}

namespace {

// "%d.%m.%Y %X" ".%02ld [%d] " and, with LOGFLAGS bit 0, "{%d} " (heap in use).
std::string line_prefix() {
  timeval tv;
  gettimeofday(&tv, nullptr);
  tm lt;
  localtime_r(&tv.tv_sec, &lt);
  char when[64];
  std::strftime(when, sizeof when, "%d.%m.%Y %X", &lt);
  char buf[160];
  std::snprintf(buf, sizeof buf, "%s.%02ld [%d] ", when, static_cast<long>(tv.tv_usec / 10000),
                static_cast<int>(getpid()));
  std::string prefix(buf);
  if (par_num(P_LOGFLAGS) & 1) {
    std::snprintf(buf, sizeof buf, "{%d} ", static_cast<int>(mallinfo2().uordblks));
    prefix += buf;
  }
  return prefix;
}

// Appends one formatted text; every line it starts gets the prefix.
void write_text(const char* file, const char* text) {
  int fd = open_log_append(file);
  if (fd < 0) {
    write_syslog(3, "open '%s' %s", file, std::strerror(errno));
    return;
  }
  std::string prefix;
  if (log_line_start || std::strchr(text, '\n')) prefix = line_prefix();
  std::string out;
  if (log_line_start) {
    out += prefix;
    log_line_start = 0;
  }
  for (const char* p = text; *p;) {
    const char* nl = std::strchr(p, '\n');
    if (!nl) {
      out += p;
      break;
    }
    out.append(p, nl - p + 1);
    p = nl + 1;
    if (*p)
      out += prefix;
    else
      log_line_start = 1;
  }
  const char* w = out.data();
  size_t left = out.size();
  while (left > 0) {
    ssize_t r = write(fd, w, left);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      write_syslog(3, "write '%s'", file);
      break;
    }
    w += r;
    left -= static_cast<size_t>(r);
  }
  close(fd);
}

// Writes the held lines into LOGFILE (which is known now) and forgets them.
void write_early_log_lines_now() {
  std::vector<std::string> lines = std::move(early.lines);
  early.lines.clear();
  const size_t dropped = early.dropped;
  early.dropped = 0;
  log_ready = 0;
  const char* file = par(P_LOGFILE);
  for (const std::string& line : lines) write_text(file, line.c_str());
  if (dropped) {
    char note[96];
    std::snprintf(note, sizeof note, "syslog: %zu more lines before the log file was known\n", dropped);
    write_text(file, note);
  }
  log_ready = 1;
}

}  // namespace

void log_write_core(const char* fmt, va_list ap) {
  if (!early.lines.empty() && early.holder != getpid()) early = {};
  if (!early.lines.empty() && logfile_known()) write_early_log_lines_now();
  log_ready = 0;
  const char* file = par(P_LOGFILE);
  if (fmt && std::strlen(file) >= 2) {
    size_t flen = std::strlen(fmt);
    size_t cap = flen + 2000;
    std::unique_ptr<char[]> buf(new (std::nothrow) char[cap]);
    if (buf) {
      va_list aq;
      va_copy(aq, ap);
      int n = std::vsnprintf(buf.get(), cap, fmt, aq);
      va_end(aq);
      if (n < 0) buf[0] = 0;
      if (n >= 0 && static_cast<size_t>(n) >= cap) std::memcpy(buf.get() + flen + 1995, "...\n", 5);
      write_text(file, buf.get());
    }
    if (log_line_start) log_rotate_check(file);
  }
  log_ready = 1;
}

void ddprintf(const char* fmt, ...) {
  if (!fmt || !log_ready) return;
  va_list ap;
  va_start(ap, fmt);
  log_write_core(fmt, ap);
  va_end(ap);
}

void vddprintf(const char* fmt, va_list ap) {
  if (!log_ready) return;
  log_write_core(fmt, ap);
}

void hold_early_log_lines() {
  early = {};
  early.holder = getpid();
  early.holding = true;
}

void write_early_log_lines() {
  if (early.holder == getpid() && logfile_known()) write_early_log_lines_now();
  early = {};
}

namespace {

// The copy of a system-log line that finds no LOGFILE while lines are held.
void keep_early_line(const char* fmt, va_list ap) {
  if (early.lines.size() >= EARLY_LOG_LINES_MAX) {
    early.dropped++;
    return;
  }
  char buf[1024];
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  early.lines.emplace_back(buf);
}

void vwrite_syslog(int level, bool copy, const char* fmt, va_list ap) {
  std::string copy_fmt;
  if (copy) {
    try {
      copy_fmt = std::string("syslog: ") + fmt + "\n";
    } catch (const std::bad_alloc&) {
      return;
    }
  }
  va_list aq;
  va_copy(aq, ap);
  openlog(syslog_ident, LOG_PID, LOG_DAEMON);
  vsyslog(level, fmt, ap);
  if (copy && log_ready) {
    if (early.holding && early.holder == getpid() && !logfile_known())
      keep_early_line(copy_fmt.c_str(), aq);
    else
      log_write_core(copy_fmt.c_str(), aq);
  }
  closelog();
  va_end(aq);
}
}  // namespace

void write_syslog(int level, const char* fmt, ...) {
  if (!fmt) return;
  va_list ap;
  va_start(ap, fmt);
  vwrite_syslog(level, true, fmt, ap);
  va_end(ap);
}

void write_syslog_only(int level, const char* fmt, ...) {
  if (!fmt) return;
  va_list ap;
  va_start(ap, fmt);
  vwrite_syslog(level, false, fmt, ap);
  va_end(ap);
}
