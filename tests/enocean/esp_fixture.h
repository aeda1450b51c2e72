// Fixture of the ESP link tests: a fresh system root with a log file, empty
// port, device and address lists, recording receivers in place of the
// EnOcean decoder and the DALI family, a device that records the lines the
// routing offers and the port changes, and ports of three sorts: a bare
// ring, a socket that shows what was written, a fake module on a pty.
#pragma once
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/port_startup.h"
#include "core/config.h"
#include "core/daemon.h"
#include "core/log.h"
#include "core/serial_iface.h"
#include "core/tty_setting.h"
#include "enocean/enocean.h"
#include "enocean/esp_link.h"
#include "enocean/esp_receive.h"
#include "enocean/esp_send.h"
#include "registry/address_list.h"
#include "registry/events.h"
#include "tests/harness/fake_esp_module.h"
#include "tests/registry/test_family_routing.h"

namespace esp_test {

// What the EnOcean receiver was handed.
struct telegram {
  std::string tty;
  int type = 0;
  int kind = 0;
  uint32_t sender = 0;  // big-endian reading
  std::string data;     // hex
  std::string optional; // hex
  int dbm = 0;
  // The event device at the time of the call (decoders select their own).
  uint32_t wd_serial = 0;
};
struct dali_answer {
  uint32_t source = 0;
  std::string data;
  int dbm = 0;
};

inline std::vector<telegram> telegrams;
inline std::vector<dali_answer> dali_answers;
// What the recording EnOcean receiver answers (devices that took it).
inline int taken_by = 0;
// Called inside the recording receiver (a decoder that sends, for example).
inline void (*on_telegram)(serial_interface* iface) = nullptr;

inline std::string hex(const uint8_t* b, int n) {
  return n > 0 && b ? hex_text(b, static_cast<size_t>(n)) : std::string();
}

inline int record_telegram(serial_interface* iface, uint8_t type, uint8_t kind, uint32_t sender, int n,
                           const uint8_t* data, int m, const uint8_t* optional, int dbm) {
  telegrams.push_back({iface ? iface->tty : "", type, kind, esp_id_number(sender), hex(data, n), hex(optional, m),
                       dbm, wd.serial});
  if (on_telegram) on_telegram(iface);
  return taken_by;
}
inline int record_dali(serial_interface*, uint32_t source, int n, const uint8_t* data, int dbm) {
  dali_answers.push_back({esp_id_number(source), hex(data, n), dbm});
  return 1;
}

// A type-40 device of its own: the lines the routing offers it are recorded.
constexpr int32_t RECORDER_SERIAL = 77;

}  // namespace esp_test

class EspTest : public ::testing::Test {
 protected:
  std::string root;
  std::vector<int> peers;

  void SetUp() override {
    char tmpl[] = "/tmp/qovd_esp_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root = tmpl;
    setenv("QOVD_SYSROOT", root.c_str(), 1);
    std::filesystem::create_directories(root + "/dev");
    cleanup_params();
    init_params_with_defaults();
    set_param(P_LOGFILE, root + "/qovd.log", 0);
    set_param(P_LOGLEVEL, "2", 0);
    init_log_buffer(1 << 16);
    reset();
    routing_test::install_receivers();
    routing_test::add_device(40, esp_test::RECORDER_SERIAL);
    esp_telegram_receivers = {esp_test::record_telegram, esp_test::record_dali};
  }
  void TearDown() override {
    reset();
    esp_telegram_receivers = esp_family_receivers();
    routing_test::restore_receivers();
    for (int fd : peers) close(fd);
    set_param(P_LOGFILE, "", 0);
    cleanup_params();
    unsetenv("QOVD_SYSROOT");
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  static void reset() {
    while (usbroot) delusb(usbroot, -1);
    serdev.clear();
    connect_all_usb = 1;
    sw_restart = 0;
    FD_ZERO(&active_fd_set);
    routing_test::clear_devices();
    routing_test::clear_records();
    free_address_list();
    rpc_events.clear();
    wd = wd_rec{};
    esp_test::telegrams.clear();
    esp_test::dali_answers.clear();
    esp_test::taken_by = 0;
    esp_test::on_telegram = nullptr;
  }

  // A port record at the head of usbroot, as a scan leaves it.
  static serial_interface* add_port(const char* tty, uint8_t type) {
    auto* p = new serial_interface;
    std::snprintf(p->tty, sizeof p->tty, "%s", tty);
    p->type = type;
    p->flags = IFACE_RAW;
    p->state = PORT_READY;
    p->cflag = 0x1031;
    p->next = usbroot;
    usbroot = p;
    return p;
  }
  // A closed port with a receive ring (the readers and the classifier).
  static serial_interface* ring_port(uint8_t type, const char* tty = "ttyE0") {
    serial_interface* p = add_port(tty, type);
    p->rx_buf = std::make_unique<uint8_t[]>(SERIAL_RING_SIZE);
    return p;
  }
  // A port whose writes arrive on the returned socket.
  serial_interface* socket_port(uint8_t type, int& peer, const char* tty = "ttyE1") {
    serial_interface* p = ring_port(type, tty);
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return p;
    fcntl(sv[0], F_SETFL, O_NONBLOCK);
    p->fd = sv[0];
    peer = sv[1];
    peers.push_back(sv[1]);
    return p;
  }
  // A port on the fake module, opened and started by the core's connect.
  serial_interface* module_port(qovtest::fake_esp_module& module, uint8_t type, const char* tty = "ttyE2") {
    module.link_as(root + "/dev/" + tty);
    module.start();
    serial_interface* p = add_port(tty, type);
    connect_port(p);
    qovtest::run_port_startup(p);
    return p;
  }

  static void feed(serial_interface* p, const std::string& bytes) {
    write_ser_rawbuffer(p, bytes.data(), static_cast<int>(bytes.size()));
  }
  // What arrived on a socket within the time.
  static std::string drain(int fd, int timeout_ms = 200) {
    std::string out;
    char buf[512];
    for (;;) {
      pollfd pf{fd, POLLIN, 0};
      if (poll(&pf, 1, timeout_ms) <= 0) break;
      ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
      timeout_ms = 20;
    }
    return out;
  }
  std::string log_text() const {
    std::ifstream f(root + "/qovd.log", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  size_t log_count(const std::string& what) const {
    const std::string text = log_text();
    size_t n = 0;
    for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) n++;
    return n;
  }
  // The lines the routing offered to the recording device.
  static std::vector<std::string> routed() {
    std::vector<std::string> out;
    for (const auto& o : routing_test::offers) out.push_back(o.line);
    return out;
  }
  static const rcv_address* address_entry(const char* address) {
    for (const rcv_address* a = dev_addr_list; a; a = a->next)
      if (!std::strcmp(a->address, address)) return a;
    return nullptr;
  }
};
