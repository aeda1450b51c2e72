/*
 * Writes the response through one stdio stream, web.out, and marks web.answered once something was
 * handed to it. Header sets and headings go through the same basic writers, so the mark needs no
 * care elsewhere. Bytes can wait in the stream until out_flush.
 */
#include "webfront/web_output.h"

#include <poll.h>

#include <cstdarg>
#include <cstdio>

#include "webfront/web_state.h"

void out_write(const void* bytes, size_t n) {
  if (n) std::fwrite(bytes, 1, n, web.out);
  web.answered = true;
}

void out_text(std::string_view text) { out_write(text.data(), text.size()); }

void out_printf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(web.out, fmt, ap);
  va_end(ap);
  web.answered = true;
}

void out_flush() { std::fflush(web.out); }

bool output_gone() {
  static unsigned calls = 0;
  static bool gone = false;
  // Calls 1 to 63 answer false without a system call and the 64th looks; once the reader is gone,
  // the answer stays true.
  if (gone || ++calls % 64 != 0) return gone;
  // No events are asked for, since poll reports errors and hang-ups regardless; the timeout of 0
  // keeps it from waiting.
  pollfd p{fileno(web.out), 0, 0};
  gone = poll(&p, 1, 0) == 1 && (p.revents & (POLLERR | POLLHUP | POLLNVAL));
  return gone;
}

namespace {

struct header_set {
  // The six places include the closing nullptr, which write_header_set needs to stop, so a set
  // holds at most five lines.
  const char* lines[6];  // none-terminated; "" stands for the content type line
};

// Indexed by header_set_id.
const header_set header_sets[] = {
    {{"HTTP/1.1 200 OK", "Server: QovD", "", nullptr}},
    {{"HTTP/1.1 200 OK", "Content-Type: text/html", "Server: QovD", "Connection: Close", nullptr}},
    {{"HTTP/1.1 400 Bad Request", "Connection: Close", nullptr}},
    {{"HTTP/1.1 401 Unauthorized", "Server: QovD", "WWW-Authenticate: Basic realm=\"Qov-Daemon\"",
      "Accept-Ranges: bytes", "Connection: Close", nullptr}},
    {{"HTTP/1.1 404 Not Found", "Server: QovD", "", nullptr}},
    {{"HTTP/1.1 500 Internal Server Error", "Server: QovD", "Content-Type: text/html", "Connection: Close",
      nullptr}},
    {{"HTTP/1.1 403 Forbidden", "Server: QovD", "Content-Type: text/html", "Connection: Close", nullptr}},
};

}  // namespace

void write_header_set(header_set_id id, const char* content_type, bool utf8) {
  for (const char* const* l = header_sets[id].lines; *l; l++) {
    if (**l)
      out_printf("%s\r\n", *l);
    else if (content_type)
      out_printf("Content-Type: %s\r\n", content_type);
    else
      out_text(utf8 ? "Content-Type: text/html; charset=utf-8\r\n" : "Content-Type: text/html\r\n");
  }
  // This ends the header, so the body of HS_500 may only follow it.
  out_text("\r\n");
  if (id == HS_500) out_text("<h1>Permission denied!</h1>\r\n");
}

void write_h1(const char* text) { out_printf("<h1>%s</h1>\r\n", text); }
