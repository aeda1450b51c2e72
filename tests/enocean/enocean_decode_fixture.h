// Fixture of the EnOcean decoding tests: the ESP test environment (system
// root, log file, ports) with EnOcean devices made by the registry's
// factory, a clock the test sets, an ESP3 gateway on a socket whose writes
// the test reads (and whose answers it writes first), and a loopback event
// receiver whose messages are read back from the replay copies.
#pragma once
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/children.h"
#include "enocean/enocean_decode.h"
#include "enocean/enocean_device.h"
#include "registry/device.h"
#include "registry/rpc_receivers.h"
#include "tests/enocean/esp_fixture.h"
#include "tests/harness/raw_rpc_client.h"
#include "tests/support/event_receivers.h"

namespace eno_dec {

inline timeval fake_now{};
inline void fake_clock(timeval* now) { *now = fake_now; }

// 2024-03-04 (a Monday) at h:m:s UTC.
inline time_t utc(int h, int m, int s) { return 1709510400 + h * 3600 + m * 60 + s; }

// A numeric ID (as printed) in wire order.
inline uint32_t id(uint32_t number) { return esp_id_of_number(number); }

inline std::string value_text(const qovtest::Value& v) {
  char b[64];
  switch (v.tag) {
    case qovtest::Tag::Integer: return std::to_string(v.i);
    case qovtest::Tag::Boolean: return v.b ? "1" : "0";
    case qovtest::Tag::Double: std::snprintf(b, sizeof b, "%g", v.d); return b;
    default: return v.s;
  }
}

}  // namespace eno_dec

class EnoDecode : public EspTest {
 protected:
  serial_interface* gw = nullptr;  // the ESP3 gateway
  int peer = -1;                   // what the gateway was sent
  qovsupport::replay_receiver receiver;

  void SetUp() override {
    EspTest::SetUp();
    std::filesystem::create_directories(root + "/var/cache/qovd");
    setenv("TZ", "UTC", 1);
    tzset();
    set_param(P_LOGLEVEL, "1", 0);
    at(10, 0, 0);
    enocean_clock = eno_dec::fake_clock;
    gw = socket_port(IFACE_ESP3, peer, "ttyEN0");
    set_esp_base_id(gw, eno_dec::id(0xFF801280));
    set_esp_chip_id(gw, eno_dec::id(0x01A2B3C4));
    receiver.listen_and_register();
  }
  void TearDown() override {
    for (int i = 0; i < 300 && waitpid(-1, nullptr, WNOHANG) >= 0; i++) usleep(10000);
    child_list.clear();
    init_list.clear();
    eventbuffer.clear();
    eventbuffer_len = 0;
    receiver.close();
    enocean_clock = [](timeval* now) { gettimeofday(now, nullptr); };
    EspTest::TearDown();
  }

  // The clock at h:m:s and some microseconds.
  static void at(int h, int m, int s, int us = 0) { eno_dec::fake_now = {eno_dec::utc(h, m, s), us}; }
  // The clock moved on by tenths of a second.
  static void later(int tenths) {
    long us = eno_dec::fake_now.tv_usec + tenths * 100000L;
    eno_dec::fake_now.tv_sec += us / 1000000;
    eno_dec::fake_now.tv_usec = us % 1000000;
  }

  // A device as the creation page makes it, with its parameters declared;
  // teach mode off with the given ID, or on without one.
  template <class T>
  static T* make(int type, int serial, uint32_t code = 0, const char* control = nullptr) {
    device* d = internal_add_device(type, serial, nullptr, 0, control, nullptr);
    EXPECT_NE(d, nullptr);
    if (!d) return nullptr;
    d->firmware = std::string(d->version);
    d->_sync_paramsets(d, 99, 0);
    T* t = static_cast<T*>(enocean_of(d));
    if constexpr (requires { t->code = 0u; }) {
      if (code) {
        t->code = eno_dec::id(code);
        t->flags &= ~1u;
      }
    }
    return t;
  }

  // Telegrams as the classification hands them on: RORG, data, sender, status.
  static std::vector<uint8_t> telegram(uint8_t rorg, std::vector<uint8_t> data, uint32_t sender, uint8_t status = 0) {
    std::vector<uint8_t> t = std::move(data);
    t.insert(t.begin(), rorg);
    for (int i = 3; i >= 0; i--) t.push_back(static_cast<uint8_t>(sender >> (8 * i)));
    t.push_back(status);
    return t;
  }
  static std::vector<uint8_t> rps(uint8_t db0, uint32_t sender, uint8_t status = 0x30) {
    return telegram(0xF6, {db0}, sender, status);
  }
  static std::vector<uint8_t> bs1(uint8_t db0, uint32_t sender) { return telegram(0xD5, {db0}, sender); }
  static std::vector<uint8_t> bs4(uint8_t db3, uint8_t db2, uint8_t db1, uint8_t db0, uint32_t sender) {
    return telegram(0xA5, {db3, db2, db1, db0}, sender);
  }
  // A 4BS teach-in telegram carrying FUNC, TYPE and manufacturer.
  static std::vector<uint8_t> teach4(uint8_t func, uint8_t type, uint16_t manuf, uint32_t sender) {
    return bs4(static_cast<uint8_t>(func << 2 | type >> 5), static_cast<uint8_t>((type & 0x1F) << 3 | manuf >> 8),
               static_cast<uint8_t>(manuf), 0x80, sender);
  }
  static std::vector<uint8_t> vld(std::vector<uint8_t> payload, uint32_t sender) {
    return telegram(0xD2, std::move(payload), sender);
  }
  // A UTE teach-in query: DB6 (request, bidirectional, answer wanted), the
  // channel, manufacturer, TYPE, FUNC, RORG D2.
  static std::vector<uint8_t> ute(uint8_t db6, uint8_t func, uint8_t type, uint16_t manuf, uint32_t sender,
                                  uint8_t channels = 0xFF) {
    return telegram(0xD4, {db6, channels, static_cast<uint8_t>(manuf), static_cast<uint8_t>(manuf >> 8 & 7), type, func,
                           0xD2},
                    sender);
  }
  // The kind of a telegram by its RORG.
  static uint8_t kind_of(const std::vector<uint8_t>& t) {
    switch (t[0]) {
      case 0xF6: return 1;
      case 0xD5: return 2;
      case 0xA5: return 3;
      case 0xD2: return 4;
      case 0xD1: return 5;
      case 0xD4: return 6;
      case 0xD0: return 8;
      default: return 0;
    }
  }
  // The telegram through the decoder: the number of devices that took it.
  int rx(const std::vector<uint8_t>& t, int dbm = 0) {
    uint32_t sender = 0;
    const size_t n = t.size();
    for (size_t i = n - 5; i < n - 1; i++) sender = sender << 8 | t[i];
    return process_enocean_received(gw, ESP3_RADIO_ERP1, kind_of(t), eno_dec::id(sender), static_cast<int>(n),
                                    t.data(), 0, nullptr, dbm);
  }
  // A Smart-Ack learn request (event data of 17 bytes) for a client.
  int learn_request(uint8_t rorg, uint8_t func, uint8_t type, uint8_t priority, uint32_t postmaster,
                    uint32_t client) {
    std::vector<uint8_t> e = {2, priority, 0x07, 0xFF, rorg, func, type, 0x40};
    for (int i = 3; i >= 0; i--) e.push_back(static_cast<uint8_t>(postmaster >> (8 * i)));
    for (int i = 3; i >= 0; i--) e.push_back(static_cast<uint8_t>(client >> (8 * i)));
    e.push_back(1);
    return process_enocean_received(gw, ESP3_EVENT, ESP_KIND_SA_CONFIRM_LEARN, eno_dec::id(client),
                                    static_cast<int>(e.size()), e.data(), 0, nullptr, 0);
  }

  // Every event sent since the last call, as "channel.NAME=value".
  std::vector<std::string> events() { return qovsupport::event_lines(receiver.events(), eno_dec::value_text); }
  // The value of the last event of that channel and datapoint, "" when none came.
  static std::string value(const std::vector<std::string>& ev, const std::string& channel_name) {
    std::string v;
    for (const std::string& e : ev)
      if (e.rfind(channel_name + "=", 0) == 0) v = e.substr(channel_name.size() + 1);
    return v;
  }
  // The ESP3 packets written to the gateway since the last call, as hex.
  std::vector<std::string> sent() {
    const std::string bytes = drain(peer, 20);
    std::vector<std::string> out;
    for (size_t at = 0; at + 6 <= bytes.size();) {
      const size_t n = static_cast<uint8_t>(bytes[at + 1]) << 8 | static_cast<uint8_t>(bytes[at + 2]);
      const size_t m = static_cast<uint8_t>(bytes[at + 3]);
      const size_t total = 7 + n + m;
      if (at + total > bytes.size()) break;
      out.push_back(qovtest::to_hex(bytes.substr(at + 6, n)) + (m ? "|" + qovtest::to_hex(bytes.substr(at + 6 + n, m)) : ""));
      at += total;
    }
    return out;
  }
  // The module's RESPONSE RET_OK, written before the daemon sends what waits for it.
  void module_ok(int times = 1) const {
    const std::string ok = qovtest::esp3_frame(0x02, qovtest::from_hex("00"));
    for (int i = 0; i < times; i++) ASSERT_EQ(write(peer, ok.data(), ok.size()), static_cast<ssize_t>(ok.size()));
  }
};
