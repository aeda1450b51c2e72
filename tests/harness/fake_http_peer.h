// A loopback HTTP peer for the gateway families' tests: every connection
// brings one request (head and Content-Length body), which is recorded and
// answered by a handler, then the connection is closed. Stands in for
// network level sensors and heating controllers.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/harness/loopback_listener.h"

namespace qovtest {

struct http_request_seen {
  std::string method, path, head, body;
};

class fake_http_peer {
 public:
  // The whole reply to a request; an empty reply closes without answering.
  using handler_fn = std::function<std::string(const http_request_seen&)>;

  explicit fake_http_peer(handler_fn handler);
  ~fake_http_peer();
  fake_http_peer(const fake_http_peer&) = delete;
  fake_http_peer& operator=(const fake_http_peer&) = delete;

  bool ok() const { return listener_.ok(); }
  uint16_t port() const { return listener_.port(); }
  std::vector<http_request_seen> requests() const;
  // Requests of that method and path so far.
  size_t count(const std::string& method, const std::string& path) const;
  // Keeps every connection open after the answer (a peer that never closes).
  void hold_connections(bool hold) { hold_ = hold; }

  // "HTTP/1.1 200 OK" with Content-Type and Content-Length around the body.
  static std::string reply(const std::string& body, const std::string& type = "text/xml");

 private:
  void serve();
  void handle(int fd);

  handler_fn handler_;
  loopback_listener listener_;
  std::atomic<bool> hold_{false};
  mutable std::mutex mu_;
  std::vector<http_request_seen> requests_;
  std::vector<int> held_;
  std::thread thread_;
};

}  // namespace qovtest
