// Fuzzes the RPC server's request reader and processor.
//
// The first byte chooses the path: even, the rest is one message handed to
// process_bin_request (its type from byte 3), answered on a socket pair or,
// for bit 1, without a socket like a replayed buffer; odd, the rest is what
// a peer sends on a connection, read by process_rpc_request (bit 1: the peer
// then closes its side), and whatever is still incomplete is ended by the
// read deadline.
//
// The run is kept on this host: files go below a temporary system root, the
// controller is 127.0.0.1, and the receivers an "init" registered are
// dropped after every input, so that no later input sends events to a host
// a fuzzed url named.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <vector>

#include "core/config.h"
#include "core/daemon.h"
#include "core/tcp_handlers.h"
#include "registry/binrpc.h"
#include "registry/rpc_methods.h"
#include "registry/rpc_receivers.h"
#include "registry/rpc_server.h"

namespace {

constexpr size_t READ_PATH_LIMIT = 60000;  // stays within a socket pair's buffer

// An input may hold several messages: whatever one registered is gone
// before the next is read.
void forget_receivers() {
  init_list.clear();
  rpc_ccuinit_identifier.reset();
}

void drain(int fd) {
  char buf[4096];
  while (recv(fd, buf, sizeof buf, MSG_DONTWAIT) > 0) {
  }
}

void set_nonblocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

void process_path(const uint8_t* data, size_t size, bool no_socket) {
  if (size < RPC_HEADER_LEN || size > RPC_HEADER_LEN + RPC_BODY_CAP) return;
  // An exact-size copy, so that any read past the message is caught.
  std::vector<unsigned char> msg(data, data + size);
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return;
  // Answers that do not fit are dropped, as for a peer that stopped reading.
  set_nonblocking(sv[0]);
  process_bin_request(msg[3], msg.data(), static_cast<uint32_t>(size - RPC_HEADER_LEN), no_socket ? nullptr : "127.0.0.1",
                      no_socket ? -1 : sv[0]);
  drain(sv[1]);
  close(sv[0]);
  close(sv[1]);
}

void read_path(const uint8_t* data, size_t size, bool close_after) {
  if (size > READ_PATH_LIMIT) return;
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return;
  set_nonblocking(sv[0]);
  set_nonblocking(sv[1]);
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  rpc_fds.clear();
  if (!keep_rpc_connection(sv[0], peer, time(nullptr))) {
    close(sv[1]);
    return;
  }
  if (size) (void)!write(sv[1], data, size);
  if (close_after) shutdown(sv[1], SHUT_WR);
  // As the loop does: serve the connection while it has something to read.
  for (int round = 0; round < 64 && rpc_connections_in_use() > 0; round++) {
    const int rc = process_rpc_request(sv[0], peer);
    forget_receivers();
    drain(sv[1]);
    if (rc < 0) {
      drop_rpc_connection(rpc_fds.front());
      break;
    }
    char probe;
    if (recv(sv[0], &probe, 1, MSG_PEEK | MSG_DONTWAIT) <= 0 && !close_after) break;
  }
  expire_rpc_reads_at(rpc_clock_ms() + 10 * RPC_MESSAGE_TIMEOUT_MS);
  drain(sv[1]);
  for (auto& c : rpc_fds) drop_rpc_connection(c);
  rpc_fds.clear();
  close(sv[1]);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Static: the exit handler below removes it again.
  static const std::string root = [] {
    char dir[] = "/dev/shm/qovd-fuzz-rpc-XXXXXX";
    return std::string(mkdtemp(dir) ? dir : "/dev/shm/qovd-fuzz-rpc");
  }();
  setenv("QOVD_SYSROOT", root.c_str(), 1);
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  });
  set_param(P_HM_HOST, "127.0.0.1", 0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  forget_receivers();
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  if (mode & 1)
    read_path(data + 1, size - 1, (mode & 2) != 0);
  else
    process_path(data + 1, size - 1, (mode & 2) != 0);
  forget_receivers();
  return 0;
}
