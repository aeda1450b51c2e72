// Error and information lines: syslog, standard error and standard output.
#include "lumfade/lumfade.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/time.h>
#include <syslog.h>

// Formats printf-style messages and routes them: errors go to syslog and standard error, while
// information goes to syslog at verbosity 2 or more and otherwise to standard output with a time
// stamp. Both entry points share one formatter and one syslog helper. The lum object defined here
// is the program-wide state, and its verbose field picks the route.
lumfade_state lum;

namespace {

// The text formatted into a buffer of the format's length plus 2000 bytes.
std::string format_line(const char* fmt, va_list ap) {
  std::vector<char> buf(std::strlen(fmt) + 2000);
  vsnprintf(buf.data(), buf.size(), fmt, ap);
  return std::string(buf.data());
}

void to_syslog(int prio, const std::string& text) {
  openlog("lumfade", LOG_PID, LOG_DAEMON);
  // The text goes in as an argument, so a percent sign in it is not read as a conversion.
  syslog(prio, "%s", text.c_str());
  closelog();
}

}  // namespace

void log_error(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string text = format_line(fmt, ap);
  va_end(ap);
  to_syslog(LOG_ERR, text);
  fprintf(stderr, "%s\n", text.c_str());
}

void log_info(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string text = format_line(fmt, ap);
  va_end(ap);
  if (lum.verbose >= 2) {
    to_syslog(LOG_INFO, text);
    return;
  }
  timeval tv;
  gettimeofday(&tv, nullptr);
  tm local;
  localtime_r(&tv.tv_sec, &local);
  char stamp[32];
  strftime(stamp, sizeof stamp, "%H:%M:%S", &local);
  printf("%s.%03ld %s\n", stamp, static_cast<long>(tv.tv_usec / 1000), text.c_str());
}
