// Fixture of the port tests: a fresh system root, empty port and settings
// lists, and helpers to make ports, play sticks and run the receive step.
#pragma once
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "core/config.h"
#include "core/daemon.h"
#include "core/serial_iface.h"
#include "core/tty_setting.h"
#include "tests/harness/fake_sysfs.h"
#include "tests/harness/pty_stick.h"

// The recording device behind qovtest::routed_lines and serial_changes
// (serial_seams_test.cpp): listed by SetUp, removed by TearDown.
void install_port_recorder();
void remove_port_recorder();

class PortTest : public ::testing::Test {
 protected:
  std::string root;

  void SetUp() override {
    char tmpl[] = "/tmp/qovd_ports_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root = tmpl;
    setenv("QOVD_SYSROOT", root.c_str(), 1);
    std::filesystem::create_directories(root + "/dev");
    std::filesystem::create_directories(root + "/var/cache");
    reset_globals();
    install_port_recorder();
    param[P_QOVINITCMD] = "X21";
  }
  void TearDown() override {
    reset_globals();
    remove_port_recorder();
    unsetenv("QOVD_SYSROOT");
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  static void reset_globals() {
    while (usbroot) delusb(usbroot, -1);
    serdev.clear();
    connect_all_usb = 1;
    qovinitialized = 0;
    usbcheck = 0;
    sw_restart = 0;
    FD_ZERO(&active_fd_set);
    param[P_QOVINITCMD].reset();
    qovtest::clear_seams();
  }

  std::string at(const std::string& path) const { return root + path; }
  std::string read(const std::string& path) const {
    std::ifstream f(at(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }

  // A record linked into usbroot (at its head), as a scan would leave it.
  static serial_interface* add_port(const char* tty, uint8_t type, uint8_t flags = 0, const char* usb_path = "") {
    auto* p = new serial_interface;
    std::snprintf(p->tty, sizeof p->tty, "%s", tty);
    std::snprintf(p->usb_path, sizeof p->usb_path, "%s", usb_path);
    p->type = type;
    p->flags = flags;
    p->state = PORT_READY;
    p->cflag = 0x3D;
    p->next = usbroot;
    usbroot = p;
    return p;
  }

  // A setting as the TTY keys would leave it, kept sorted by name.
  static tty_setting& setting(const std::string& name) {
    if (tty_setting* s = find_tty_setting(name.c_str())) return *s;
    tty_setting s;
    s.name = name;
    auto it = serdev.begin();
    while (it != serdev.end() && it->name < name) ++it;
    return *serdev.insert(it, s);
  }

  // Runs the receive step whenever the port is readable, until the
  // predicate holds or the time is up.
  template <class Pred>
  static bool pump_until(serial_interface* p, Pred pred, int timeout_ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!pred()) {
      if (std::chrono::steady_clock::now() > end) return false;
      if (p->fd < 0) {
        usleep(10000);
        continue;
      }
      pollfd pfd{p->fd, POLLIN, 0};
      if (poll(&pfd, 1, 20) > 0) interface_receive_step(p);
      // The start-up steps' time limits, as the loop's tick looks at them.
      if (p->fd >= 0) port_startup_tick(*p);
    }
    return true;
  }
  static void pump_for(serial_interface* p, int ms) {
    pump_until(p, [] { return false; }, ms);
  }

  static std::vector<std::string> routed_texts() {
    std::vector<std::string> out;
    for (const auto& r : qovtest::routed_snapshot()) out.push_back(r.text);
    return out;
  }
};

// Reads what arrived on a socket within the time.
inline std::string drain_socket(int fd, int timeout_ms) {
  std::string out;
  char buf[512];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) break;
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
    timeout_ms = 20;
  }
  return out;
}
