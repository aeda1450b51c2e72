// Provisional logging until the log module lands: syslog only.
#include "core/log.h"

#include <syslog.h>

#include <cstdio>

void write_syslog(int level, const char* fmt, ...) {
  if (!fmt) return;
  va_list ap;
  va_start(ap, fmt);
  openlog("qovd", LOG_PID, LOG_DAEMON);
  vsyslog(level, fmt, ap);
  closelog();
  va_end(ap);
}
void write_syslog_only(int level, const char* fmt, ...) {
  if (!fmt) return;
  va_list ap;
  va_start(ap, fmt);
  openlog("qovd", LOG_PID, LOG_DAEMON);
  vsyslog(level, fmt, ap);
  closelog();
  va_end(ap);
}
void ddprintf(const char*, ...) {}
void vddprintf(const char*, va_list) {}
void init_log_buffer(uint32_t) {}
int append_log_buffer(const char*, ...) { return 0; }
void dump_log_buffer_ts(int, uint32_t, const char*) {}
void write_buffer2file(char, int, const unsigned char*, int) {}
void dump_data(const unsigned char*, int) {}
