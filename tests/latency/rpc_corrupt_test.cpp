// A corrupt message costs the daemon one log line and next to no time, and
// a good client beside a sender that loops such messages is answered at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/latency/latency_probe.h"
#include "tests/e2e/rpc_daemon_fixture.h"
#include "tests/harness/binrpc_wire.h"

namespace rpc_e2e {
namespace {

// A request "getValue" whose two parameters are 1 MB of words that are no tag.
Bytes corrupt_message() {
  Bytes body;
  qovtest::append_u32(body, 8);
  body += "getValue";
  qovtest::append_u32(body, 2);
  while (body.size() < 1000000) qovtest::append_u32(body, 0x99);
  Bytes msg = "Bin";
  msg += '\0';
  qovtest::append_u32(msg, static_cast<uint32_t>(body.size()));
  return msg + body;
}

size_t lines_of(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

TEST_F(RpcDaemon, CorruptMessageCostsOneLineAndNoTime) {
  const Bytes corrupt = corrupt_message();
  const Bytes ping = qovtest::encode_request("ping", {qovtest::v_str("after")});
  qovtest::RawRpcClient sender;
  connect(sender);
  ASSERT_TRUE(sender.call(ping).has_value());  // warmed up
  const size_t lines_before = lines_of(log());

  // The message is not answered; the ping behind it on the same connection is.
  const long long start = qovtest::now_ms();
  ASSERT_TRUE(sender.send(corrupt + ping));
  auto answer = sender.read_message(3000);
  const long long took = qovtest::now_ms() - start;
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(hx(*answer), hx(fx(PING_TRUE)));
  EXPECT_LT(took, 200) << "1 MB over loopback and a walk that stops at the first word";
  EXPECT_TRUE(logged("unknown tag at 16"));
  EXPECT_LE(lines_of(log()) - lines_before, 4u) << log().substr(log().size() - std::min<size_t>(log().size(), 2000));

  // A sender looping such messages does not slow a good client down.
  // The flood lasts until the probe has made its calls beside it: on a fast
  // machine 30 messages are read before the probe's thread has connected.
  LatencyProbe probe(env_.rpc_port());
  probe.start();
  for (int i = 0; i < 30 || (probe.calls() < 20 && i < 3000); i++) ASSERT_TRUE(sender.send(corrupt));
  ASSERT_TRUE(sender.call(ping, 10000).has_value()) << "all of them were read";
  probe.stop();
  EXPECT_EQ(probe.failures(), 0);
  EXPECT_GE(probe.calls(), 20);
  EXPECT_LT(probe.slowest_ms(), 50);
  EXPECT_TRUE(qovtest::process_alive(pid_));
}

}  // namespace
}  // namespace rpc_e2e
