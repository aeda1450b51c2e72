// A wireless M-Bus radio module played by the test on the master side of a
// pseudo-terminal. It reads the daemon's module frames (A5, control, ID,
// length, payload, CRC-16/X-25 low byte first), checks their CRC, records
// them and answers as a module does: the set-configuration, get-
// configuration, device-information and ping requests of the device-
// management endpoint, and the radio link's telegram requests. It can send
// received radio telegrams (with an RSSI byte) and any raw bytes.
//
// Its CRCs are computed here from the polynomials alone (bit-reversed
// bytes through the forward form, and a table built from the polynomial),
// independently of the daemon's routines, so each checks the other.
#pragma once
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/harness/binrpc_wire.h"

namespace qovtest {

using bytes = std::string;  // binary, one char per byte

// CRC-16/X-25 of the module frames (check value 0x906E for "123456789").
uint16_t x25_crc(const bytes& data);
// CRC-16/EN-13757 of the radio blocks (check value 0xC2B7).
uint16_t en13757_crc(const bytes& data);

// A module frame: A5, control (endpoint | 0x80, | 0x40 with an RSSI byte),
// ID, length, payload, [RSSI], CRC. Without crc the CRC bit is clear and no
// CRC follows.
bytes module_frame(uint8_t endpoint, uint8_t id, const bytes& payload, std::optional<uint8_t> rssi = std::nullopt,
                   bool crc = true);
// The stick line of a telegram given from its C field on: 'b', the L field
// and the format-A blocks with their CRCs, in upper-case hex.
std::string stick_line(const bytes& telegram);

struct seen_frame {
  uint8_t control = 0;
  uint8_t id = 0;
  bytes payload;
  bytes raw;          // the whole frame as received
  bool crc_ok = false;
  std::chrono::steady_clock::time_point at;  // when it was complete
  uint8_t endpoint() const { return control & 0x0F; }
};

class fake_wmod_module {
 public:
  // On a pseudo-terminal (the daemon opens its slave side by name), or with
  // over_socket on one end of a socket pair whose other end open_peer hands
  // out (a byte stream no other process can open).
  explicit fake_wmod_module(bool over_socket = false);
  ~fake_wmod_module();
  fake_wmod_module(const fake_wmod_module&) = delete;
  fake_wmod_module& operator=(const fake_wmod_module&) = delete;

  bool ok() const { return master_ >= 0; }
  const std::string& slave_path() const { return slave_path_; }
  // A new non-blocking descriptor of the daemon's side (raw for a pty);
  // -1 on failure.
  int open_peer() const;
  // Makes node (a path below the system root) a link to the slave side.
  void link_as(const std::string& node) const;

  // What GET_CONFIG answers: by default the fields of the last set
  // configuration (its payload after the first byte), at first
  // 03 00 04 18 00 01 (device mode Other, link mode T2, RSSI on).
  void set_config(const bytes& fields);
  // The payload of the device-information answer (byte 2 firmware, byte 3
  // HCI version); default 00 68 13 02.
  void set_device_info(const bytes& payload);
  // Requests of this endpoint and ID get no answer.
  void silence(uint8_t endpoint, uint8_t id);
  // The status byte of the telegram-request answer (1 = sent).
  void set_radio_status(uint8_t status) { radio_status_ = status; }
  // Called with the telegram of every radio request (from the C field on);
  // the frames it returns are sent after the answer.
  void on_radio_request(std::function<std::vector<bytes>(const bytes& telegram)> f);

  void start();
  void stop();

  // A received radio telegram (from the C field on) as the module reports it.
  void send_telegram(const bytes& telegram, std::optional<uint8_t> rssi = 0x64);
  void send_raw(const bytes& data);

  std::vector<seen_frame> frames() const;
  bool wait_frames(size_t n, int timeout_ms) const;
  // Frames of one endpoint and ID seen so far.
  size_t count(uint8_t endpoint, uint8_t id) const;
  void clear();

 private:
  void run();
  void take(const char* data, size_t n);
  void answer(const seen_frame& f, std::vector<bytes>& out);
  void write_all(const bytes& data);

  int master_ = -1;
  int slave_keep_ = -1;  // the pty's slave, or the socket pair's other end
  std::string slave_path_;  // empty over a socket
  std::thread thread_;
  std::atomic<bool> running_{false};
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  bytes config_ = from_hex("030004180001");
  bytes device_info_ = from_hex("00681302");
  std::set<std::pair<uint8_t, uint8_t>> silent_;
  std::atomic<uint8_t> radio_status_{1};
  std::function<std::vector<bytes>(const bytes&)> on_radio_;
  std::vector<seen_frame> frames_;
  std::vector<bytes> radio_requests_;  // waiting for on_radio_
  bytes pending_;
};

}  // namespace qovtest
