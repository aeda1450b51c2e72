// Linked into every fuzz target: the system log calls of the code under
// test format their text (so that a bad argument still shows) and send
// nothing, as a target runs millions of inputs that may each log a line.
#include <syslog.h>

#include <cstdarg>
#include <cstdio>

extern "C" {
void openlog(const char*, int, int) {}
void closelog() {}
void vsyslog(int, const char* fmt, va_list ap) {
  char text[1024];
  std::vsnprintf(text, sizeof text, fmt, ap);
}
void syslog(int priority, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vsyslog(priority, fmt, ap);
  va_end(ap);
}
}
