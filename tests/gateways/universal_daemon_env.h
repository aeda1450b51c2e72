// The running daemon for the gateway families' end-to-end tests: devices
// from the store, a port on a pseudo-terminal added by TTYADD (with more
// settings lines when wanted), and the stand-in controller's logic layer
// registered as receiver of the events.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/methods_fixture.h"
#include "tests/harness/fake_ccu.h"
#include "tests/harness/pty_stick.h"

class GatewayDaemon : public methods_e2e::MethodsDaemon {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ccu_.start());
    ASSERT_TRUE(port_.ok());
    qovtest::make_dirs(env_.sys("/dev"));
    port_.link_as(env_.sys("/dev/ttyU9"));
    port_.start();
  }
  // Starts with the devices; with_port waits until the daemon opened ttyU9.
  void start_with(const std::vector<std::string>& devices, const std::vector<std::string>& ini = {},
                  bool with_port = true) {
    std::vector<std::string> lines = {"HM-HOST=127.0.0.1",
                                      "HM-REGA-PORT=" + std::to_string(ccu_.port(qovtest::CcuProcess::Logic)),
                                      "HM-SCRIPT-PORT=" + std::to_string(qovtest::free_port()), "TTYADD=ttyU9"};
    lines.insert(lines.end(), ini.begin(), ini.end());
    start(devices, lines);
    ASSERT_TRUE(ccu_.init_daemon(env_.rpc_port(), qovtest::CcuProcess::Logic, "logic-id"));
    if (!with_port) return;
    const std::string list = env_.sys("/var/cache/qovd_ttylist.html");
    ASSERT_TRUE(qovtest::wait_until([&] { return qovtest::read_file(list).find("ttyU9") != std::string::npos; }, 8000))
        << "the port was never opened";
  }
  std::vector<qovtest::Value> values_of(const std::string& address, const std::string& datapoint) const {
    std::vector<qovtest::Value> out;
    for (const auto& r : ccu_.events())
      if (r.event.address == address && r.event.datapoint == datapoint) out.push_back(r.event.value);
    return out;
  }
  bool wait_values(const std::string& address, const std::string& datapoint, size_t n, int ms = 5000) const {
    return qovtest::wait_until([&] { return values_of(address, datapoint).size() >= n; }, ms);
  }
  void set_value(const std::string& address, const std::string& name, const qovtest::Value& v) {
    EXPECT_EQ(methods_e2e::hx(raw("setValue", {qovtest::v_str(address), qovtest::v_str(name), v})),
              methods_e2e::hx(methods_e2e::response(qovtest::v_str(""))))
        << name;
  }

  qovtest::FakeCcu ccu_;
  qovtest::pty_stick port_;
};
