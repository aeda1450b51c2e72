/*
 * Turns bytes that arrive in pieces of any size into one request, moving through the stages
 * request line, head, body and done. feed collects a line in line_ across calls and hands it to
 * take_line, which fills request_; the empty line leads to end_of_head, which either completes the
 * request or sends the remaining bytes to take_body. Once the state has left reading, feed ignores
 * further bytes. finish has to be called when no more will come, as only it ends a request that
 * stopped halfway.
 */
#include "webpages/http_request_reader.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "core/strutil.h"

std::string http_request::path() const {
  if (!url) return std::string();
  const size_t q = url->find('?');
  return q == std::string::npos ? *url : url->substr(0, q);
}

// The stage becomes done here as well, so head_complete() is also true after a refusal; state()
// tells the two apart.
http_read_state http_request_reader::refuse(const char* why) {
  refusal_ = why;
  stage_ = stage::done;
  return state_ = http_read_state::refused;
}

http_read_state http_request_reader::feed(const char* data, size_t n) {
  size_t i = 0;
  while (i < n && state_ == http_read_state::reading) {
    if (stage_ == stage::body) return take_body(data + i, n - i);
    const char* nl = static_cast<const char*>(std::memchr(data + i, '\n', n - i));
    const size_t end = nl ? static_cast<size_t>(nl - data) : n;
    // Carriage returns are dropped wherever they stand, so lines ending in LF alone work too.
    for (size_t k = i; k < end; k++)
      if (data[k] != '\r') line_ += data[k];
    // Tested after each piece, not only at a line's end, so a line that never ends cannot grow
    // line_ without bound.
    if (line_.size() > HTTP_LINE_LIMIT) return refuse("line too long");
    i = nl ? end + 1 : n;
    if (nl) {
      std::string line;
      // The swap leaves line_ empty for the next line.
      line.swap(line_);
      if (line.size() > HTTP_LINE_KEPT) line.resize(HTTP_LINE_KEPT);
      take_line(line);
    }
  }
  return state_;
}

http_read_state http_request_reader::take_line(std::string& line) {
  if (stage_ == stage::request_line) {
    if (line.empty()) return refuse("no request line");
    request_line_ = line;
    std::string upper = line;
    upcase(upper.data());
    if (upper.find("POST") != std::string::npos)
      request_.method = HTTP_POST;
    else if (upper.find("GET") != std::string::npos)
      request_.method = HTTP_GET;
    else
      return refuse("no method");
    const size_t b1 = line.find(' ');
    const size_t b2 = b1 == std::string::npos ? b1 : line.find(' ', b1 + 1);
    // "GET /a?m=30 HTTP/1.1" has blanks at 3 and 11, so 7 characters from 4 on are the URL.
    // Without a second blank the URL stays unset and path() is empty.
    if (b2 != std::string::npos) request_.url = line.substr(b1 + 1, b2 - b1 - 1);
    stage_ = stage::head;
    return state_;
  }
  // A head line; the empty line ends the head.
  if (line.empty()) return end_of_head();
  if (++head_lines_ > HTTP_HEAD_LINES) return refuse("too many head lines");
  if (line.find("Host: ") != std::string::npos) request_.host = line.substr(6);
  // The name with its colon and blank takes 16 characters. A value that is no number gives 0,
  // which end_of_head treats as no body.
  if (request_.method == HTTP_POST && line.find("Content-Length: ") != std::string::npos)
    request_.length = line.size() > 16 ? std::strtol(line.c_str() + 16, nullptr, 10) : 0;
  return state_;
}

http_read_state http_request_reader::end_of_head() {
  // body_wanted_ is read at this moment, so set_body_wanted has an effect only when called before
  // the empty line is fed.
  if (request_.method != HTTP_POST || request_.length <= 0 || !body_wanted_) {
    stage_ = stage::done;
    return state_ = http_read_state::complete;
  }
  stage_ = stage::body;
  if (request_.length > HTTP_BODY_LIMIT) return refuse("body too long");
  return state_;
}

http_read_state http_request_reader::take_body(const char* data, size_t n) {
  // The body stage goes on only with a length from 1 to HTTP_BODY_LIMIT, so the cast loses
  // nothing.
  const size_t want = static_cast<size_t>(request_.length);
  body_received_ += n;
  // Bytes past the announced length are counted, not kept.
  if (request_.body.size() < want) request_.body.append(data, std::min(n, want - request_.body.size()));
  // With 10 bytes announced and 14 fed, body holds 10, body_received_ is 14 and the request is
  // complete but over-long.
  if (body_received_ >= want) {
    stage_ = stage::done;
    state_ = http_read_state::complete;
  }
  return state_;
}

http_read_state http_request_reader::finish() {
  if (state_ != http_read_state::reading) return state_;
  if (stage_ == stage::body) {
    body_short_ = true;
    return refuse("short body");
  }
  return refuse("end of stream");
}

// Decoded text is never longer than its source, so out cannot overtake i and no unread character
// is overwritten.
void translate_post_buffer(char* buffer, int length) {
  if (!buffer) return;
  int out = 0;
  for (int i = 0; i < length;) {
    const char c = buffer[i];
    if (c == '+') {
      buffer[out++] = ' ';
      i++;
    } else if (c == '%') {
      // Both digits must lie within length. "%%41" drops the first percent sign and gives "A"; a
      // trailing "%4" leaves "4".
      if (i + 2 < length && buffer[i + 1] != '%') {
        buffer[out++] = static_cast<char>(16 * hex2nibble(static_cast<unsigned char>(buffer[i + 1])) +
                                          hex2nibble(static_cast<unsigned char>(buffer[i + 2])));
        i += 3;
      } else {
        i++;  // dropped; decoding goes on at the next character
      }
    } else {
      buffer[out++] = c;
      i++;
    }
  }
  buffer[out] = 0;
}
