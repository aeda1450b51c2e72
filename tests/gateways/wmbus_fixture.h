// Shared set-up of the wM-Bus tests: the system family's environment (a
// system root of its own, an empty device list, one loopback event
// receiver), a log file, the family's clock in the test's hand, module ports
// on pseudo-terminals played by the fake module, and telegram builders.
#pragma once
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <list>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/serial_iface.h"
#include "gateways/gateways.h"
#include "gateways/wmbus_family.h"
#include "gateways/wmod_link.h"
#include "registry/address_list.h"
#include "tests/harness/fake_wmod_module.h"
#include "tests/logic/system_test_env.h"

using qovtest::bytes;
using qovtest::from_hex;

class WmbusEnv : public SystemEnv {
 protected:
  void SetUp() override {
    SystemEnv::SetUp();
    set_param(P_LOGFILE, dir() + "/qovd.log", 0);
    set_param(P_LOGLEVEL, "2", 0);
    saved_clock_ = wmbus_clock;
    clock = 1700000000;  // 2023-11-14 22:13:20 UTC
    wmbus_clock = [] { return clock; };
    free_address_list();
  }
  void TearDown() override {
    while (usbroot) delusb(usbroot, -1);
    wmbus_clock = saved_clock_;
    set_param(P_LOGFILE, "", 0);
    set_param(P_LOGLEVEL, "", 0);
    free_address_list();
    SystemEnv::TearDown();
  }

  static inline uint32_t clock = 0;

  // A fake module over a socket pair (a pseudo-terminal's number can be
  // opened by any process that once had it: the daemon tests use those),
  // started, living until after TearDown.
  qovtest::fake_wmod_module& new_module() {
    qovtest::fake_wmod_module& m = modules_.emplace_back(true);
    m.start();
    return m;
  }

  // A device of type 25 as the creation page makes it, its paramsets declared.
  static device* add(int32_t number) {
    device* d = internal_add_device(WMBUS_TYPE, number, nullptr, 0, nullptr, nullptr);
    if (d && d->_sync_paramsets) d->_sync_paramsets(d, 99, 0);
    return d;
  }
  static wmod_meter* meter(int32_t number = 1) { return static_cast<wmod_meter*>(add(number)); }
  static wmod_power* power(int32_t number = 1001) { return static_cast<wmod_power*>(add(number)); }

  // A module port on the fake module's other side, as the port code leaves
  // it before its start-up: raw, with its receive ring.
  static serial_interface* module_port(const qovtest::fake_wmod_module& m, const char* tty = "ttyWM0",
                                       uint8_t flags = IFACE_RAW) {
    auto* p = new serial_interface();
    std::snprintf(p->tty, sizeof p->tty, "%s", tty);
    p->type = IFACE_WMOD;
    p->flags = flags;
    p->state = PORT_READY;
    p->rx_buf = std::make_unique<uint8_t[]>(SERIAL_RING_SIZE);
    p->fd = m.open_peer();
    p->next = usbroot;
    usbroot = p;
    return p;
  }
  // A closed port record of some type (a stick, or a module port without descriptor).
  static serial_interface* plain_port(const char* tty, uint8_t type) {
    auto* p = new serial_interface();
    std::snprintf(p->tty, sizeof p->tty, "%s", tty);
    p->type = type;
    p->rx_buf = std::make_unique<uint8_t[]>(SERIAL_RING_SIZE);
    p->next = usbroot;
    usbroot = p;
    return p;
  }

  // Bytes put into a port's receive ring as if read from it.
  static void to_ring(serial_interface* p, const bytes& b) { write_ser_rawbuffer(p, b.data(), static_cast<int>(b.size())); }

  // A telegram from its C field on: C 44, manufacturer 2D 2C ("KAM"), the
  // number little-endian, version 01, the medium, CI, access number 10,
  // status, configuration word, then the records.
  static bytes telegram(uint32_t id, uint8_t medium, const std::string& records_hex, uint8_t status = 0,
                        uint8_t config_hi = 0, uint8_t ci = 0x7A, uint8_t access = 0x10) {
    bytes t = from_hex("442D2C");
    for (int i = 0; i < 4; i++) t.push_back(static_cast<char>(id >> (8 * i)));
    t += {static_cast<char>(0x01), static_cast<char>(medium), static_cast<char>(ci), static_cast<char>(access),
          static_cast<char>(status), 0, static_cast<char>(config_hi)};
    return t + from_hex(records_hex);
  }
  // The radio-link frame of a telegram as a module delivers it.
  static bytes radio_frame(const bytes& t, std::optional<uint8_t> rssi = 0x64) {
    return qovtest::module_frame(2, 3, t, rssi);
  }
  static int decode(serial_interface* port, const bytes& frame, int8_t trace = 0) {
    return process_wmod_packet(port, reinterpret_cast<const uint8_t*>(frame.data()), frame.size(), trace);
  }

  std::string log() const { return read_file(dir() + "/qovd.log"); }
  bool logged(const std::string& text) const { return log().find(text) != std::string::npos; }

  // The values of the events of one address and datapoint.
  static std::vector<qovtest::Value> values(const std::vector<qovtest::Event>& evs, const std::string& address,
                                            const std::string& datapoint) {
    std::vector<qovtest::Value> out;
    for (const auto& e : evs)
      if (e.address == address && e.datapoint == datapoint) out.push_back(e.value);
    return out;
  }
  // A number, boolean or text event value as a double (nan for others).
  static double num(const qovtest::Value& v) {
    switch (v.tag) {
      case qovtest::Tag::Integer: return v.i;
      case qovtest::Tag::Boolean: return v.b;
      case qovtest::Tag::Double: return v.d;
      default: return std::nan("");
    }
  }
  // The last event value of that address and datapoint as a number.
  static double last(const std::vector<qovtest::Event>& evs, const std::string& address, const std::string& dp) {
    const auto v = values(evs, address, dp);
    return v.empty() ? std::nan("") : num(v.back());
  }
  static std::vector<std::string> names(const std::vector<qovtest::Event>& evs) {
    std::vector<std::string> out;
    for (const auto& e : evs) out.push_back(e.address + "." + e.datapoint);
    return out;
  }

 private:
  uint32_t (*saved_clock_)() = nullptr;
  std::list<qovtest::fake_wmod_module> modules_;
};
