// Fixture of the qov family tests: the family's clock at a fixed moment in
// UTC, a log file, an empty device list, a stick in the port list whose
// written lines the test reads back, and every queued event recorded as
// "QOVttnnnnn:c.NAME=value".
#pragma once
#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/serial_iface.h"
#include "registry/device.h"
#include "registry/events.h"
#include "registry/param_values.h"
#include "registry/rpc_receivers.h"
#include "stick/qov_family.h"
#include "stick/stick.h"
#include "tests/support/test_root.h"

namespace qov_test {

// 2024-06-01 00:00:00 UTC, a Saturday.
constexpr time_t T0 = 1717200000;

inline time_t clock_now = T0;
inline time_t test_clock() { return clock_now; }
inline std::vector<std::string> events;

inline std::optional<std::string> recording_value(device* dev, int16_t channel, const char* name) {
  std::optional<std::string> v = get_parameter(dev, channel, name, nullptr);
  char address[40];
  std::snprintf(address, sizeof address, "QOV%02d%05d:%d", wd.type, static_cast<int>(wd.serial),
                static_cast<int16_t>(wd.channel));
  events.push_back(std::string(address) + "." + name + "=" + v.value_or("?"));
  return v;
}

class QovTest : public ::testing::Test {
 protected:
  std::string base;
  serial_interface* stick = nullptr;
  int far_end = -1;

  void SetUp() override {
    ASSERT_TRUE(qovsupport::make_root(base, "/tmp/qovd_qov_XXXXXX"));
    setenv("TZ", "UTC", 1);
    tzset();
    qovsupport::logged_defaults(base);
    set_param(P_LOGLEVEL, "1", 0);
    clock_now = T0;
    qov_clock = test_clock;
    last_fht_clocksync = 0;
    events.clear();
    rpc_events.clear();
    init_list.clear();
    event_param_value = recording_value;
    clear_devices();
    stick = add_stick("ttyACM0", &far_end);
  }
  void TearDown() override {
    clear_devices();
    while (usbroot) delusb(usbroot, -1);
    if (far_end >= 0) close(far_end);
    event_param_value = saved_value_;
    qov_clock = [] { return time(nullptr); };
    qovsupport::remove_root(base);
  }

  static void clear_devices() {
    while (device_list) internal_delete_device(device_list->type, device_list->serial);
  }

  // A connected stick in the port list; *far the end the test reads.
  static serial_interface* add_stick(const char* tty, int* far) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, sv) != 0) return nullptr;
    auto* p = new serial_interface();
    std::snprintf(p->tty, sizeof p->tty, "%s", tty);
    p->type = IFACE_QOV;
    p->state = PORT_READY;
    p->fd = sv[0];
    *far = sv[1];
    serial_interface** link = &usbroot;
    while (*link) link = &(*link)->next;
    *link = p;
    return p;
  }

  // The lines written to a stick since the last call.
  static std::vector<std::string> written(int far) {
    std::string bytes;
    char buf[512];
    ssize_t n;
    while ((n = read(far, buf, sizeof buf)) > 0) bytes.append(buf, static_cast<size_t>(n));
    std::vector<std::string> out;
    size_t start = 0, end;
    while ((end = bytes.find('\n', start)) != std::string::npos) {
      std::string line = bytes.substr(start, end - start);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      out.push_back(line);
      start = end + 1;
    }
    return out;
  }
  std::vector<std::string> sent() { return written(far_end); }

  // A device through the factory, declared as the registry does.
  static device* make(int type, int serial = 1, const char* control = nullptr) {
    device* d = internal_add_device(type, serial, nullptr, 0, control, nullptr);
    if (d && d->_sync_paramsets) d->_sync_paramsets(d, 99, 0);
    return d;
  }
  int feed(device* d, const std::string& line) { return process_qov_received(line.c_str(), stick, d); }
  static std::string value(device* d, int channel, const char* name) {
    return get_parameter(d, static_cast<int16_t>(channel), name, "test").value_or("?");
  }
  // The events recorded since the last call, then forgotten.
  static std::vector<std::string> taken() {
    std::vector<std::string> out;
    out.swap(events);
    return out;
  }
  // The recorded events of one name.
  static std::vector<std::string> named(const std::vector<std::string>& evs, const std::string& name) {
    std::vector<std::string> out;
    for (const std::string& e : evs)
      if (e.find("." + name + "=") != std::string::npos) out.push_back(e);
    return out;
  }
  std::string log() const {
    std::ifstream f(base + "/qovd.log", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  static int set(device* d, int channel, const char* name, const char* v) {
    return d->_set_parameter(d, static_cast<int16_t>(channel), name, v);
  }

 private:
  std::optional<std::string> (*saved_value_)(device*, int16_t, const char*) = event_param_value;
};

}  // namespace qov_test
