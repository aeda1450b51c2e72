// Blocking loopback TCP client for BIN-RPC tests, with deadlines so that a
// test never hangs on a silent peer; plus the small socket helpers that the
// stand-in peers share.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tests/harness/binrpc_wire.h"

namespace qovtest {

class RawRpcClient {
 public:
  RawRpcClient() = default;
  ~RawRpcClient() { close(); }
  RawRpcClient(const RawRpcClient&) = delete;
  RawRpcClient& operator=(const RawRpcClient&) = delete;

  // Connects to 127.0.0.1:port (or host given as dotted IPv4) within timeout_ms.
  bool connect(uint16_t port, int timeout_ms = 2000, const std::string& host = "127.0.0.1");
  // Writes all bytes (no SIGPIPE); false when the peer is gone.
  bool send(std::string_view bytes);
  // Reads exactly one BIN-RPC message: 8 header bytes, then the body length
  // they declare. nullopt on time-out, close, or a header that is not "Bin"
  // (what was read is then in received()).
  std::optional<Bytes> read_message(int timeout_ms = 2000);
  // Reads everything until the peer closes or the deadline passes.
  Bytes read_until_close(int timeout_ms = 2000);
  // send + read_message + decode_message.
  std::optional<Message> call(std::string_view request, int timeout_ms = 2000);
  // Half-closes the sending side, so that the peer sees the end of the stream.
  void shutdown_send();
  void close();

  bool is_open() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  const std::string& error() const { return error_; }  // why the last call failed
  const Bytes& received() const { return received_; }  // bytes of the last read

 private:
  int fd_ = -1;
  std::string error_;
  Bytes received_;
};

// One request on a fresh connection, its one answer decoded; nullopt on failure.
std::optional<Message> rpc_exchange(uint16_t port, std::string_view request, int timeout_ms = 2000,
                                    std::string* error = nullptr);

// A listening TCP socket on 127.0.0.1; port 0 picks a free port, the bound
// port is written back. Returns the descriptor, or -1.
int listen_loopback(uint16_t& port);

// Reads until want bytes are in buf, the peer closes, or the deadline (a
// steady-clock time in ms from now_ms()) passes. True when complete.
bool read_exact(int fd, Bytes& buf, size_t want, long long deadline_ms);
// Writes all of bytes without raising SIGPIPE; false on failure.
bool write_all(int fd, std::string_view bytes);
long long now_ms();

}  // namespace qovtest
