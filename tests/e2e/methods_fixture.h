// The running daemon with devices for the end-to-end tests of the RPC
// methods: a paramset store written into the root before the start creates
// them, and small helpers to call the daemon and compare its answers.
#pragma once
#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/rpc_daemon_fixture.h"
#include "tests/harness/binrpc_wire.h"
#include "tests/harness/daemon_harness.h"
#include "tests/harness/raw_rpc_client.h"

namespace methods_e2e {

using qovtest::Bytes;
using qovtest::Message;
using qovtest::Value;
using qovtest::v_array;
using qovtest::v_bool;
using qovtest::v_double;
using qovtest::v_int;
using qovtest::v_str;
using qovtest::v_struct;

// A store file: the fixed first line, the version line, the device headers
// (each maybe followed by family lines) and the end mark.
inline std::string store_text(const std::vector<std::string>& lines) {
  std::string out = "0 0\n2.13.1 0\n";
  for (const std::string& l : lines) out += l + "\n";
  return out + "EOF\n";
}

// The devices most tests use: two timers (kind 0, block 0), a command
// device (kind 1), a multi-dimmer (kind 2), a start-up signal (kind 5), a
// Celvano mail and push device.
inline std::vector<std::string> standard_devices() {
  return {"28 00001 HM-RC-19", "28 00002 HM-RC-19", "28 01001 HM-RC-19", "28 02001 HM-RC-19",
          "28 05001 HM-RC-P1", "91 00001 HM-RC-19",  "91 02001 HM-RC-19"};
}

class MethodsDaemon : public ::testing::Test {
 protected:
  // Writes the store and qovd.ini (the log file and the extra lines), starts
  // the daemon and waits for its RPC port.
  void start(const std::vector<std::string>& devices, const std::vector<std::string>& ini = {}) {
    std::vector<std::string> lines = {"LOGFILE=" + log_path()};
    lines.insert(lines.end(), ini.begin(), ini.end());
    env_.write_ini(lines);
    qovtest::write_file(env_.root() + "qovd.ps", store_text(devices));
    qovtest::make_dirs(env_.sys("/tmp"));  // the store's work copy goes there
    pid_ = env_.start();
    ASSERT_GT(pid_, 0);
    ASSERT_TRUE(wait_rpc()) << "RPC port " << env_.rpc_port() << " never came up";
  }

  // Stops the daemon (SIGTERM, as a stop from outside) and waits for its end.
  void stop() {
    ASSERT_TRUE(env_.send_signal(pid_, SIGTERM));
    ASSERT_TRUE(env_.wait_exit(pid_, 10000).has_value());
  }
  // Starts again on the same root: what the last run left is read back.
  void restart() {
    pid_ = env_.start();
    ASSERT_GT(pid_, 0);
    ASSERT_TRUE(wait_rpc());
  }

  bool wait_rpc(int timeout_ms = 10000) const {
    return qovtest::wait_until(
        [&] {
          qovtest::RawRpcClient probe;
          return probe.connect(env_.rpc_port(), 200);
        },
        timeout_ms);
  }

  // One request on a fresh connection: the raw answer (empty on failure).
  Bytes raw(const std::string& method, const std::vector<Value>& params) const {
    qovtest::RawRpcClient c;
    if (!c.connect(env_.rpc_port())) return Bytes();
    if (!c.send(qovtest::encode_request(method, params))) return Bytes();
    return c.read_message(3000).value_or(Bytes());
  }

  // The same, decoded.
  Message call(const std::string& method, const std::vector<Value>& params) const {
    const Bytes got = raw(method, params);
    std::string error;
    std::optional<Message> m = qovtest::decode_message(got, &error);
    EXPECT_TRUE(m.has_value()) << method << ": " << error << " [" << qovtest::to_hex(got) << "]";
    return m.value_or(Message());
  }

  std::string log_path() const { return env_.root() + "qovd.log"; }
  std::string log() const { return qovtest::read_file(log_path()); }
  bool logged(const std::string& text, int timeout_ms = 2000) const {
    return qovtest::wait_until([&] { return log().find(text) != std::string::npos; }, timeout_ms);
  }

  qovtest::daemon_harness env_;
  pid_t pid_ = 0;
};

// Expected answers as the test codec writes them.
inline Bytes response(const Value& v) { return qovtest::encode_response(v); }
inline Bytes fault(int32_t code, const std::string& text) { return qovtest::encode_fault(code, text); }
inline std::string hx(const Bytes& b) { return qovtest::to_hex(b); }

}  // namespace methods_e2e
