// The listening side of the loopback stand-ins: a TCP socket on 127.0.0.1
// with a free port, an accept loop for a thread of its own and the pipe
// that ends it.
#pragma once
#include <cstdint>
#include <functional>

namespace qovtest {

class loopback_listener {
 public:
  // Binds and listens; false (nothing open) when that fails.
  bool open();
  // Closes the socket and the pipe.
  ~loopback_listener();
  bool ok() const { return fd_ >= 0; }
  uint16_t port() const { return port_; }
  // Accepts connections and hands each to the handler until stop() is called.
  void serve(const std::function<void(int)>& handle);
  void stop();

 private:
  int fd_ = -1;
  int stop_pipe_[2] = {-1, -1};
  uint16_t port_ = 0;
};

}  // namespace qovtest
