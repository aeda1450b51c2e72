/*
 * Turns what a callback writes to a socket into text fit for a page. The callback runs to its end
 * against one half of a socket pair, then the other half is drained into a string. That string is
 * escaped except for a short list of tags and entities, and secrets are overwritten last. No state
 * is kept between calls.
 */
#include "webpages/page_capture.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstring>

#include "webpages/page_output.h"

std::string capture_output(const std::function<void(int sock)>& writer) {
  std::string out;
  int sv[2];
  // On failure the result is empty and the writer is never called.
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return out;
  // Reading starts only after the writer has returned, so its whole output has to fit in the
  // socket buffers; 4 << 20 asks for 4 MiB, which the kernel may cap.
  const int size = 4 << 20;
  (void)setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
  (void)setsockopt(sv[1], SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  fcntl(sv[0], F_SETFL, fcntl(sv[0], F_GETFL) | O_NONBLOCK);
  writer(sv[0]);
  // With the writing end closed, recv returns 0 once the buffered bytes are drained; left open,
  // the loop below would wait forever.
  close(sv[0]);
  char buf[16384];
  for (ssize_t n; (n = recv(sv[1], buf, sizeof buf, 0)) > 0;) out.append(buf, static_cast<size_t>(n));
  close(sv[1]);
  return out;
}

namespace {

// Only s is lowered, so word must be in lower case; at must not exceed s.size(), or the
// subtraction wraps.
bool starts_nocase(const std::string& s, size_t at, const char* word) {
  const size_t n = std::strlen(word);
  if (s.size() - at < n) return false;
  for (size_t i = 0; i < n; i++)
    if (std::tolower(static_cast<unsigned char>(s[at + i])) != word[i]) return false;
  return true;
}

// The length of an allowed tag at `at` ('<' there), 0 when it is none.
size_t allowed_tag(const std::string& s, size_t at) {
  static const char* const plain[] = {"<b>", "</b>", "<i>", "</i>", "</span>", "</font>", "</a>"};
  for (const char* t : plain)
    if (starts_nocase(s, at, t)) return std::strlen(t);
  // A link into the front end's file view: <a href='?sid=<!SID!>&file=/path'>.
  static const char link[] = "<a href='?sid=<!SID!>&";
  if (s.compare(at, sizeof link - 1, link) == 0) {
    size_t i = at + sizeof link - 1;
    while (i < s.size() && (std::isalnum(static_cast<unsigned char>(s[i])) || std::strchr("/._=&%-", s[i]))) i++;
    if (s.compare(i, 2, "'>") == 0) return i + 2 - at;
    return 0;
  }
  // <span style='...'> and <font color='...'>: a quoted value of plain characters.
  for (const char* t : {"<span style=", "<font color=", "<span title="}) {
    if (!starts_nocase(s, at, t)) continue;
    size_t i = at + std::strlen(t);
    if (i >= s.size() || (s[i] != '\'' && s[i] != '"')) return 0;
    // The value must end with the quote that opened it, directly followed by '>', so no second
    // attribute gets through. For "<font color='#ff0000'>" at 0, i stops at 20 on the closing
    // quote and the result is 22.
    const char q = s[i++];
    while (i < s.size() && s[i] != q) {
      const unsigned char c = static_cast<unsigned char>(s[i]);
      if (!std::isalnum(c) && !std::strchr("#:;,.%- ", c)) return 0;
      i++;
    }
    if (i + 1 >= s.size() || s[i + 1] != '>') return 0;
    return i + 2 - at;
  }
  return 0;
}

// The length of an entity at `at` ('&' there), 0 when it is none.
size_t entity(const std::string& s, size_t at) {
  size_t i = at + 1;
  if (i < s.size() && s[i] == '#') {
    i++;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) i++;
  } else {
    while (i < s.size() && std::isalpha(static_cast<unsigned char>(s[i]))) i++;
  }
  // For "&lt;" at 0, i stops at 3 on the ';' and the result is 4.
  return i > at + 1 && i < s.size() && s[i] == ';' && i - at <= 10 ? i + 1 - at : 0;
}

}  // namespace

std::string page_markup(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); i++) {
    const char c = text[i];
    const size_t keep = c == '<' ? allowed_tag(text, i) : c == '&' ? entity(text, i) : 0;
    if (keep) {
      out.append(text, i, keep);
      // The loop's own i++ takes the last step past the kept piece.
      i += keep - 1;
    } else if (c == '<' || c == '>' || c == '&' || c == '"' || c == '\'') {
      out += html_escape(std::string_view(&text[i], 1));
    } else {
      out += c;
    }
  }
  return out;
}

std::string mask_secrets(const std::string& text) {
  std::string out = text;
  // Credentials in a URL or a share: "//user:secret@".
  for (size_t at = out.find("//"); at != std::string::npos; at = out.find("//", at + 2)) {
    const size_t start = at + 2;
    // In "//user:secret@host" start is 2, end 13 and colon 6, so the six characters from 7 are
    // replaced.
    const size_t end = out.find_first_of("/@ \t\n", start);
    if (end == std::string::npos || out[end] != '@') continue;
    const size_t colon = out.find(':', start);
    if (colon == std::string::npos || colon > end || colon + 1 == end) continue;
    out.replace(colon + 1, end - colon - 1, "****");
  }
  // Options whose value is a secret.
  static const char* const names[] = {"password=", "passwd=", "pass=", "pw=", "apikey=", "api_key=", "token="};
  for (size_t i = 0; i < out.size(); i++) {
    // A name must not continue a longer word: "compass=3" stays as it is.
    if (i > 0 && std::isalnum(static_cast<unsigned char>(out[i - 1]))) continue;
    for (const char* n : names) {
      if (!starts_nocase(out, i, n)) continue;
      const size_t v = i + std::strlen(n);
      size_t e = v;
      while (e < out.size() && !std::strchr(" \t\n,;&'\"", out[e])) e++;
      if (e > v) out.replace(v, e - v, "****");
      i = v + 3;
      break;
    }
  }
  return out;
}

void send_captured(int sock, const std::function<void(int sock)>& writer) {
  page_send(sock, mask_secrets(page_markup(capture_output(writer))));
}
