// Peers that send part of a message, or nothing, hold only their own
// connections: a well-behaved client is answered all the same.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/e2e/rpc_daemon_fixture.h"
#include "tests/harness/binrpc_wire.h"

namespace rpc_e2e {
namespace {

constexpr int BAD_CONNECTIONS = 500;

enum class bad_kind { half_header, huge_body, silent, endless_post };

bad_kind kind_of(int i) { return static_cast<bad_kind>(i % 4); }

const char* opening(bad_kind k) {
  switch (k) {
    case bad_kind::half_header: return "Bin";
    case bad_kind::huge_body: return "Bin\x00\x80\x00\x00\x00";  // 2 GB announced
    case bad_kind::endless_post: return "POST /RPC2 HTTP/1.1\r\nHost: x\r\n";
    default: return "";
  }
}
size_t opening_size(bad_kind k) {
  return k == bad_kind::huge_body ? 8 : std::char_traits<char>::length(opening(k));
}

void raise_descriptor_limit(rlim_t want) {
  rlimit rl{};
  getrlimit(RLIMIT_NOFILE, &rl);
  if (rl.rlim_cur >= want) return;
  rl.rlim_cur = std::min(want, rl.rlim_max);
  setrlimit(RLIMIT_NOFILE, &rl);
}

// Round trips of ping and system.listMethods; the slowest one in ms, or -1
// when an answer was missing or wrong.
long long slowest_round_trip(qovtest::RawRpcClient& c, int calls) {
  long long slowest = 0;
  const Bytes ping = qovtest::encode_request("ping", {qovtest::v_str("good")});
  const Bytes list = qovtest::encode_request("system.listMethods", {});
  for (int i = 0; i < calls; i++) {
    const long long start = qovtest::now_ms();
    auto answer = c.call(i % 2 ? list : ping, 1000);
    if (!answer || answer->is_fault()) return -1;
    slowest = std::max(slowest, qovtest::now_ms() - start);
  }
  return slowest;
}

TEST_F(RpcDaemon, PartialAndSilentConnectionsDoNotHoldAWellBehavedClient) {
  raise_descriptor_limit(BAD_CONNECTIONS + 256);
  std::vector<int> bad;
  for (int i = 0; i < BAD_CONNECTIONS; i++) {
    int fd = qovtest::connect_tcp(env_.rpc_port(), 3000);
    ASSERT_GE(fd, 0) << "connection " << i;
    const bad_kind k = kind_of(i);
    if (opening_size(k)) {
      ASSERT_TRUE(qovtest::write_all(fd, std::string(opening(k), opening_size(k))));
    }
    bad.push_back(fd);
    // The listener's backlog is 10: a flood faster than the daemon accepts
    // would only see its SYNs dropped and retried a second later.
    usleep(2000);
  }
  const long long flood_done = qovtest::now_ms();

  // While the partial messages wait for the rest, a new client is served.
  qovtest::RawRpcClient good;
  connect(good);
  const long long slowest = slowest_round_trip(good, 20);
  EXPECT_GE(slowest, 0) << "an answer was missing";
  EXPECT_LT(slowest, 1000);
  EXPECT_LT(qovtest::now_ms() - flood_done, 1900) << "the good client finished before the partial ones expired";

  // So is a fresh connection after it.
  qovtest::RawRpcClient fresh;
  connect(fresh);
  EXPECT_GE(slowest_round_trip(fresh, 2), 0);

  // Every partial message the daemon still held has been ended within its 2 s
  // (or its connection made room for newer ones); the silent ones may stay.
  for (size_t i = 0; i < bad.size(); i++) {
    if (kind_of(static_cast<int>(i)) == bad_kind::silent) continue;
    EXPECT_TRUE(qovtest::read_until_closed(bad[i], 3000)) << "connection " << i;
  }
  for (int fd : bad) close(fd);

  // The daemon lives on and still answers the client that waited.
  EXPECT_TRUE(qovtest::process_alive(pid_));
  EXPECT_GE(slowest_round_trip(good, 2), 0) << "the good client was pushed out" << good.error() << " " << qovtest::to_hex(good.received());
}

}  // namespace
}  // namespace rpc_e2e
