// Accepted RPC connections: admission by ACCESS-RPC, reuse of entries, the
// idle time-out and the bounds that keep select() safe.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/config.h"
#include "core/daemon.h"
#include "core/tcp_handlers.h"

namespace {

// One row of the admission table: the stored list, the address that connects and the expected
// answer.
struct AccessCase {
  std::vector<std::string> list;
  const char* peer;
  bool admitted;
};

// GoogleTest finds this overload by the argument's type and uses it to show the parameter in its
// messages; otherwise it would print raw bytes.
void PrintTo(const AccessCase& c, std::ostream* os) {
  *os << c.peer << " with " << c.list.size() << " entries";
}

class RpcAccess : public ::testing::TestWithParam<AccessCase> {
 protected:
  // The list is a global of the daemon, so a case that left its entries behind would change the
  // outcome of later tests.
  void TearDown() override { rpcaccess_list.clear(); }
};

TEST_P(RpcAccess, PeerIsAdmittedAsTheListSays) {
  const AccessCase& c = GetParam();
  rpcaccess_list = std::set<std::string>(c.list.begin(), c.list.end());
  EXPECT_EQ(rpc_peer_admitted(c.peer), c.admitted) << c.peer;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RpcAccess,
    ::testing::Values(
        // A full address admits only itself.
        AccessCase{{"192.168.1.5"}, "192.168.1.50", false}, AccessCase{{"192.168.1.5"}, "192.168.1.5", true},
        // 192.168.1.* is stored as the prefix 192.168.1.
        AccessCase{{"192.168.1."}, "192.168.1.50", true}, AccessCase{{"192.168.1."}, "192.168.10.1", false},
        AccessCase{{"10.", "192.168.1.5"}, "10.1.2.3", true},
        // 127.0.0.1 always; an empty list admits this host only.
        AccessCase{{"192.168.1.5"}, "127.0.0.1", true}, AccessCase{{"192.168.1.5"}, "127.0.0.2", false},
        AccessCase{{}, "127.0.0.1", true}, AccessCase{{}, "127.0.0.2", true},
        AccessCase{{}, "192.168.1.50", false}, AccessCase{{}, "", false}));

// Works on the daemon's global rpc_fds and active_fd_set, so both are emptied before and after
// each test. The daemon's end of a pair passes to keep_rpc_connection, while peers_ holds the
// other ends, in the order of the connection() calls, until TearDown.
class RpcConnections : public ::testing::Test {
 protected:
  void SetUp() override {
    rpc_fds.clear();
    FD_ZERO(&active_fd_set);
  }
  void TearDown() override {
    // Entries with fd -1 are free and their socket is already closed, so they are passed over.
    for (auto& c : rpc_fds)
      if (c.fd >= 0) close(c.fd);
    rpc_fds.clear();
    for (int fd : peers_) close(fd);
    FD_ZERO(&active_fd_set);
  }
  // One end of a new socket pair for the daemon, the other kept for the test.
  int connection() {
    int sv[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    peers_.push_back(sv[1]);
    return sv[0];
  }
  static sockaddr_in peer(uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
  }
  // F_GETFD fails on a closed descriptor. The answer is meaningful just as long as no later open
  // has taken the same number.
  static bool is_open(int fd) { return fcntl(fd, F_GETFD) != -1; }
  std::vector<int> peers_;
};

TEST_F(RpcConnections, KeptConnectionIsWatchedAndAFreeEntryIsReused) {
  time_t now = time(nullptr);
  int a = connection();
  int b = connection();
  ASSERT_TRUE(keep_rpc_connection(a, peer(1001), now));
  ASSERT_TRUE(keep_rpc_connection(b, peer(1002), now));
  EXPECT_TRUE(FD_ISSET(a, &active_fd_set));
  // Dropping closes the socket and stops watching it but leaves the entry in the list, so the size
  // below stays 2 after a third connection.
  drop_rpc_connection(rpc_fds.front());
  EXPECT_FALSE(FD_ISSET(a, &active_fd_set));
  EXPECT_FALSE(is_open(a));

  // The kernel hands out the lowest free number, so c may well equal a. The port and the time are
  // what tell the new entry from the old one.
  int c = connection();
  ASSERT_TRUE(keep_rpc_connection(c, peer(1003), now + 5));
  ASSERT_EQ(rpc_fds.size(), 2u);
  EXPECT_EQ(rpc_fds.front().fd, c);
  EXPECT_EQ(ntohs(rpc_fds.front().peer.sin_port), 1003);
  EXPECT_EQ(rpc_fds.front().last, now + 5);
}

TEST_F(RpcConnections, IdleForExactlyTheLimitStaysOneSecondMoreIsClosed) {
  time_t now = time(nullptr);
  int stays = connection();
  int goes = connection();
  // The limit is passed in as 28800 seconds, eight hours. An idle time of 28800 is still within it
  // and 28801 is past it, so the comparison has to be strict.
  keep_rpc_connection(stays, peer(1), now - 28800);
  keep_rpc_connection(goes, peer(2), now - 28801);
  close_idle_handlers_at(28800, now);
  EXPECT_EQ(rpc_fds.front().fd, stays);
  EXPECT_EQ(rpc_fds.back().fd, -1);
  EXPECT_TRUE(is_open(stays));
  EXPECT_FALSE(is_open(goes));
  EXPECT_TRUE(FD_ISSET(stays, &active_fd_set));
  EXPECT_FALSE(FD_ISSET(goes, &active_fd_set));
  char ch;
  // peers_[1] is the other end of goes. A recv of 0 is the end of the stream, whereas an open but
  // silent connection would give -1.
  EXPECT_EQ(recv(peers_[1], &ch, 1, MSG_DONTWAIT), 0) << "the peer sees the close";
}

// Fills the list to the limit with idle times of 0, 1, 1000, 3, 4 and so on, so the entry to give
// way lies neither first nor last and cannot be hit by just taking an end of the list.
TEST_F(RpcConnections, AtTheLimitTheMostIdleConnectionGivesWay) {
  time_t now = time(nullptr);
  std::vector<int> fds;
  for (int i = 0; i < RPC_CONNECTION_LIMIT; i++) {
    fds.push_back(connection());
    // The third one has been idle longest.
    ASSERT_TRUE(keep_rpc_connection(fds.back(), peer(static_cast<uint16_t>(i)), i == 2 ? now - 1000 : now - i));
  }
  int extra = connection();
  ASSERT_TRUE(keep_rpc_connection(extra, peer(999), now));
  EXPECT_EQ(rpc_connections_in_use(), RPC_CONNECTION_LIMIT);
  // extra was opened before this socket was closed, so it cannot have taken the same number, and
  // the check really concerns the old connection.
  EXPECT_FALSE(is_open(fds[2]));
  EXPECT_TRUE(is_open(fds[0]));
  EXPECT_TRUE(FD_ISSET(extra, &active_fd_set));
  EXPECT_EQ(rpc_fds.size(), static_cast<size_t>(RPC_CONNECTION_LIMIT)) << "the freed entry was reused";
}

// All entries carry the same time in seconds, so the time alone cannot decide. The order of
// activity has to be kept separately, and touch_rpc_connection moves an entry to its newest end
// even when now is unchanged.
TEST_F(RpcConnections, WithinTheSameSecondTheLeastRecentlyActiveGivesWay) {
  time_t now = time(nullptr);
  std::vector<int> fds;
  for (int i = 0; i < RPC_CONNECTION_LIMIT; i++) {
    fds.push_back(connection());
    ASSERT_TRUE(keep_rpc_connection(fds.back(), peer(static_cast<uint16_t>(i)), now));
  }
  // The first one was active again since: the second is now the oldest.
  for (auto& c : rpc_fds)
    if (c.fd == fds[0]) touch_rpc_connection(c, now);
  // A burst of newcomers pushes out the old ones, never the newest.
  int a = connection();
  ASSERT_TRUE(keep_rpc_connection(a, peer(900), now));
  // Has to be checked before the next connection(), which may be given the number just freed.
  EXPECT_FALSE(is_open(fds[1]));
  int b = connection();
  ASSERT_TRUE(keep_rpc_connection(b, peer(901), now));
  EXPECT_FALSE(is_open(fds[2]));
  EXPECT_TRUE(is_open(a));
  EXPECT_TRUE(is_open(fds[0]));
}

TEST_F(RpcConnections, DescriptorBeyondTheSelectLimitIsClosedAtOnce) {
  rlimit rl{};
  getrlimit(RLIMIT_NOFILE, &rl);
  if (rl.rlim_cur <= FD_SETSIZE + 10) GTEST_SKIP() << "descriptor limit too low";
  // dup2 places the socket at a chosen number, so there is no need to open over a thousand files
  // to get past FD_SETSIZE. The process limit must allow that number, hence the skip above.
  int high = dup2(connection(), FD_SETSIZE + 5);
  ASSERT_EQ(high, FD_SETSIZE + 5);
  // The function owns the descriptor even when it refuses it: it closes it and adds no entry, so a
  // caller must not close it again.
  EXPECT_FALSE(keep_rpc_connection(high, peer(7), time(nullptr)));
  EXPECT_FALSE(is_open(high));
  EXPECT_TRUE(rpc_fds.empty());
}

// An fd_set has room for 0 to FD_SETSIZE - 1, and FD_SET outside that range is undefined, so both
// edges are tried.
TEST(WatchedDescriptors, OutOfRangeDescriptorsAreRefused) {
  FD_ZERO(&active_fd_set);
  EXPECT_FALSE(watch_fd(-1));
  EXPECT_FALSE(watch_fd(FD_SETSIZE));
  EXPECT_TRUE(watch_fd(5));
  EXPECT_TRUE(FD_ISSET(5, &active_fd_set));
  unwatch_fd(FD_SETSIZE + 1);  // ignored, no write past the set
  unwatch_fd(5);
  EXPECT_FALSE(FD_ISSET(5, &active_fd_set));
}

}  // namespace
