// A fresh environment for the radio-stick family tests (weather, AskSin,
// FS20): a system root of its own with the daemon's folders and log file, an
// empty device list, the families' clocks on a test clock, stick ports in
// `usbroot` (a pseudo-terminal stick where the test reads what the family
// writes) and one accepting event receiver registered the way init registers
// it (tests/support/event_receivers.h).
#pragma once
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/ini_file.h"
#include "core/serial_iface.h"
#include "registry/paramset_store.h"
#include "registry/receive_routing.h"
#include "stick/asksin_records.h"
#include "stick/fs20_records.h"
#include "stick/weather_records.h"
#include "tests/harness/pty_stick.h"
#include "tests/support/event_receivers.h"
#include "tests/support/test_root.h"

namespace stick_test {

// The test clock: every family clock reads it.
inline time_t test_now = 0;
inline long test_usec = 0;
inline time_t clock_now() { return test_now; }
inline void clock_timeval(timeval* now) {
  now->tv_sec = test_now;
  now->tv_usec = test_usec;
}
// A local time of today (the test's time zone) as seconds since 1970.
inline time_t local_time(int hour, int minute, int second) {
  time_t t = time(nullptr);
  struct tm tm {};
  localtime_r(&t, &tm);
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;
  return mktime(&tm);
}

// An event value as a number (integer, boolean or double).
inline double num(const qovtest::Value& v) {
  if (v.tag == qovtest::Tag::Integer) return v.i;
  if (v.tag == qovtest::Tag::Boolean) return v.b;
  if (v.tag == qovtest::Tag::Double) return v.d;
  return std::strtod(v.s.c_str(), nullptr);
}

class StickEnv : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(qovsupport::make_root(base_, "/tmp/qovd_stick_XXXXXX", {"/var/cache/qovd", "/tmp", "/root"}));
    qovsupport::logged_defaults(base_);
    rootdir = base_ + "/root/";
    clear_devices();
    test_now = local_time(10, 0, 0);
    saved_weather_clock_ = weather_clock;
    saved_asksin_clock_ = asksin_clock;
    saved_fs20_clock_ = fs20_clock;
    weather_clock = clock_now;
    asksin_clock = clock_now;
    fs20_clock = clock_timeval;
    test_usec = 0;
    receiver_.open("stick-test");
  }

  void TearDown() override {
    wait_children(3000);
    init_list.clear();
    rpc_events.clear();
    eventbuffer.clear();
    eventbuffer_len = 0;
    receiver_.close();
    clear_devices();
    while (usbroot) delusb(usbroot, -1);
    child_list.clear();
    weather_clock = saved_weather_clock_;
    asksin_clock = saved_asksin_clock_;
    fs20_clock = saved_fs20_clock_;
    qovsupport::remove_root(base_);
  }

  static void clear_devices() { qovsupport::clear_devices(); }

  // A device made by the factory as the creation page makes it, with its
  // paramsets declared.
  static device* create(int type, int32_t number, int flag = 0, const char* control = nullptr) {
    device* d = internal_add_device(type, number, nullptr, flag, control, nullptr);
    if (d && d->_sync_paramsets) d->_sync_paramsets(d, 99, 0);
    return d;
  }

  // A port of that type in `usbroot`, closed (lines are only received).
  static serial_interface* port(uint8_t type, const char* tty = "ttyACM0") {
    auto* p = new serial_interface();
    std::snprintf(p->tty, sizeof p->tty, "%s", tty);
    p->type = type;
    p->kind = type;
    p->state = PORT_READY;
    p->next = usbroot;
    usbroot = p;
    return p;
  }
  // A stick port whose writes reach the pseudo-terminal stick.
  serial_interface* stick_port(const char* tty = "ttyACM0") {
    if (!stick_) {
      stick_ = std::make_unique<qovtest::pty_stick>();
      EXPECT_TRUE(stick_->ok());
      stick_->start();
    }
    serial_interface* p = port(IFACE_QOV, tty);
    p->fd = open(stick_->slave_path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    EXPECT_GE(p->fd, 0);
    return p;
  }
  qovtest::pty_stick& stick() { return *stick_; }

  // A line as the port code hands it to the routing; the number of devices
  // that took it.
  static int feed(const std::string& line, serial_interface* iface) { return process_usb_received(line.c_str(), iface); }
  // A stick line as the routing gets it after the port's own rewriting (the
  // weather receiver's records become "K" lines first).
  static int route(const std::string& line, serial_interface* iface) { return process_received(line.c_str(), iface); }

  // Writes the store and reads it back into fresh devices, as a restart does.
  static void store_round_trip() {
    const uint8_t was = working;
    working = 1;  // the store is written only while the daemon works
    save_current_paramsets(SAVE_COPY_ALWAYS);
    working = was;
    clear_devices();
    load_current_paramsets();
  }
  std::string store_text() const { return read_file(rootdir + "qovd.ps"); }
  // Writes a store of these device lines and loads it, as a start does.
  static void load_store(const std::vector<std::string>& lines) {
    std::string text = "0 0\n2.13.1 0\n";
    for (const auto& l : lines) text += l + "\n";
    std::ofstream(rootdir + "qovd.ps") << text + "EOF\n";
    clear_devices();
    load_current_paramsets();
  }

  static bool wait_children(int timeout_ms) { return qovsupport::wait_children(timeout_ms); }

  // Every event received since the last call, in order.
  std::vector<qovtest::Event> events() { return receiver_.events(); }

  // "ADDRESS.DATAPOINT=value" of each event, values as numbers ("%g").
  static std::vector<std::string> texts(const std::vector<qovtest::Event>& evs) {
    std::vector<std::string> out;
    for (const auto& e : evs) {
      char v[64];
      if (e.value.tag == qovtest::Tag::String)
        std::snprintf(v, sizeof v, "'%s'", e.value.s.c_str());
      else
        std::snprintf(v, sizeof v, "%g", num(e.value));
      out.push_back(e.address + "." + e.datapoint + "=" + v);
    }
    return out;
  }
  std::vector<std::string> event_texts() { return texts(events()); }

  // The value text the registry reads (getValue, getParamset).
  static std::string value(device* d, int16_t ch, const char* name) { return qovsupport::value_text(d, ch, name); }
  // A value written as setValue (VALUES) or putParamset (MASTER) writes it,
  // with wd naming the device as the RPC server sets it.
  static int set_value(device* d, int16_t ch, const char* name, const std::string& v) {
    make_wd(d, static_cast<uint16_t>(ch));
    return set_parameter(SET_SETVALUE, d, ch, name, v.c_str(), 0);
  }
  static int put_master(device* d, int16_t ch, const char* name, const std::string& v) {
    make_wd(d, static_cast<uint16_t>(ch));
    return set_parameter(SET_PUTPARAMSET, d, ch, name, v.c_str(), 0);
  }
  // The flags and operations a channel declares for a name; -1 when absent.
  static int flags_of(device* d, int16_t ch, const char* name) {
    const param_rec* p = get_device_paramset_rec(d, ch, name);
    return p ? param_flags(p) : -1;
  }
  static int ops_of(device* d, int16_t ch, const char* name) {
    const param_rec* p = get_device_paramset_rec(d, ch, name);
    return p ? param_operations(p) : -1;
  }

  // What the settings slot writes, read through a socket pair.
  static std::string listing(device* d) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return "<no socket>";
    if (d->_list_paramset) d->_list_paramset(d, sv[0]);
    close(sv[0]);
    std::string out;
    char buf[512];
    ssize_t n;
    while ((n = read(sv[1], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    close(sv[1]);
    return out;
  }

  static std::string read_file(const std::string& path) { return qovsupport::read_file(path); }
  std::string log_text() const { return read_file(base_ + "/qovd.log"); }
  std::string dir() const { return base_; }

 private:
  std::string base_;
  qovsupport::accepting_receiver receiver_;
  std::unique_ptr<qovtest::pty_stick> stick_;
  time_t (*saved_weather_clock_)() = nullptr;
  time_t (*saved_asksin_clock_)() = nullptr;
  void (*saved_fs20_clock_)(timeval*) = nullptr;
};

}  // namespace stick_test
