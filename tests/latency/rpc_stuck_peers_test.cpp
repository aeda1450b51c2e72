// Peers that do not answer, do not read or flood the port hold only what is
// theirs: the daemon's loop answers a good client at once all the while.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/latency/latency_probe.h"
#include "tests/e2e/rpc_daemon_fixture.h"
#include "tests/harness/binrpc_wire.h"
#include "tests/harness/fake_ccu.h"

namespace rpc_e2e {
namespace {

using qovtest::CcuProcess;
using qovtest::v_str;

// A loopback listener whose accept queue is full: SYNs to it are dropped,
// so a connect never completes (a receiver box that was unplugged).
struct StuckListener {
  int listener = -1;
  int filler = -1;
  uint16_t port = 0;
  StuckListener() {
    listener = qovtest::listen_loopback(port);
    listen(listener, 0);
    filler = qovtest::connect_tcp(port, 1000);
  }
  ~StuckListener() {
    if (filler >= 0) close(filler);
    if (listener >= 0) close(listener);
  }
  std::string url() const { return "xmlrpc_bin://127.0.0.1:" + std::to_string(port); }
};

size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

TEST_F(RpcDaemon, UnreachableReceiverHoldsNothingButItsOwnQueue) {
  StuckListener stuck;
  ASSERT_GE(stuck.filler, 0);
  qovtest::FakeCcu healthy;
  ASSERT_TRUE(healthy.start());
  qovtest::RawRpcClient c;
  connect(c);
  ASSERT_TRUE(c.call(qovtest::encode_request("init", {v_str(stuck.url()), v_str("stuck")})).has_value());
  ASSERT_TRUE(healthy.init_daemon(env_.rpc_port(), CcuProcess::System, "healthy").has_value());

  // An event every 100 ms (the PONG of a ping), a good client beside.
  LatencyProbe probe(env_.rpc_port());
  probe.start();
  constexpr int EVENTS = 120;
  for (int i = 0; i < EVENTS; i++) {
    const long long start = qovtest::now_ms();
    ASSERT_TRUE(c.call(qovtest::encode_request("ping", {v_str("p" + std::to_string(i))})).has_value()) << i;
    const long long left = 100 - (qovtest::now_ms() - start);
    if (left > 0) usleep(static_cast<useconds_t>(left) * 1000);
  }
  probe.stop();
  EXPECT_EQ(probe.failures(), 0);
  EXPECT_GT(probe.calls(), 100);
  EXPECT_LT(probe.slowest_ms(), 50) << "the loop waited";

  // The healthy receiver got every event, in order.
  ASSERT_TRUE(healthy.wait_events(EVENTS, 5000)) << healthy.events().size();
  const auto events = healthy.events();
  for (int i = 0; i < EVENTS; i++) {
    EXPECT_EQ(events[static_cast<size_t>(i)].event.datapoint, "PONG");
    EXPECT_EQ(events[static_cast<size_t>(i)].event.value, v_str("p" + std::to_string(i))) << i;
  }

  // The unreachable one was dropped at its 12th failure, each a connect
  // that did not complete within 7 s; one connection at a time, the
  // multicall that failed sent again on the next turn.
  const std::string drop = "disable events to 127.0.0.1:" + std::to_string(stuck.port);
  ASSERT_TRUE(logged(drop, 12 * 8000));
  const std::string text = log();
  const std::string before = text.substr(0, text.find(drop));
  const std::string failure = "sendbinrpc(127.0.0.1:" + std::to_string(stuck.port) + ") connect(7s) ";
  EXPECT_EQ(count_of(before, failure), 12u);
  EXPECT_EQ(count_of(text, failure), 12u) << "no attempt after the drop";
  EXPECT_EQ(qovtest::read_file(env_.sys("/var/QOVD.handlers")), healthy.url(CcuProcess::System) + "\thealthy\n");
}

// A daemon with four 16-channel timer devices: a listDevices answer of
// some 20 KB.
class RpcDaemonWithDevices : public RpcDaemon {
 protected:
  void SetUp() override {
    std::string store = "0 0\n2.13.1 0\n";
    for (int n = 1; n <= 4; n++) store += "28 0000" + std::to_string(n) + " HM-RC-19\n";
    qovtest::write_file(env_.root() + "qovd.ps", store + "EOF\n");
    RpcDaemon::SetUp();
  }
};

// A client that pipelines requests and never reads its answers: its
// connection is closed once an answer has not moved for 7 s; a second client
// is answered at once all the while.
TEST_F(RpcDaemonWithDevices, ClientThatDoesNotReadIsClosedAndHoldsNoOneElse) {
  const Bytes list = qovtest::encode_request("listDevices", {v_str("lazy")});
  {
    qovtest::RawRpcClient c;
    connect(c);
    ASSERT_TRUE(c.send(list));
    auto got = c.read_message(3000);
    ASSERT_TRUE(got.has_value());
    ASSERT_GT(got->size(), 15000u) << "answers far larger than a socket buffer";
  }
  const int lazy = socket(AF_INET, SOCK_STREAM, 0);
  const int small = 2048;
  setsockopt(lazy, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(env_.rpc_port());
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(lazy, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  Bytes many;
  for (int i = 0; i < 3000; i++) many += list;
  ASSERT_TRUE(qovtest::write_all(lazy, many));

  LatencyProbe probe(env_.rpc_port());
  probe.start();
  ASSERT_TRUE(logged("answer not taken within 7s", 15000));
  probe.stop();
  EXPECT_EQ(probe.failures(), 0);
  EXPECT_GT(probe.calls(), 100);
  EXPECT_LT(probe.slowest_ms(), 50);

  // The connection is gone: the peer sees its end.
  bool closed = false;
  for (int i = 0; i < 3000 && !closed; i++) {
    char buf[65536];
    const ssize_t n = recv(lazy, buf, sizeof buf, MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno == ECONNRESET)) closed = true;
    if (n < 0 && errno == EAGAIN) usleep(1000);
  }
  EXPECT_TRUE(closed);
  close(lazy);
}

// A client that keeps its connection and calls once a second while another
// opens 40 connections a second: every call succeeds, and a fresh client is
// taken at once (no SYN retries behind a full backlog).
TEST_F(RpcDaemon, FloodOfConnectionsDoesNotPushOutAClientThatKeepsCalling) {
  qovtest::RawRpcClient keeper;
  connect(keeper);
  const Bytes help = qovtest::encode_request("system.methodHelp", {v_str("ping")});
  ASSERT_TRUE(keeper.call(help).has_value());
  std::vector<int> flood;
  long long slowest_fresh = 0;
  for (int second = 0; second < 6; second++) {
    for (int i = 0; i < 40; i++) {
      const int fd = qovtest::connect_tcp(env_.rpc_port(), 3000);
      ASSERT_GE(fd, 0);
      flood.push_back(fd);
      usleep(25000);
    }
    auto answer = keeper.call(help, 2000);
    ASSERT_TRUE(answer.has_value()) << "second " << second << ": " << keeper.error();
    EXPECT_FALSE(answer->is_fault());
    const long long start = qovtest::now_ms();
    auto fresh = qovtest::rpc_exchange(env_.rpc_port(), help, 2000);
    slowest_fresh = std::max(slowest_fresh, qovtest::now_ms() - start);
    EXPECT_TRUE(fresh.has_value()) << "second " << second;
  }
  EXPECT_LT(slowest_fresh, 500);
  for (int fd : flood) close(fd);
}

// A plain HTTP request on the RPC port gets the refusal text and the end of
// the stream, not a reset that could destroy the text.
TEST_F(RpcDaemon, PlainHttpRequestGetsTheRefusalTextWhole) {
  for (int round = 0; round < 5; round++) {
    const int fd = qovtest::connect_tcp(env_.rpc_port(), 2000);
    ASSERT_GE(fd, 0);
    std::string request = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (int i = 0; i < 40; i++) request += "X-Filler-" + std::to_string(i) + ": " + std::string(60, 'f') + "\r\n";
    request += "\r\n";
    ASSERT_TRUE(qovtest::write_all(fd, request));
    std::string got;
    bool clean_end = false;
    for (long long until = qovtest::now_ms() + 3000; qovtest::now_ms() < until;) {
      char buf[256];
      const ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n > 0) {
        got.append(buf, static_cast<size_t>(n));
        continue;
      }
      clean_end = n == 0;
      break;
    }
    close(fd);
    EXPECT_EQ(got, "only accepting BINRPC requests!");
    EXPECT_TRUE(clean_end) << "reset instead of the end of the stream";
  }
}

}  // namespace
}  // namespace rpc_e2e
