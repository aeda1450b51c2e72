/*
 * Formats a message in a 512-byte buffer, or in a string of the exact size when it is longer, and
 * logs it.
 */
#include "webfront/web_syslog.h"

#include <cstdarg>
#include <cstdio>
#include <string>

void use_adm_syslog() { syslog_ident = "qovd-adm"; }

void write_adm_syslog(int level, const char* fmt, ...) {
  if (!fmt) return;
  use_adm_syslog();
  va_list ap;
  va_start(ap, fmt);
  char small[512];
  va_list aq;
  // The first pass uses up its list; the copy keeps ap for the second.
  va_copy(aq, ap);
  int n = std::vsnprintf(small, sizeof small, fmt, aq);
  va_end(aq);
  std::string text;
  if (n >= 0 && static_cast<size_t>(n) >= sizeof small) {
    text.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(text.data(), text.size(), fmt, ap);
    text.pop_back();
  } else {
    text = n >= 0 ? small : "";
  }
  va_end(ap);
  write_syslog(level, "%s", text.c_str());
}
