/*
 * Puts page text on a socket, with page_send as the one place where bytes go out. Heads, printf
 * texts and numbered blocks are first built as complete strings and then handed to it. Block texts
 * come from outside the code, so their conversions are compared with a signature of the argument
 * kinds before any formatting; a mismatch is logged and nothing is sent.
 */
#include "webpages/page_output.h"

#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/strutil.h"
#include "core/textblocks.h"

void prepare_page_output(int sock) {
  timeval tv{PAGE_SEND_TIMEOUT, 0};
  (void)setsockopt(sock, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// Returns no result, so callers cannot tell a complete send from one given up. An empty text sends
// nothing.
void page_send(int sock, std::string_view text) {
  size_t done = 0;
  while (done < text.size()) {
    // send may take only part of the text, so done marks where the next attempt starts.
    // MSG_NOSIGNAL turns a vanished peer into an error return instead of a SIGPIPE, which by
    // default ends the process.
    ssize_t n = send(sock, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // A peer that took nothing for the send time-out, or is gone: every
    // further write on the connection fails at once from here on.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) shutdown(sock, SHUT_WR);
    return;
  }
}

void page_printf(int sock, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string text = vformat_text(fmt, ap);
  va_end(ap);
  page_send(sock, text);
}

void send_http_header(int sock, int status) {
  std::string head = "HTTP/1.1 ";
  switch (status) {
    case 401:
      head += "401 Unauthorized\r\nServer: QovD\r\nWWW-Authenticate: Basic realm=\"Qov-Daemon\"\r\nAccept-Ranges: bytes\r\n";
      break;
    case 400:
      head += "400 Bad Request\r\n";
      break;
    case 404:
      head += "404 Not Found\r\n";
      break;
    case 200:
      head += "200 OK\r\nContent-Type: text/html\r\n";
      break;
    default:
      break;
  }
  head += "Connection: Close\r\n\r\n";
  page_send(sock, head);
}

void write_page_header(int sock) { send_http_header(sock, 200); }

// Works in a single pass, so the '&' of an entity just added is not escaped again: "a<b" becomes
// "a&lt;b". Text that is already escaped would be escaped twice.
std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// The core's check of formats from files (positional values allowed).
bool block_format_matches(const std::string& format, const char* signature) {
  return printf_kinds_match(format.c_str(), signature);
}

std::optional<std::string> vformat_block(int n, const std::string& text, const char* signature, va_list ap) {
  // This check has to come before ap is used: a conversion that does not match its argument's type
  // is undefined behaviour in printf formatting.
  if (!block_format_matches(text, signature)) {
    write_syslog(3, "text block %d does not take the page's values (%s)", n, signature);
    return std::nullopt;
  }
  return vformat_text(text.c_str(), ap);
}

std::optional<std::string> format_block(int n, const char* signature, ...) {
  std::optional<std::string> text = get_text(n);
  if (!text) return std::nullopt;
  va_list ap;
  va_start(ap, signature);
  std::optional<std::string> out = vformat_block(n, *text, signature, ap);
  va_end(ap);
  return out;
}

// Reached through print_block, which derives the signature from the argument types, so signature
// and values agree there; a direct caller has to keep them in step itself.
void page_detail::send_block(int sock, int n, const char* signature, ...) {
  std::optional<std::string> text = get_text(n);
  if (!text) return;
  va_list ap;
  va_start(ap, signature);
  std::optional<std::string> out = vformat_block(n, *text, signature, ap);
  va_end(ap);
  if (out) page_send(sock, *out);
}

void print_block_text(int sock, int n, const std::string& text) {
  // The empty signature means that no values are passed, so a text with any value conversion is
  // turned away.
  if (!block_format_matches(text, "")) {
    write_syslog(3, "text block %d does not take the page's values (%s)", n, "");
    return;
  }
  // A plain block: "%%" stands for one percent sign.
  std::string out;
  for (size_t i = 0; i < text.size(); i++) {
    out += text[i];
    // Skips the second sign of a pair, so "100%%" is sent as "100%".
    if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == '%') i++;
  }
  page_send(sock, out);
}
