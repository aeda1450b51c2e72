// The device-value log: building and writing its lines, keeping its size.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/config.h"
#include "core/log.h"
#include "core/logmove.h"
#include "core/logmove_files.h"

namespace {

// A configured format: leading blanks and control characters dropped,
// enclosing single quotes removed, at most max characters.
std::string format_setting(const char* value, size_t max) {
  std::string s = value ? value : "";
  size_t i = 0;
  while (i < s.size() && static_cast<signed char>(s[i]) <= 32) ++i;
  s.erase(0, i);
  // The quotes go after the blanks, so a quoted value can keep a leading blank of its own: two
  // blanks and then ' %s' in quotes give " %s". The limit below counts what is left.
  if (s.size() >= 2 && s.front() == '\'' && s.back() == '\'') s = s.substr(1, s.size() - 2);
  if (s.size() > max) s.resize(max);
  return s;
}

std::string time_stamp(const std::string& fmt) {
  char buf[30];
  if (fmt.empty()) {
    std::snprintf(buf, sizeof buf, "%ld", static_cast<long>(time(nullptr)));
    return buf;
  }
  struct tm tm = logmove_files::local_now();
  size_t n = strftime(buf, sizeof buf, fmt.c_str(), &tm);
  // strftime gives 0 when the text does not fit into buf with its terminator; buf is then
  // undefined, so n sets the length and the stamp comes out empty.
  return std::string(buf, n);
}

std::string replace_tab_escapes(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == 't') {
      out += '\t';
      ++i;
    } else {
      out += s[i];
    }
  }
  return out;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
// The line from a checked user format (text, floating value, text).
std::string format_data_line(const std::string& fmt, const char* name, double value, const char* alias) {
  // The first call only measures. The buffer gets one byte more for the terminator, which the
  // resize drops again, so a long name is not cut.
  int n = std::snprintf(nullptr, 0, fmt.c_str(), name, value, alias);
  if (n < 0) return std::string();
  std::string line(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(line.data(), line.size(), fmt.c_str(), name, value, alias);
  line.resize(static_cast<size_t>(n));
  return line;
}
#pragma GCC diagnostic pop

}  // namespace

// Keeps format_data_line from reading arguments that do not exist or have another type: each
// conversion must match its place in kinds. "%s %.2f %s" passes; "%s %d %s" fails at the second,
// and a '*' width fails because it would take an extra argument.
bool devdataformat_valid(const std::string& f) {
  static const char* const kinds[3] = {"s", "fFeEgGaA", "s"};
  int conversions = 0;
  for (size_t i = 0; i < f.size(); ++i) {
    if (f[i] != '%') continue;
    if (++i >= f.size()) return false;
    if (f[i] == '%') continue;
    while (i < f.size() && std::strchr("-+ #0'", f[i])) ++i;
    while (i < f.size() && f[i] >= '0' && f[i] <= '9') ++i;
    if (i < f.size() && f[i] == '.') {
      ++i;
      while (i < f.size() && f[i] >= '0' && f[i] <= '9') ++i;
    }
    // printf takes "%lf" like "%f", but "%ls" would expect wide characters, so the 'l' is accepted
    // only at the second conversion.
    if (conversions == 1 && i < f.size() && f[i] == 'l') ++i;
    if (i >= f.size() || conversions >= 3 || !std::strchr(kinds[conversions], f[i])) return false;
    ++conversions;
  }
  return conversions == 3;
}

void logit(const char* name, const char* value, const char* alias) {
  if (!name) name = "";
  if (!value) value = "0";
  if (!alias) alias = "";
  std::string stamp = time_stamp(format_setting(par(P_DEVTIMEFORMAT), 29));
  std::string fmt = replace_tab_escapes(format_setting(par(P_DEVDATAFORMAT), 39));
  std::string line;
  if (!fmt.empty() && devdataformat_valid(fmt)) {
    // strtod turns a value that is no number into 0; the default line below writes the value's
    // text unchanged.
    line = format_data_line(fmt, name, std::strtod(value, nullptr), alias);
  } else {
    // A bad format is reported once, until a different bad one turns up, not with every line
    // written.
    if (!fmt.empty()) {
      static std::string reported;
      if (reported != fmt) {
        write_syslog(4, "DEVDATAFORMAT '%s' invalid, default format used", fmt.c_str());
        reported = fmt;
      }
    }
    line = std::string(" ") + name + " " + value + " " + alias;
  }
  write_device_logfile(stamp.c_str(), line.c_str());
}

void write_device_logfile(const char* stamp, const char* line) {
  const char* file = par(P_DEVLOGFILE);
  if (std::strlen(file) < 2) return;
  std::string text = stamp ? stamp : "";
  std::string body = line ? line : "";
  size_t end = body.size();
  while (end > 0 && static_cast<unsigned char>(body[end - 1]) <= ' ') --end;
  text.append(body, 0, end);
  text += '\n';
  int fd = logmove_files::open_file(file, O_WRONLY | O_APPEND | O_CREAT, 0644);
  if (fd < 0) {
    int err = errno;
    write_syslog(3, "fopen(%s) (%d) %s", file, err, strerror(err));
    return;
  }
  if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) write_syslog(3, "write '%s'", file);
  struct stat st {};
  bool have_size = fstat(fd, &st) == 0;
  close(fd);

  long limit = par_num(P_DEVLOGSIZE);
  if (limit <= 0 || par_len(P_DEVLOGEXPORT) >= 2 || !have_size) return;
  // Limits from 1 to 9999 count as 10000. Keep and slack below add up to the limit, so a cut is
  // due only past it: 50000 keeps 45000 with slack 5000, 300000 keeps 290000 with slack 10000.
  if (limit < 10000) limit = 10000;
  if (par_len(P_DEVLOGMOVE) >= 2) {
    if (st.st_size > limit) devlogfilemove(1);
  } else if (limit > 200019) {
    reduce_filesize(file, static_cast<uint32_t>(limit - 10000), 10000);
  } else {
    reduce_filesize(file, static_cast<uint32_t>(limit - limit / 10), static_cast<uint32_t>(limit / 10));
  }
}
