// A running daemon for the RPC end-to-end tests, and hex fixtures of the
// answers it must send, written from the wire format.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/harness/daemon_harness.h"
#include "tests/harness/raw_rpc_client.h"
#include "tests/registry/hex_fixture.h"

namespace rpc_e2e {

using qovtest::Bytes;

// Hex text with blanks and quoted ASCII, as raw bytes.
inline Bytes fx(const std::string& text) {
  const std::vector<unsigned char> b = hex(text);
  return Bytes(b.begin(), b.end());
}

// The answers the daemon writes, byte for byte.
inline const char* const EMPTY_STRING = "42696E01 00000008 00000003 00000000";
inline const char* const PING_TRUE = "42696E01 0000000D 00000100 00000001 00000002 01";

// A fault frame for a code (as 8 hex digits) and its text.
inline Bytes fault_fx(const char* code_hex, const std::string& text) {
  char lengths[64];
  std::snprintf(lengths, sizeof lengths, "42696EFF %08X", static_cast<unsigned>(52 + text.size()));
  char text_len[16];
  std::snprintf(text_len, sizeof text_len, "%08X", static_cast<unsigned>(text.size()));
  return fx(std::string(lengths) + " 00000101 00000002 00000009 'faultCode' 00000001 " + code_hex +
            " 0000000B 'faultString' 00000003 " + text_len) +
         text;
}

class RpcDaemon : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.write_ini({"LOGFILE=" + log_path()});
    pid_ = env_.start();
    ASSERT_GT(pid_, 0);
    // The RPC listener is up once a connection is accepted.
    ASSERT_TRUE(qovtest::wait_until(
        [&] {
          qovtest::RawRpcClient probe;
          return probe.connect(env_.rpc_port(), 200);
        },
        10000))
        << "RPC port " << env_.rpc_port() << " never came up";
  }

  // A client connected to the daemon's RPC port.
  void connect(qovtest::RawRpcClient& c) { ASSERT_TRUE(c.connect(env_.rpc_port())) << c.error(); }

  // Sends the request and reads exactly `want` bytes of answer.
  static Bytes exchange(qovtest::RawRpcClient& c, const Bytes& request, size_t want, int timeout_ms = 2000) {
    if (!request.empty()) {
      EXPECT_TRUE(c.send(request)) << c.error();
    }
    Bytes got;
    qovtest::read_exact(c.fd(), got, want, qovtest::now_ms() + timeout_ms);
    return got;
  }

  // One request on a fresh connection; the answer is expected to be `want`.
  Bytes call(const Bytes& request, size_t want) {
    qovtest::RawRpcClient c;
    connect(c);
    return exchange(c, request, want);
  }

  std::string log_path() const { return env_.root() + "qovd.log"; }
  // True once the log file holds the text.
  bool logged(const std::string& text, int timeout_ms = 2000) const {
    return qovtest::wait_until(
        [&] { return qovtest::read_file(log_path()).find(text) != std::string::npos; }, timeout_ms);
  }
  std::string log() const { return qovtest::read_file(log_path()); }

  qovtest::daemon_harness env_;
  pid_t pid_ = 0;
};

// The hex text of bytes, for readable failures.
inline std::string hx(const Bytes& b) { return qovtest::to_hex(b); }

}  // namespace rpc_e2e
