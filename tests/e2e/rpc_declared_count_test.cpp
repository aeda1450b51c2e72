// A request that declares far more parameters than it carries: the daemon's
// traces and dispatch look only at what arrived, so it costs nothing.
#include <gtest/gtest.h>

#include <string>

#include "tests/harness/binrpc_wire.h"
#include "tests/harness/daemon_harness.h"
#include "tests/harness/raw_rpc_client.h"

namespace {

void put_u32(std::string& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}

TEST(RpcDeclaredCount, HugeDeclaredCountWithOneValueDoesNotHoldTheLoop) {
  qovtest::daemon_harness env({"LOGLEVEL=6", "LOGFILE=/dev/null"});
  pid_t pid = env.start();
  ASSERT_GT(pid, 0);
  qovtest::RawRpcClient good;
  ASSERT_TRUE(qovtest::wait_until([&] { return good.connect(env.rpc_port(), 200); }, 10000));

  // "Bin" request: getValue, 0x7fffffff parameters declared, one string sent.
  std::string body;
  put_u32(body, 8);
  body += "getValue";
  put_u32(body, 0x7fffffff);
  put_u32(body, 3);
  put_u32(body, 4);
  body += "QOVX";
  std::string message = std::string("Bin\0", 4);
  put_u32(message, static_cast<uint32_t>(body.size()));
  message += body;
  ASSERT_EQ(message.size(), 36u);
  qovtest::RawRpcClient bad;
  ASSERT_TRUE(bad.connect(env.rpc_port()));
  ASSERT_TRUE(qovtest::write_all(bad.fd(), message));

  const qovtest::Bytes ping = qovtest::encode_request("ping", {qovtest::v_str("good")});
  long long slowest = 0;
  for (int i = 0; i < 5; i++) {
    const long long start = qovtest::now_ms();
    auto answer = good.call(ping, 5000);
    ASSERT_TRUE(answer.has_value());
    slowest = std::max(slowest, qovtest::now_ms() - start);
  }
  EXPECT_LT(slowest, 50);
  EXPECT_TRUE(qovtest::process_alive(pid));
}

}  // namespace
