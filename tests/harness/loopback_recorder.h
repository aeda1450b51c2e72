// A loopback listener on a thread of its own that keeps what every
// connection brought: the read function takes what it wants of each
// accepted connection, the bytes are kept, then the reply (if any) is
// written and the connection closed, or held open until the recorder ends.
// Without a reply the connection is closed before its bytes are kept, so a
// kept message means the connection has ended. The stand-in peers of the
// tests that want the raw bytes build on it; the accept loop is the
// loopback listener's.
#pragma once
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "tests/harness/binrpc_wire.h"
#include "tests/harness/loopback_listener.h"

namespace qovtest {

class LoopbackRecorder {
 public:
  // The bytes to keep of one connection.
  using Read = std::function<Bytes(int fd)>;

  explicit LoopbackRecorder(Read read, std::optional<Bytes> reply = std::nullopt, bool hold = false);
  ~LoopbackRecorder();
  LoopbackRecorder(const LoopbackRecorder&) = delete;
  LoopbackRecorder& operator=(const LoopbackRecorder&) = delete;

  uint16_t port() const { return listener_.port(); }
  // Waits until count connections were served; false at the time-out.
  bool wait(size_t count, int timeout_ms = 3000);
  // What each connection brought, in order.
  std::vector<Bytes> messages();

 private:
  void take(int fd);

  Read read_;
  std::optional<Bytes> reply_;
  bool hold_;
  loopback_listener listener_;
  std::thread thread_;
  std::mutex mu_;
  std::vector<Bytes> got_;
  std::vector<int> held_;
};

// Everything a connection sends until it closes or stalls for 2 s.
Bytes read_until_quiet(int fd);

// A loopback port on which nobody listens.
uint16_t dead_loopback_port();

}  // namespace qovtest
