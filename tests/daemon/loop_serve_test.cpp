// Serving readable descriptors: ascending order, owners, and what the loop
// does with a slot or connection afterwards.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "daemon/daemon.h"
#include "daemon/main_loop.h"
#include "core/tcp_handlers.h"
#include "tests/harness/binrpc_wire.h"

namespace {

std::vector<std::pair<int, std::string>> served;

void record_handler(int fd, uint32_t arg, const char* data) {
  served.emplace_back(fd, std::to_string(arg) + ":" + (data ? data : "-"));
}

class ServeDescriptors : public ::testing::Test {
 protected:
  void SetUp() override {
    served.clear();
    tcphd.clear();
    max_handle_index = -1;
    rpc_fds.clear();
    FD_ZERO(&active_fd_set);
  }
  void TearDown() override {
    for (int fd : peers_) close(fd);
    for (int fd : own_) close(fd);
    tcphd.clear();
    max_handle_index = -1;
    rpc_fds.clear();
    FD_ZERO(&active_fd_set);
  }
  // A readable descriptor: one end of a socket pair with a byte waiting.
  int readable_fd() {
    int sv[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    EXPECT_EQ(write(sv[1], "x", 1), 1);
    peers_.push_back(sv[1]);
    return sv[0];
  }
  static bool is_open(int fd) { return fcntl(fd, F_GETFD) != -1; }
  std::vector<int> peers_;
  std::vector<int> own_;
};

TEST_F(ServeDescriptors, TwoReadableHandlerSlotsAreServedInAscendingOrderAndFreed) {
  int low = readable_fd();
  int high = readable_fd();
  ASSERT_LT(low, high);
  // Register the higher descriptor in the first slot, so the order comes from
  // the descriptors, not from the table.
  tcp_handler* a = find_free_tcphandler();
  *a = tcp_handler{record_handler, high, 2, std::string("5|listDevices")};
  tcp_handler* b = find_free_tcphandler();
  *b = tcp_handler{record_handler, low, 1, std::nullopt};
  watch_fd(low);
  watch_fd(high);

  fd_set ready;
  FD_ZERO(&ready);
  FD_SET(low, &ready);
  FD_SET(high, &ready);
  serve_descriptors(ready);

  ASSERT_EQ(served.size(), 2u);
  EXPECT_EQ(served[0], std::make_pair(low, std::string("1:-")));
  EXPECT_EQ(served[1], std::make_pair(high, std::string("2:5|listDevices")));
  for (const auto& slot : {tcphd[0], tcphd[1]}) {
    EXPECT_EQ(slot.fd, -1);
    EXPECT_FALSE(slot.data.has_value());
  }
  EXPECT_FALSE(is_open(low));
  EXPECT_FALSE(is_open(high));
  EXPECT_FALSE(FD_ISSET(low, &active_fd_set));
  EXPECT_FALSE(FD_ISSET(high, &active_fd_set));
}

TEST_F(ServeDescriptors, ReadableDescriptorWithoutOwnerIsLeftAloneButNoLongerWatched) {
  int stray = readable_fd();
  own_.push_back(stray);
  watch_fd(stray);
  fd_set ready;
  FD_ZERO(&ready);
  FD_SET(stray, &ready);
  serve_descriptors(ready);
  EXPECT_TRUE(served.empty());
  EXPECT_TRUE(is_open(stray));
  EXPECT_FALSE(FD_ISSET(stray, &active_fd_set)) << "else select() would report it again at once";
}

TEST_F(ServeDescriptors, RpcConnectionEndedByTheServerIsClosedAndItsEntryKept) {
  int conn = readable_fd();
  // The peer sends one byte and hangs up: no complete request header.
  close(peers_.back());
  peers_.pop_back();
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  time_t then = time(nullptr) - 100;
  ASSERT_TRUE(keep_rpc_connection(conn, peer, then));
  fd_set ready;
  FD_ZERO(&ready);
  FD_SET(conn, &ready);
  serve_descriptors(ready);
  ASSERT_EQ(rpc_fds.size(), 1u);
  EXPECT_EQ(rpc_fds.front().fd, -1);
  EXPECT_GE(rpc_fds.front().last, then + 100) << "activity time set before the request is read";
  EXPECT_FALSE(is_open(conn));
  EXPECT_FALSE(FD_ISSET(conn, &active_fd_set));
}

// After an answer the connection is read on at once; a read on that finds
// nothing makes the next messages come through select() again for a while,
// and one that meets the peer's end closes the connection there.
TEST_F(ServeDescriptors, RpcConnectionIsReadOnAfterAnAnswerAndPausesWhenNothingCame) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  peers_.push_back(sv[1]);
  defer_tcp_io(true);
  ASSERT_TRUE(keep_rpc_connection(sv[0], sockaddr_in{}, time(nullptr)));
  const std::string help = qovtest::encode_request("system.methodHelp", {qovtest::v_str("ping")});
  const auto serve_one = [&](bool close_after) {
    ASSERT_EQ(write(sv[1], help.data(), help.size()), static_cast<ssize_t>(help.size()));
    if (close_after) shutdown(sv[1], SHUT_WR);
    fd_set ready;
    FD_ZERO(&ready);
    FD_SET(sv[0], &ready);
    serve_descriptors(ready);
    char answer[64];
    EXPECT_EQ(recv(sv[1], answer, sizeof answer, MSG_DONTWAIT), 16) << "the empty-string answer";
  };
  std::vector<int> pauses;
  for (int i = 0; i < 11; i++) {
    serve_one(false);
    pauses.push_back(rpc_fds.front().read_on_pause);
  }
  EXPECT_EQ(pauses, (std::vector<int>{8, 7, 6, 5, 4, 3, 2, 1, 0, 8, 7}));
  EXPECT_EQ(rpc_fds.front().fd, sv[0]);
  while (rpc_fds.front().read_on_pause > 0) serve_one(false);
  serve_one(true);
  EXPECT_EQ(rpc_fds.front().fd, -1) << "the end was read right after the answer";
  EXPECT_FALSE(is_open(sv[0]));
  defer_tcp_io(false);
}

}  // namespace
