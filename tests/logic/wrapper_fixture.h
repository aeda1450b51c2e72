// Shared set-up of the wrapper family tests: a fresh system root, UTC, a
// clock the test moves, wrapper devices created through the factory, the
// event queue's parameter lookups pointed at the real parameter records,
// and a replay receiver (tests/support/event_receivers.h).
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "core/children.h"
#include "core/config.h"
#include "core/daemon.h"
#include "logic/wrapper_common.h"
#include "registry/ccu_calls.h"
#include "registry/device.h"
#include "registry/events.h"
#include "registry/param_values.h"
#include "registry/rpc_receivers.h"
#include "tests/harness/binrpc_wire.h"
#include "tests/harness/loopback_recorder.h"
#include "tests/harness/raw_rpc_client.h"
#include "tests/support/event_receivers.h"

namespace wraptest {

inline time_t fake_now = 0;
inline time_t fake_clock() { return fake_now; }

// 2024-01-01 (a Monday) at h:m:s UTC.
inline time_t utc(int h, int m, int s) { return 1704067200 + h * 3600 + m * 60 + s; }

}  // namespace wraptest

class WrapperTest : public ::testing::Test {
 protected:
  std::string root;
  qovsupport::replay_receiver receiver;

  void SetUp() override {
    char tmpl[] = "/tmp/qovd_wrapper_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root = tmpl;
    setenv("QOVD_SYSROOT", root.c_str(), 1);
    setenv("TZ", "UTC", 1);
    tzset();
    std::filesystem::create_directories(root + "/var/cache/qovd");
    cleanup_params();
    init_params_with_defaults();
    set_param(P_HM_HOST, "127.0.0.1", 0);
    hm_scriptport = dead_port();
    wraptest::fake_now = wraptest::utc(10, 0, 0);
    wrapper_clock = wraptest::fake_clock;
    event_param_type = qovsupport::real_param_type;
    event_param_value = qovsupport::real_param_value;
    receiver.open();
  }

  void TearDown() override {
    wait_children();
    qovsupport::clear_devices();
    reap();
    child_list.clear();
    init_list.clear();
    eventbuffer.clear();
    eventbuffer_len = 0;
    wrapper_clock = [] { return time(nullptr); };
    receiver.close();
    cleanup_params();
    unsetenv("QOVD_SYSROOT");
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }

  static uint16_t dead_port() { return qovtest::dead_loopback_port(); }

  static void reap() {
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
  }

  // A wrapper device of that number, declared as the store loader leaves it.
  device* make(int32_t number) {
    device* d = internal_add_device(90, number, nullptr, 0, nullptr, nullptr);
    EXPECT_NE(d, nullptr);
    if (!d) return nullptr;
    d->firmware = std::string(d->version);
    d->_sync_paramsets(d, 99, 0);
    return d;
  }

  // setValue for VALUES parameters, putParamset for MASTER ones.
  int set(device* d, int16_t channel, const char* name, const std::string& value) {
    const param_rec* p = get_device_paramset_rec(d, channel, name);
    const uint8_t mode = p && param_set_kind(p) == PS_MASTER ? SET_PUTPARAMSET : SET_SETVALUE;
    return set_parameter(mode, d, channel, name, value.c_str(), 0);
  }
  std::string get(device* d, int16_t channel, const char* name) {
    return get_parameter(d, channel, name, "test").value_or("?");
  }

  // Every event sent since the last call, oldest first.
  std::vector<qovtest::Event> events() { return receiver.events(); }
  // Names of the events as "ch.NAME".
  static std::vector<std::string> names(const std::vector<qovtest::Event>& ev) {
    std::vector<std::string> out;
    for (const auto& e : ev) out.push_back(qovsupport::event_channel(e) + "." + e.datapoint);
    return out;
  }
  // The value of the last event of that datapoint as a number (NaN: none).
  static double value_of(const std::vector<qovtest::Event>& ev, const std::string& dp) {
    double v = NAN;
    for (const auto& e : ev) {
      if (e.datapoint != dp) continue;
      switch (e.value.tag) {
        case qovtest::Tag::Double: v = e.value.d; break;
        case qovtest::Tag::Integer: v = e.value.i; break;
        case qovtest::Tag::Boolean: v = e.value.b; break;
        default: v = std::strtod(e.value.s.c_str(), nullptr); break;
      }
    }
    return v;
  }

  // The queued connections of the receiver are accepted and closed.
  void drain() { receiver.drain(); }

  // Waits for a file written by a command child.
  std::string wait_file(const std::string& path, int ms = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      std::ifstream f(path);
      std::string text((std::istreambuf_iterator<char>(f)), {});
      if (!text.empty() && text.back() == '\n') return text;
      reap();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return "";
  }
  // Lets every command child end.
  void wait_children(int ms = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      const pid_t p = waitpid(-1, nullptr, WNOHANG);
      if (p < 0) return;  // none left
      if (p == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  void tick(int seconds = 1, int step = 1) {
    for (int i = 0; i < seconds; i += step) {
      wraptest::fake_now += step;
      for (device* d = device_list; d; d = d->next)
        if (d->_check_timer) d->_check_timer(d, 0);
      drain();
    }
  }
  // Timer passes every `step` seconds until the clock reaches t.
  void run_until(time_t t, int step = 1) {
    while (wraptest::fake_now < t) tick(step, step);
  }
};
