// A stand-in for the daemon's page server on loopback, as the web front end
// sees it: every connection brings one request, recorded with its exact
// bytes (the head, a Content-Length body and whatever else follows it within
// a short quiet time), and is answered with the configured pieces, each sent
// after its own pause, then closed. It can also read and never answer.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/harness/loopback_listener.h"

namespace qovtest {

class fake_page_server {
 public:
  struct piece {
    std::string bytes;
    int pause_ms = 0;  // before these bytes are sent
  };
  fake_page_server();
  ~fake_page_server();
  fake_page_server(const fake_page_server&) = delete;
  fake_page_server& operator=(const fake_page_server&) = delete;

  bool ok() const { return listener_.ok(); }
  uint16_t port() const { return listener_.port(); }
  // The answer to every request, in pieces.
  void set_answer(std::vector<piece> pieces);
  // A whole page: status line, headers and the body.
  void set_page(const std::string& body);
  // Reads requests and never answers (the connection stays open until the
  // peer goes or the server ends).
  void set_silent(bool silent) { silent_ = silent; }
  // The raw requests received so far.
  std::vector<std::string> requests() const;
  // Waits until n requests came.
  bool wait_requests(size_t n, int timeout_ms) const;

  // "HTTP/1.1 200 OK" and the daemon's page headers around the body.
  static std::string page(const std::string& body);

 private:
  void serve();
  void handle(int fd);

  loopback_listener listener_;
  std::atomic<bool> silent_{false};
  mutable std::mutex mu_;
  std::vector<piece> answer_;
  std::vector<std::string> requests_;
  std::vector<int> held_;
  std::thread thread_;
};

}  // namespace qovtest
