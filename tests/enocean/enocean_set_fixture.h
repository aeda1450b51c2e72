// The EnOcean parameter writes and timers in the test process: a system
// root of its own, the family's clock on a test clock, devices made by the
// factory, a fake ESP3 module on a pseudo-terminal as the gateway (it
// answers every packet, and a hook adds teach-in answers), and one
// registered receiver whose event messages are read back from the replay
// copies.
#pragma once
#include <gtest/gtest.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/port_startup.h"
#include "core/children.h"
#include "core/config.h"
#include "core/daemon.h"
#include "core/log.h"
#include "core/serial_iface.h"
#include "enocean/enocean_device.h"
#include "enocean/enocean_family.h"
#include "enocean/enocean_set.h"
#include "enocean/esp_link.h"
#include "registry/device.h"
#include "registry/events.h"
#include "registry/param_values.h"
#include "registry/rpc_receivers.h"
#include "tests/harness/binrpc_wire.h"
#include "tests/harness/fake_esp_module.h"
#include "tests/support/event_receivers.h"
#include "tests/support/test_root.h"

namespace enoset {

inline timeval test_clock{1704067200, 0};
inline void clock_read(timeval* now) { *now = test_clock; }
inline void system_time(timeval* now) { gettimeofday(now, nullptr); }

}  // namespace enoset

class EnoSetTest : public ::testing::Test {
 protected:
  std::string root;
  qovtest::fake_esp_module module;
  serial_interface* gw = nullptr;

  void SetUp() override {
    ASSERT_TRUE(qovsupport::make_root(root, "/tmp/qovd_enoset_XXXXXX", {"/var/cache/qovd", "/dev", "/tmp"}));
    qovsupport::logged_defaults(root);
    set_param(P_LOGLEVEL, "2", 0);
    init_log_buffer(1 << 16);
    enoset::test_clock = {1704067200, 0};
    enocean_clock = enoset::clock_read;
    event_param_type = qovsupport::real_param_type;
    event_param_value = qovsupport::real_param_value;
    receiver_.open();
    qovsupport::clear_devices();
  }

  void TearDown() override {
    {
      std::lock_guard<std::mutex> lock(later_mu_);
      for (std::thread& t : later_) t.join();
      later_.clear();
    }
    qovsupport::clear_devices();
    while (usbroot) delusb(usbroot, -1);
    module.stop();
    child_list.clear();
    init_list.clear();
    eventbuffer.clear();
    eventbuffer_len = 0;
    rpc_events.clear();
    enocean_clock = enoset::system_time;
    receiver_.close();
    qovsupport::remove_root(root);
  }

  // The fake module as an ESP3 gateway (base ID FF801280, chip ID 01A2B3C4),
  // started and connected; what it saw of the start-up is forgotten.
  serial_interface* connect_gateway(const char* tty = "ttyE2") {
    module.link_as(root + "/dev/" + tty);
    module.start();
    auto* p = new serial_interface;
    std::snprintf(p->tty, sizeof p->tty, "%s", tty);
    p->type = IFACE_ESP3;
    p->flags = IFACE_RAW;
    p->state = PORT_READY;
    p->cflag = 0x1031;
    p->next = usbroot;
    usbroot = p;
    connect_port(p);
    qovtest::run_port_startup(p);
    EXPECT_GE(p->fd, 0);
    module.clear();
    gw = p;
    return p;
  }

  // A device as the creation page makes it, declared and taken as announced.
  static device* make(int type, int32_t serial, const char* control = nullptr) {
    device* d = internal_add_device(type, serial, nullptr, 0, control, nullptr);
    EXPECT_NE(d, nullptr);
    if (!d) return nullptr;
    d->firmware = std::string(d->version);
    d->_sync_paramsets(d, 99, 0);
    return d;
  }
  // A VLD device (type 37) taught in as 01020304.
  device* vld(int serial, const char* control = nullptr) {
    device* d = make(37, serial, control);
    set(d, -1, "CODE", "01020304");
    set(d, -1, "LEARN", "0");
    sent();
    events();
    return d;
  }
  // A VLD telegram to that device as sent() shows it: the bytes, the chip
  // ID 01A2B3C4, status 00, and the optional data to 01020304.
  static std::string to_device(const std::string& bytes) { return bytes + "01A2B3C400|0301020304FF00"; }
  template <class T>
  static T* as(device* d) {
    return static_cast<T*>(enocean_of(d));
  }

  // putParamset for MASTER parameters, setValue for VALUES ones, through the
  // registry as the controller's calls go; a name the device does not
  // declare goes to the slot itself. -1 the device level.
  static int set(device* d, int16_t channel, const char* name, const std::string& value) {
    make_wd(d, static_cast<uint16_t>(channel));
    const param_rec* p = get_device_paramset_rec(d, channel, name);
    if (!p) return d->_set_parameter(d, channel, name, value.c_str());
    const uint8_t mode = param_set_kind(p) == PS_MASTER ? SET_PUTPARAMSET : SET_SETVALUE;
    const int r = set_parameter(mode, d, channel, name, value.c_str(), 0);
    if (r == 0 && mode == SET_SETVALUE) {
      make_wd(d, static_cast<uint16_t>(channel));
      execute_event_put(name);
      send_rpc_events(0);
    }
    return r;
  }
  static std::string get(device* d, int16_t channel, const char* name) {
    return get_parameter(d, channel, name, "test").value_or("?");
  }

  // The radio telegrams the module got since the last call, as "data" or
  // "data|optional" in hex.
  std::vector<std::string> sent() {
    std::vector<std::string> out;
    for (const qovtest::esp3_seen& p : module.packets()) {
      if (p.type != 0x01) continue;
      std::string s = qovtest::to_hex(p.data);
      if (!p.optional.empty()) s += "|" + qovtest::to_hex(p.optional);
      out.push_back(s);
    }
    module.clear();
    return out;
  }

  // Every event sent since the last call, oldest first, as "ch.NAME=value"
  // ("-" for the device itself).
  std::vector<std::string> events() { return qovsupport::event_lines(receiver_.events(), text_of); }
  static std::string text_of(const qovtest::Value& v) {
    switch (v.tag) {
      case qovtest::Tag::Boolean: return v.b ? "1" : "0";
      case qovtest::Tag::Integer: return std::to_string(v.i);
      case qovtest::Tag::Double: {
        char t[32];
        std::snprintf(t, sizeof t, "%.2f", v.d);
        return t;
      }
      default: return v.s;
    }
  }

  // Bytes the module writes after a pause, as a radio answer comes after
  // the module's own RESPONSE. Safe to call from the module's hook.
  void inject_later(int ms, std::string bytes) {
    std::lock_guard<std::mutex> lock(later_mu_);
    later_.emplace_back([this, ms, bytes] {
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      module.inject(bytes);
    });
  }

  static void advance(int seconds) { enoset::test_clock.tv_sec += seconds; }
  static int32_t now() { return static_cast<int32_t>(enoset::test_clock.tv_sec); }

  bool logged(const std::string& what) const {
    return qovsupport::log_text(root).find(what) != std::string::npos;
  }

 private:
  qovsupport::replay_receiver receiver_;
  std::mutex later_mu_;
  std::vector<std::thread> later_;
};
