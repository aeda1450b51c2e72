// The debug log file writer (line prefix, pieces of lines) and the system log.
#include "core/log.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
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

bool log_file_active() { return par_len(P_LOGFILE) >= 2; }

namespace {

// The system log connection, opened once by this process and kept; a
// forked child (another pid) opens its own.
pid_t syslog_pid = 0;

void ensure_syslog() {
  const pid_t self = getpid();
  if (syslog_pid == self) return;
  if (syslog_pid != 0) closelog();
  openlog(syslog_ident, LOG_PID | LOG_NDELAY, LOG_DAEMON);
  syslog_pid = self;
}

// The last message and how often it came again since it was written.
struct repeat_state {
  std::string text;
  int level = 0;
  bool copy = false;
  long long first_ms = 0;
  unsigned count = 0;
};
repeat_state last_message;

long long monotonic_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// The copy of a system-log line that finds no LOGFILE while lines are held.
void keep_early_line(const char* text) {
  if (early.lines.size() >= EARLY_LOG_LINES_MAX) {
    early.dropped++;
    return;
  }
  try {
    early.lines.push_back(std::string("syslog: ") + text + "\n");
  } catch (const std::bad_alloc&) {
    early.dropped++;
  }
}

// One message to the system log and, with `copy`, into the log file (held
// for it while lines are held and the file is not known yet).
void emit(int level, bool copy, const char* text) {
  ensure_syslog();
  syslog(level, "%s", text);
  if (!copy || !log_ready) return;
  if (early.holding && early.holder == getpid() && !logfile_known())
    keep_early_line(text);
  else
    ddprintf("syslog: %s\n", text);
}

// Writes the count of the last message's repeats, if any.
void flush_repeats() {
  if (last_message.count == 0) return;
  char tail[48];
  std::snprintf(tail, sizeof tail, " (repeated %u times)", last_message.count);
  last_message.count = 0;
  try {
    emit(last_message.level, last_message.copy, (last_message.text + tail).c_str());
  } catch (const std::bad_alloc&) {
  }
}

// Formats a text whose conversions are all plain "%s" (most messages about
// peers, names and addresses) as vsnprintf would, without its engine; false
// at the first other conversion (the caller's arguments are a copy, so that
// vsnprintf can take the text from the start).
bool format_plain_strings(char* out, size_t cap, const char* fmt, va_list ap) {
  size_t at = 0;
  const auto put = [&](const char* text, size_t n) {
    const size_t k = std::min(n, cap - 1 - at);
    std::memcpy(out + at, text, k);
    at += k;
  };
  for (const char* f = fmt;;) {
    const char* pct = std::strchr(f, '%');
    if (!pct) {
      put(f, std::strlen(f));
      break;
    }
    put(f, static_cast<size_t>(pct - f));
    if (pct[1] == '%') {
      put("%", 1);
    } else if (pct[1] == 's') {
      const char* text = va_arg(ap, const char*);
      if (!text) text = "(null)";
      put(text, std::strlen(text));
    } else {
      return false;
    }
    f = pct + 2;
  }
  out[at] = 0;
  return true;
}

void vwrite_syslog(int level, bool copy, const char* fmt, va_list ap) {
  char buf[LOG_MESSAGE_MAX];
  va_list aq;
  va_copy(aq, ap);
  const bool plain = format_plain_strings(buf, sizeof buf, fmt, aq);
  va_end(aq);
  const int n = plain ? 0 : std::vsnprintf(buf, sizeof buf, fmt, ap);
  if (n < 0) return;
  const long long now = monotonic_ms();
  if (last_message.level == level && last_message.copy == copy && now - last_message.first_ms < LOG_REPEAT_MS &&
      last_message.text == buf) {
    last_message.count++;
    return;
  }
  flush_repeats();
  try {
    last_message.text = buf;
  } catch (const std::bad_alloc&) {
    last_message.text.clear();
  }
  last_message.level = level;
  last_message.copy = copy;
  last_message.first_ms = now;
  emit(level, copy, buf);
}

}  // namespace

void flush_repeated_log(bool now) {
  if (last_message.count > 0 && (now || monotonic_ms() - last_message.first_ms >= LOG_REPEAT_MS)) {
    flush_repeats();
    last_message.text.clear();
  }
}

void forget_syslog() {
  if (syslog_pid != 0) closelog();
  syslog_pid = 0;
}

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
