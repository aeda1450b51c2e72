// The built qovd with the fake module on a TTYADD port as its ESP3 gateway
// (base ID FF801280, chip ID 01A2B3C4) and a stand-in controller
// registered for the events: the radio telegrams the module got, the
// events by address, calls by BIN-RPC, and answers the module writes a
// moment after its RESPONSE, as radio answers come.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/methods_fixture.h"
#include "tests/harness/fake_ccu.h"
#include "tests/harness/fake_esp_module.h"

class EnoModuleDaemon : public methods_e2e::MethodsDaemon {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ccu_.start());
    ASSERT_TRUE(module_.ok());
    module_.on_packet([this](const qovtest::esp3_seen& p) {
      if (answer_) answer_(p);
      return std::vector<std::string>{};
    });
    module_.link_as(env_.sys("/dev/ttyEO0"));
    module_.start();
  }
  // The daemon stops before the module goes, and the late answers are written.
  void TearDown() override {
    env_.stop_all();
    std::lock_guard<std::mutex> lock(mu_);
    for (std::thread& t : later_) t.join();
  }
  void start_with(const std::vector<std::string>& store) {
    start(store, {"HM-HOST=127.0.0.1", "HM-REGA-PORT=" + std::to_string(ccu_.port(qovtest::CcuProcess::Logic)),
                  "HM-SCRIPT-PORT=" + std::to_string(qovtest::free_port()), "LOGLEVEL=1", "TTYADD=ttyEO0",
                  "TTYASSIGN=ttyEO0:ESP3"});
    ASSERT_TRUE(ccu_.init_daemon(env_.rpc_port(), qovtest::CcuProcess::Logic, "logic-id"));
    ASSERT_TRUE(logged("CO_RD_IDBASE=FF801280", 10000)) << "the gateway's start-up";
  }
  void restart_and_register() {
    restart();
    ASSERT_TRUE(ccu_.init_daemon(env_.rpc_port(), qovtest::CcuProcess::Logic, "logic-id"));
  }

  // Bytes the module writes 100 ms from now (callable from the module's hook).
  void inject_later(const std::string& bytes) {
    std::lock_guard<std::mutex> lock(mu_);
    later_.emplace_back([this, bytes] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      module_.inject(bytes);
    });
  }

  void set(const std::string& address, const std::string& name, const qovtest::Value& value) {
    EXPECT_EQ(methods_e2e::hx(raw("setValue", {qovtest::v_str(address), qovtest::v_str(name), value})),
              methods_e2e::hx(methods_e2e::response(qovtest::v_str(""))))
        << name;
  }
  void put(const std::string& address, const std::string& name, const qovtest::Value& value) {
    EXPECT_EQ(methods_e2e::hx(raw("putParamset", {qovtest::v_str(address), qovtest::v_str("MASTER"),
                                                  qovtest::v_struct({{name, value}})})),
              methods_e2e::hx(methods_e2e::response(qovtest::v_str(""))))
        << address << " " << name;
  }
  qovtest::Value get(const std::string& address, const std::string& name) {
    return call("getValue", {qovtest::v_str(address), qovtest::v_str(name)}).result;
  }
  // Radio telegrams the module got: the whole packets in hex, or their data.
  std::vector<std::string> radio() const {
    std::vector<std::string> out;
    for (const qovtest::esp3_seen& p : module_.packets())
      if (p.type == 0x01) out.push_back(qovtest::to_hex(p.wire));
    return out;
  }
  std::vector<qovtest::esp3_seen> radio_packets() const {
    std::vector<qovtest::esp3_seen> out;
    for (const qovtest::esp3_seen& p : module_.packets())
      if (p.type == 0x01) out.push_back(p);
    return out;
  }
  bool wait_radio(size_t n, int timeout_ms = 5000) const {
    return qovtest::wait_until([&] { return radio().size() >= n; }, timeout_ms);
  }
  std::vector<std::string> events_of(const std::string& address) const {
    std::vector<std::string> out;
    for (const auto& r : ccu_.events())
      if (r.event.address == address) out.push_back(r.event.datapoint + "=" + qovtest::describe(r.event.value));
    return out;
  }
  bool wait_events(const std::string& address, const std::vector<std::string>& want, int timeout_ms = 5000) const {
    return qovtest::wait_until([&] { return events_of(address) == want; }, timeout_ms);
  }

  qovtest::fake_esp_module module_;
  qovtest::FakeCcu ccu_;
  // What the module does with each packet besides its RESPONSE.
  std::function<void(const qovtest::esp3_seen&)> answer_;

 private:
  std::mutex mu_;
  std::vector<std::thread> later_;
};
