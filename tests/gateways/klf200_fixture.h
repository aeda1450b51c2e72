// Fixture of the KLF 200 family tests: a fresh system root, UTC, a clock
// the test moves, a KLF200 port on a socket pair whose far end plays the
// gateway (frames written there are read back with the gateway's own
// decoder, frames for the daemon go in with its encoder), devices through
// the factory, and a loopback receiver whose event messages are read back
// from the replay copies.
#pragma once
#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/daemon.h"
#include "core/log.h"
#include "core/serial_iface.h"
#include "gateways/gateways.h"
#include "gateways/klf200_device.h"
#include "gateways/klf200_lists.h"
#include "gateways/klf200_link.h"
#include "registry/device.h"
#include "registry/events.h"
#include "registry/param_values.h"
#include "registry/rpc_receivers.h"
#include "tests/harness/binrpc_wire.h"
#include "tests/harness/fake_klf200.h"
#include "tests/harness/raw_rpc_client.h"
#include "tests/support/event_receivers.h"

namespace klftest {

// 2024-06-01 12:00:00 UTC.
constexpr time_t T0 = 1717243200;
inline time_t clock_now = T0;
inline time_t test_clock() { return clock_now; }
inline double test_random() { return 0.5; }

using bytes = std::vector<uint8_t>;

}  // namespace klftest

class KlfTest : public ::testing::Test {
 protected:
  std::string root;
  serial_interface* port = nullptr;
  int far = -1;
  qovsupport::replay_receiver receiver;

  void SetUp() override {
    char tmpl[] = "/tmp/qovd_klf_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root = tmpl;
    setenv("QOVD_SYSROOT", root.c_str(), 1);
    setenv("TZ", "UTC", 1);
    tzset();
    std::filesystem::create_directories(root + "/var/cache");
    cleanup_params();
    init_params_with_defaults();
    set_param(P_LOGFILE, root + "/qovd.log", 0);
    set_param(P_LOGLEVEL, "1", 0);
    init_log_buffer(64 * 1024);
    klftest::clock_now = klftest::T0;
    klf200_clock = klftest::test_clock;
    klf200_random = klftest::test_random;
    event_param_type = qovsupport::real_param_type;
    event_param_value = qovsupport::real_param_value;
    reset_link_state();
    receiver.listen_and_register();
    rpc_events.clear();
    port = add_port("ttyKLF", &far);
    ASSERT_NE(port, nullptr);
  }

  void TearDown() override {
    while (device_list) internal_delete_device(device_list->type, device_list->serial);
    while (usbroot) delusb(usbroot, -1);
    if (far >= 0) close(far);
    receiver.close();
    init_list.clear();
    eventbuffer.clear();
    eventbuffer_len = 0;
    reset_link_state();
    klf200_clock = [] { return time(nullptr); };
    set_param(P_LOGFILE, "", 0);
    cleanup_params();
    unsetenv("QOVD_SYSROOT");
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }

  static void reset_link_state() {
    TTY_KLF200_connecting = 0;
    TTY_KLF200_reconnect_ts = 0;
    SESSION_ID = 0;
    klf200_login_refused = 0;
    klf200_queue_since = 0;
    del_sn_list(TTY_NODE_LIST);
    del_sn_list(TTY_SCENE_LIST);
    del_sn_list(TTY_GROUP_LIST);
    TTY_NODE_OPTIONLIST.clear();
    TTY_SCENE_OPTIONLIST.clear();
  }

  // An open KLF200 port in the port list; *far_end is the gateway's side.
  static serial_interface* add_port(const char* tty, int* far_end) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, sv) != 0) return nullptr;
    auto* p = new serial_interface();
    std::snprintf(p->tty, sizeof p->tty, "%s", tty);
    p->type = IFACE_KLF200;
    p->flags = IFACE_RAW;
    p->state = PORT_READY;
    p->cflag = 0x1031;
    p->fd = sv[0];
    p->rx_buf = std::make_unique<uint8_t[]>(SERIAL_RING_SIZE);
    p->last_data = klftest::clock_now;
    *far_end = sv[1];
    serial_interface** link = &usbroot;
    while (*link) link = &(*link)->next;
    *link = p;
    return p;
  }

  // The gateway's answers to the log-in and the start-up's queries.
  void answer_start_up() {
    answer(0x3001, {0});
    answer(0x2001, {});
    answer(0x0009, {0, 2, 0, 0, 71, 0, 6, 14, 3});
    answer(0x0203, {0});
    answer(0x040D, {0});
    answer(0x022A, {0, 0});
    answer(0x0241, {});
  }

  // The port logged in, nothing pending, the send ring empty.
  void logged_in() {
    init_klf200(port);
    answer_start_up();
    sent();
    ASSERT_TRUE(klf200_authenticated(port));
    ASSERT_FALSE(klf200_pending(port));
    TTY_KLF200_connecting = 0;
  }

  // A frame from the gateway, through the receive loop.
  int answer(uint16_t command, const klftest::bytes& data, int trace = 1) {
    return feed(qovtest::fake_klf200::encode(command, data), trace);
  }
  int feed(const std::string& wire, int trace = 1) {
    write_ser_rawbuffer(port, wire.data(), static_cast<int>(wire.size()));
    return process_klf200_received(port, trace);
  }
  // What the daemon wrote to the gateway since the last call.
  std::string wire() {
    std::string out;
    char buf[1024];
    ssize_t n;
    while ((n = read(far, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    return out;
  }
  std::vector<qovtest::klf_frame> sent() {
    int bad = 0;
    std::vector<qovtest::klf_frame> out = qovtest::fake_klf200::decode(wire(), nullptr, &bad);
    EXPECT_EQ(bad, 0);
    return out;
  }
  static std::vector<uint16_t> commands(const std::vector<qovtest::klf_frame>& frames) {
    std::vector<uint16_t> out;
    for (const auto& f : frames) out.push_back(f.command);
    return out;
  }
  static std::string hex(const std::string& bytes) {
    std::string out;
    char b[4];
    for (unsigned char c : bytes) {
      std::snprintf(b, sizeof b, "%s%02X", out.empty() ? "" : " ", c);
      out += b;
    }
    return out;
  }

  // A device through the factory, declared as the store loader leaves it.
  static klf200_device* make(int32_t serial) {
    device* d = internal_add_device(19, serial, nullptr, 0, nullptr, nullptr);
    if (d && d->_sync_paramsets) d->_sync_paramsets(d, 99, 0);
    return as_klf200(d);
  }
  static sn_list sn_entry(uint8_t id, const char* name, uint16_t type) {
    sn_list e;
    e.id = id;
    std::snprintf(e.name, sizeof e.name, "%s", name);
    e.type = type;
    return e;
  }
  static std::vector<int> ids(const sn_entries& list) {
    std::vector<int> out;
    for (const sn_list& e : list) out.push_back(e.id);
    return out;
  }
  // A node in the gateway's list, as its information notification leaves it.
  static void known_node(uint8_t id, const char* name, uint16_t type = 0x0101) {
    update_sn_list(TTY_NODE_LIST, sn_entry(id, name, type));
  }
  // Logged in, the gateway's node 3 "Door" known and a blind driving it.
  klf200_device* blind_on_node_3() {
    logged_in();
    known_node(3, "Door");
    klf200_device* d = make(1001);
    if (d) d->node_id = 3;
    return d;
  }

  static std::string get(device* d, int16_t channel, const char* name) {
    return get_parameter(d, channel, name, "test").value_or("?");
  }
  static int set(device* d, int16_t channel, const char* name, const std::string& value) {
    return d->_set_parameter(d, channel, name, value.c_str());
  }

  // Every event sent since the last call as "ch.NAME=value".
  std::vector<std::string> events() {
    return qovsupport::event_lines(receiver.events(), [](const qovtest::Value& v) { return qovtest::describe(v); });
  }
  static bool has(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
  }

  std::string log() const {
    std::ifstream f(root + "/qovd.log", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  bool logged(const std::string& text) const { return log().find(text) != std::string::npos; }

  // One second of the device timers (run index 0 for the last device).
  void tick(int seconds = 1) {
    for (int i = 0; i < seconds; i++) {
      klftest::clock_now++;
      for (device* d = device_list; d; d = d->next)
        if (d->_check_timer) d->_check_timer(d, d->next && d->next->_check_timer == d->_check_timer ? 1 : 0);
    }
  }
};
