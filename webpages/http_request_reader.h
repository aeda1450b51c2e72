// Reading one HTTP request of a page connection as its bytes arrive: the
// request line, the head lines and, for a POST, the body of Content-Length
// bytes. Nothing here waits or touches a socket; the connection feeds what
// it read and looks at the state.
#pragma once
#include <cstddef>
#include <optional>
#include <string>

// Limits of a request.
inline constexpr size_t HTTP_LINE_KEPT = 1023;        // characters of a line that are used
inline constexpr size_t HTTP_LINE_LIMIT = 8192;       // longer lines end the request
inline constexpr int HTTP_HEAD_LINES = 64;            // head lines at most
inline constexpr long HTTP_BODY_LIMIT = 1000000;      // body bytes at most
inline constexpr int HTTP_REQUEST_TIMEOUT_MS = 5000;  // whole request, from its first byte

enum http_method { HTTP_NONE = 0, HTTP_GET = 1, HTTP_POST = 2 };

// What the reader made of the bytes so far.
enum class http_read_state {
  reading,   // more is needed
  complete,  // the request is whole (head, and the body of a POST)
  refused,   // no request to answer: the connection is closed without an answer
};

struct http_request {
  http_method method = HTTP_NONE;
  std::optional<std::string> url;   // between the first and the second blank
  std::optional<std::string> host;  // the last "Host: " line
  long length = 0;                  // Content-Length of a POST
  std::string body;                 // exactly `length` bytes once complete
  // The URL up to its first '?'.
  std::string path() const;
};

class http_request_reader {
 public:
  // Takes the next bytes of the connection.
  http_read_state feed(const char* data, size_t n);
  // The peer closed its side (or the time ran out): what arrived is all.
  http_read_state finish();

  http_read_state state() const { return state_; }
  // True once the head is whole (the body may still be read).
  bool head_complete() const { return stage_ == stage::body || stage_ == stage::done; }
  // Body bytes received, and whether a POST body ended short or over-long:
  // the cases the page server reports with the announced and the read length.
  size_t body_received() const { return body_received_; }
  bool body_short() const { return body_short_; }
  bool body_overlong() const { return body_received_ > static_cast<size_t>(request_.length); }
  // Why the request was refused (for the log), empty otherwise.
  const std::string& refusal() const { return refusal_; }

  const http_request& request() const { return request_; }
  http_request& request() { return request_; }
  // The request line as it was read (cut to HTTP_LINE_KEPT characters).
  const std::string& request_line() const { return request_line_; }

  // After the head: whether the body is wanted (a POST whose answer needs it).
  // Without it the request is complete as soon as the head is.
  void set_body_wanted(bool wanted) { body_wanted_ = wanted; }

 private:
  enum class stage { request_line, head, body, done };
  http_read_state take_line(std::string& line);
  http_read_state end_of_head();
  http_read_state take_body(const char* data, size_t n);
  http_read_state refuse(const char* why);

  stage stage_ = stage::request_line;
  http_read_state state_ = http_read_state::reading;
  http_request request_;
  std::string line_;  // the line being collected (at most HTTP_LINE_LIMIT bytes)
  std::string request_line_;
  int head_lines_ = 0;
  bool body_wanted_ = true;
  size_t body_received_ = 0;
  bool body_short_ = false;
  std::string refusal_;
};

// Decodes form text in place over `length` bytes ('+' as a blank, "%HH" as
// a byte) and ends it with a zero where the decoded text ends; nothing for
// a null buffer. The buffer holds at least length + 1 bytes (1 for a
// length below 1).
void translate_post_buffer(char* buffer, int length);
