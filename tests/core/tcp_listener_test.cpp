// The HTTP and RPC listeners and the loop's accept paths, on real loopback
// sockets.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <string>
#include <thread>

#include "core/config.h"
#include "daemon/daemon.h"
#include "daemon/main_loop.h"
#include "core/tcp_handlers.h"
#include "tests/harness/daemon_harness.h"

namespace {

using qovtest::free_port;

// The listeners, the connection list and the watched set are globals of the daemon. Each test
// starts with them empty, and TearDown closes whatever the test left open.
class Listeners : public ::testing::Test {
 protected:
  void SetUp() override {
    FD_ZERO(&active_fd_set);
    rpc_fds.clear();
    rpcaccess_list.clear();
  }
  void TearDown() override {
    for (auto& c : rpc_fds)
      if (c.fd >= 0) close(c.fd);
    rpc_fds.clear();
    if (rpcfd >= 0) close(rpcfd);
    if (httpfd >= 0) close(httpfd);
    // Back to -1, the value for no listener; otherwise the next TearDown would close a number that
    // may by then belong to something else.
    rpcfd = httpfd = -1;
    rpcaccess_list.clear();
    FD_ZERO(&active_fd_set);
  }
  // Connects from the given local address to 127.0.0.1:port.
  static int connect_from(const char* local, uint16_t port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in src{};
    src.sin_family = AF_INET;
    inet_pton(AF_INET, local, &src.sin_addr);
    // Binding before connect fixes the address the daemon sees as the peer. Port 0 leaves the
    // choice of the local port to the kernel. An address that is not usable gives -1, which lets
    // the caller skip its test.
    if (bind(fd, reinterpret_cast<sockaddr*>(&src), sizeof src) != 0) {
      close(fd);
      return -1;
    }
    sockaddr_in dst{};
    dst.sin_family = AF_INET;
    dst.sin_port = htons(port);
    dst.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&dst), sizeof dst) != 0) {
      close(fd);
      return -1;
    }
    return fd;
  }
  // Waits until a listener has a connection pending, so that the accept that follows does not run
  // too early.
  static bool readable(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, ms) == 1;
  }
  // The port has to be set before the socket is opened, as init_rpc_listen_socket reads it from
  // the parameter. A failing ASSERT here leaves this helper but not the calling test.
  void open_rpc_listener() {
    rpc_port_ = free_port();
    set_param(P_RPCPORT, std::to_string(rpc_port_), 0);
    init_rpc_listen_socket();
    ASSERT_GE(rpcfd, 0);
    ASSERT_TRUE(FD_ISSET(rpcfd, &active_fd_set));
  }
  uint16_t rpc_port_ = 0;
};

TEST_F(Listeners, RpcPeerFromThisHostIsKeptWithItsAddress) {
  open_rpc_listener();
  int client = connect_from("127.0.0.1", rpc_port_);
  ASSERT_GE(client, 0);
  ASSERT_TRUE(readable(rpcfd, 2000));
  // The access list is empty, which admits peers from this host.
  accept_rpc_connection();
  ASSERT_EQ(rpc_connections_in_use(), 1);
  const rpc_connection& c = rpc_fds.front();
  EXPECT_EQ(dotted_address(c.peer), "127.0.0.1");
  EXPECT_TRUE(FD_ISSET(c.fd, &active_fd_set));
  // A refused peer would see its connection closed; 100 ms without that shows that it was kept.
  EXPECT_FALSE(qovtest::peer_closed(client, 100));
  close(client);
}

TEST_F(Listeners, RpcPeerOutsideTheListIsClosedAtOnce) {
  open_rpc_listener();
  rpcaccess_list = {"192.168.1.5"};
  int client = connect_from("127.0.0.2", rpc_port_);
  if (client < 0) GTEST_SKIP() << "127.0.0.2 not usable here";
  ASSERT_TRUE(readable(rpcfd, 2000));
  accept_rpc_connection();
  EXPECT_EQ(rpc_connections_in_use(), 0);
  EXPECT_TRUE(qovtest::peer_closed(client, 1000));
  close(client);
}

// A taken RPC port leaves the daemon without RPC for now: the bind is tried
// again every 10 s (never before), the failure logged once for the episode,
// and the listener is watched once a try succeeds.
TEST_F(Listeners, RpcListenerFailureIsRetriedEveryTenSeconds) {
  // The daemon's log goes to a file of its own, so that the messages can be counted at the end.
  char log_name[] = "/tmp/qovd_listener_log_XXXXXX";
  const int log_fd = mkstemp(log_name);
  ASSERT_GE(log_fd, 0);
  close(log_fd);
  set_param(P_LOGFILE, log_name, 0);
  int blocker = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  // The port is still 0 here, so the kernel picks a free one; getsockname then tells which, and
  // the daemon is pointed at that taken port.
  ASSERT_EQ(bind(blocker, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(blocker, 1), 0);
  socklen_t len = sizeof a;
  getsockname(blocker, reinterpret_cast<sockaddr*>(&a), &len);
  set_param(P_RPCPORT, std::to_string(ntohs(a.sin_port)), 0);
  // The later calls get their time as an argument, so ten-second waits are tested without
  // sleeping. The extra seconds in the offsets allow for the first attempt happening slightly
  // after start.
  const time_t start = time(nullptr);
  init_rpc_listen_socket();
  EXPECT_EQ(rpcfd, -1);
  retry_rpc_listen_socket(start + 12);  // due: tried, fails again
  EXPECT_EQ(rpcfd, -1);
  close(blocker);
  // The attempt at start + 12 failed, so the next one is due at start + 22: start + 13 is too
  // early although the port is free, and start + 23 is late enough.
  retry_rpc_listen_socket(start + 13);  // free now, but the next try is not due
  EXPECT_EQ(rpcfd, -1);
  retry_rpc_listen_socket(start + 23);
  ASSERT_GE(rpcfd, 0);
  EXPECT_TRUE(FD_ISSET(rpcfd, &active_fd_set));
  retry_rpc_listen_socket(start + 40);  // bound: nothing more to do
  const std::string log = qovtest::read_file(log_name);
  const std::string failed = "no RPC until the port is free, tried again every 10s";
  EXPECT_NE(log.find("bind(" + std::string(par(P_RPCPORT)) + ") Address already in use: " + failed), std::string::npos)
      << log;
  // The first and the last place of the text are the same, so it occurs once, although two
  // attempts failed.
  EXPECT_EQ(log.find(failed), log.rfind(failed)) << "logged once per episode";
  EXPECT_NE(log.find("RPC port " + std::string(par(P_RPCPORT)) + " bound: serving RPC"), std::string::npos) << log;
  set_param(P_LOGFILE, "", 0);
  unlink(log_name);
}

// A listener on INADDR_ANY at a free port, closed by another thread after ms.
static std::thread block_port_for(uint16_t port, int ms) {
  // The port is bound and listening before the function returns, so the caller's first bind is
  // sure to find it taken. The caller has to join the thread, since destroying a std::thread that
  // is still joinable ends the program.
  int blocker = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  EXPECT_EQ(bind(blocker, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  EXPECT_EQ(listen(blocker, 1), 0);
  return std::thread([blocker, ms] {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    close(blocker);
  });
}

TEST_F(Listeners, HttpListenerComesUpWhenThePortIsFreedWithinTheRetries) {
  uint16_t port = free_port();
  set_param(P_LISTENPORT, std::to_string(port), 0);
  // With attempts about 50 ms apart, the first ones find the port taken; it is freed after 120 ms,
  // well before the last attempt at about 250 ms.
  std::thread release = block_port_for(port, 120);
  init_httpd_listen_socket();
  release.join();
  ASSERT_GE(httpfd, 0);
  EXPECT_TRUE(FD_ISSET(httpfd, &active_fd_set));

  // A connection is accepted and handed to the page server, which reads the
  // request that is there and closes it (no Host: no answer).
  int client = qovtest::connect_tcp(port);
  ASSERT_GE(client, 0);
  const char request[] = "GET /?m=50 HTTP/1.1\r\n\r\n";
  // The request is sent before the accept, because the page server reads it within
  // accept_http_connection, on this same thread. The - 1 leaves out the terminating zero.
  ASSERT_EQ(write(client, request, sizeof request - 1), static_cast<ssize_t>(sizeof request - 1));
  ASSERT_TRUE(readable(httpfd, 2000));
  // Leaves the request a moment to arrive, as a pending connection alone does not prove that its
  // data is there.
  usleep(20000);
  accept_http_connection();
  EXPECT_EQ(dotted_address(httpcli_addr), "127.0.0.1");
  EXPECT_TRUE(qovtest::peer_closed(client, 1000));
  close(client);
}

TEST_F(Listeners, HttpListenerThatCannotBindReportsFailureAfterItsRetries) {
  uint16_t port = free_port();
  set_param(P_LISTENPORT, std::to_string(port), 0);
  // 600 ms outlasts all attempts, so each of them finds the port taken.
  std::thread release = block_port_for(port, 600);
  auto started = std::chrono::steady_clock::now();
  const bool up = init_httpd_listen_socket();
  auto elapsed = std::chrono::steady_clock::now() - started;
  // Joined before the checks, so the port is free again and the thread has ended whatever they
  // find.
  release.join();
  EXPECT_FALSE(up);
  EXPECT_LT(httpfd, 0);
  // Six attempts have five pauses between them, and 5 times 50 ms is 250 ms.
  EXPECT_GE(elapsed, std::chrono::milliseconds(250)) << "six bind attempts 50 ms apart";
}

}  // namespace
