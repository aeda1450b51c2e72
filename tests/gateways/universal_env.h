// A fresh environment for the universal and ultrasonic family tests: a
// system root of its own with the work folder of command children, a clock
// the test moves, devices made by the factory, the event queue's lookups
// pointed at the real parameter records, one replay receiver
// (tests/support/event_receivers.h), and ports on pseudo-terminals linked
// into the port list.
#pragma once
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/children.h"
#include "core/config.h"
#include "core/daemon.h"
#include "core/serial_iface.h"
#include "gateways/alpha2_controller.h"
#include "gateways/sonic_device.h"
#include "gateways/universal_device.h"
#include "registry/ccu_calls.h"
#include "registry/device.h"
#include "registry/events.h"
#include "registry/param_values.h"
#include "registry/rpc_receivers.h"
#include "tests/harness/binrpc_wire.h"
#include "tests/harness/daemon_harness.h"
#include "tests/harness/pty_stick.h"
#include "tests/harness/raw_rpc_client.h"
#include "tests/support/event_receivers.h"
#include "tests/support/store_lines.h"

namespace gwtest {

inline time_t fake_now = 1704067200;
inline time_t fake_clock() { return fake_now; }

}  // namespace gwtest

class GatewayEnv : public ::testing::Test {
 protected:
  std::string root;
  qovsupport::replay_receiver receiver;
  std::vector<std::unique_ptr<qovtest::pty_stick>> ports;

  void SetUp() override {
    char tmpl[] = "/tmp/qovd_gw_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root = tmpl;
    setenv("QOVD_SYSROOT", root.c_str(), 1);
    std::filesystem::create_directories(root + "/var/cache/qovd");
    std::filesystem::create_directories(root + "/dev");
    cleanup_params();
    init_params_with_defaults();
    gwtest::fake_now = 1704067200;
    universal_clock = gwtest::fake_clock;
    sonic_clock = gwtest::fake_clock;
    alpha2_clock = gwtest::fake_clock;
    alpha2_controllers.clear();
    event_param_type = qovsupport::real_param_type;
    event_param_value = qovsupport::real_param_value;
    receiver.open();
  }

  void TearDown() override {
    wait_children(5000);
    qovsupport::clear_devices();
    while (usbroot) delusb(usbroot, -1);
    ports.clear();
    child_list.clear();
    init_list.clear();
    eventbuffer.clear();
    eventbuffer_len = 0;
    alpha2_controllers.clear();
    universal_clock = [] { return time(nullptr); };
    sonic_clock = [] { return time(nullptr); };
    alpha2_clock = [] { return time(nullptr); };
    receiver.close();
    cleanup_params();
    unsetenv("QOVD_SYSROOT");
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }

  // A device of that type and number as the creation page makes it, with its
  // paramsets declared and its description taken as announced.
  device* make(int type, int32_t number, const char* control = nullptr, const char* options = nullptr) {
    device* d = internal_add_device(type, number, nullptr, 0, control, options);
    EXPECT_NE(d, nullptr);
    if (!d) return nullptr;
    d->firmware = std::string(d->version);
    if (d->_sync_paramsets) d->_sync_paramsets(d, 99, 0);
    return d;
  }

  // setValue for VALUES parameters, putParamset for MASTER ones.
  static int set(device* d, int16_t channel, const char* name, const std::string& value) {
    make_wd(d, static_cast<uint16_t>(channel));
    const param_rec* p = get_device_paramset_rec(d, channel, name);
    const uint8_t mode = p && param_set_kind(p) == PS_MASTER ? SET_PUTPARAMSET : SET_SETVALUE;
    return set_parameter(mode, d, channel, name, value.c_str(), 0);
  }
  static std::string get(device* d, int16_t channel, const char* name) {
    return get_parameter(d, channel, name, "test").value_or("?");
  }

  // Every event sent since the last call, oldest first, as "ch.NAME=value".
  std::vector<std::string> events() { return qovsupport::event_lines(receiver.events(), text_of); }
  static std::string text_of(const qovtest::Value& v) {
    switch (v.tag) {
      case qovtest::Tag::Boolean: return v.b ? "1" : "0";
      case qovtest::Tag::Integer: return std::to_string(v.i);
      case qovtest::Tag::Double: {
        char t[32];
        std::snprintf(t, sizeof t, "%.3f", v.d);
        return t;
      }
      default: return v.s;
    }
  }

  // Reaps children and runs their exit callbacks until none is left.
  static bool wait_children(int timeout_ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      check_child_status();
      while (waitpid(-1, nullptr, WNOHANG) > 0) {
      }
      check_child_processes();
      bool running = false;
      for (const auto& c : child_list) running = running || c.status < 0;
      if (child_list.empty()) return true;
      if (!running) continue;
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  // A port on a pseudo-terminal, open and in the port list.
  serial_interface* add_port(const char* tty, uint8_t type, qovtest::pty_stick** stick_out = nullptr) {
    auto stick = std::make_unique<qovtest::pty_stick>();
    EXPECT_TRUE(stick->ok());
    stick->start();
    auto* p = new serial_interface();
    std::snprintf(p->tty, sizeof p->tty, "%s", tty);
    p->type = type;
    p->state = PORT_READY;
    p->fd = open(stick->slave_path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    EXPECT_GE(p->fd, 0);
    p->next = usbroot;
    usbroot = p;
    if (stick_out) *stick_out = stick.get();
    ports.push_back(std::move(stick));
    return p;
  }

  // The family's store lines of a device, followed by the next device's header.
  static std::string saved(device* d, const char* next_header) { return store_lines::save(d) + next_header; }
  // A fresh device of that address loaded from store lines; *rest gets the
  // line the family left for the store reader.
  static device* loaded(int type, int32_t number, std::string lines, std::string* rest) {
    device* d = internal_add_device(type, number, nullptr, 0, nullptr, nullptr);
    FILE* f = fmemopen(lines.data(), lines.size(), "r");
    std::string line;
    d->_load_paramset(d, f, &line, "2.13.1");
    std::fclose(f);
    if (rest) *rest = line;
    return d;
  }
  // What the status-page slot writes.
  static std::string listing(device* d) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return "";
    d->_list_paramset(d, sv[0]);
    close(sv[0]);
    std::string got;
    char buf[4096];
    ssize_t n;
    while ((n = read(sv[1], buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
    close(sv[1]);
    return got;
  }

  std::string path(const std::string& name) const { return root + "/" + name; }
  static std::string read_file(const std::string& p) { return qovsupport::read_file(p); }
  // Waits until a command child wrote the file (and ended).
  std::string wait_file(const std::string& p, int ms = 5000) {
    wait_children(ms);
    return read_file(p);
  }
};
