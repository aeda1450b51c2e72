// An EnOcean radio module played by the test on the master side of a
// pseudo-terminal. In ESP3 mode it answers CO_RD_VERSION with a 13-byte
// version, CO_RD_IDBASE with its base ID and every other packet with a
// RESPONSE (RET_OK, or the code it was told); in ESP2 mode it answers
// RD_SW_VER, RD_IDBASE and radio telegrams like a transceiver, and in FGW14
// mode like the bus gateway that only reports its bus number. It can inject
// any packet or byte noise, and a hook can add answers of its own (a DALI
// gateway behind the module).
//
// Its CRC-8 is its own (a table built from the polynomial 0x07), so that it
// and the daemon check each other.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/harness/binrpc_wire.h"

namespace qovtest {

// CRC-8 with polynomial 0x07 from the fake's own table.
uint8_t fake_crc8(const std::string& bytes, uint8_t crc = 0);
// A whole ESP3 packet.
std::string esp3_frame(uint8_t type, const std::string& data, const std::string& optional = "");
// A whole ESP2 frame: A5 5A, header, the bytes from ORG (padded to 10), checksum.
std::string esp2_frame(uint8_t header, const std::string& bytes);

// One ESP3 packet the module received.
struct esp3_seen {
  uint8_t type = 0;
  std::string data;
  std::string optional;
  std::string wire;  // the whole packet as it came
  std::chrono::steady_clock::time_point at;  // when it was complete
};

class fake_esp_module {
 public:
  enum class kind { esp3, esp2, fgw14 };

  explicit fake_esp_module(kind k = kind::esp3);
  ~fake_esp_module();
  fake_esp_module(const fake_esp_module&) = delete;
  fake_esp_module& operator=(const fake_esp_module&) = delete;

  bool ok() const { return master_ >= 0; }
  const std::string& slave_path() const { return slave_path_; }
  // Makes node (a path below the system root) a link to the slave side.
  void link_as(const std::string& node) const;
  void start();
  void stop();

  // The 12 version bytes after the return code (app, API, chip ID), the base
  // ID (4 bytes) and its remaining write cycles; the ESP2 version (8 bytes).
  void set_version(const std::string& bytes12);
  void set_base_id(const std::string& bytes4, uint8_t cycles = 0x0A);
  void set_esp2_version(const std::string& bytes8);
  // FGW14 mode: the bus number it reports.
  void set_bus_number(uint8_t v);
  // Return code of the RESPONSE to every other packet (ESP3), or the answer
  // code to radio telegrams (ESP2).
  void set_send_answer(uint8_t code);
  // No answer at all to the packets after the start-up.
  void set_silent(bool silent);
  // No answer to CO_RD_VERSION (ESP3) / RD_SW_VER (ESP2).
  void set_version_silent(bool silent);
  // No answer to the next `times` CO_RD_IDBASE requests (ESP3).
  void set_base_silent(int times);
  // Further answers to a received ESP3 packet, written after its RESPONSE.
  void on_packet(std::function<std::vector<std::string>(const esp3_seen&)> hook);
  // The hook's answers written before the RESPONSE instead: a radio answer
  // that reaches the daemon while it still waits for the module.
  void set_answers_first(bool first);

  // Writes bytes to the daemon as the module would.
  void inject(const std::string& bytes);
  void inject_esp3(uint8_t type, const std::string& data, const std::string& optional = "");

  std::vector<esp3_seen> packets() const;     // ESP3 packets with good CRCs
  std::vector<std::string> frames() const;    // ESP2 frames with a good checksum
  std::string bytes() const;                  // every byte received
  size_t bad_packets() const;                 // ESP3 packets or ESP2 frames with a bad check
  bool wait_packets(size_t n, int timeout_ms) const;
  bool wait_frames(size_t n, int timeout_ms) const;
  void clear();

 private:
  void run();
  void take(const char* data, size_t n);
  void take_esp3(std::vector<std::string>& replies);
  void take_esp2(std::vector<std::string>& replies);
  void write_all(const std::string& data);

  kind kind_;
  int master_ = -1;
  int slave_keep_ = -1;
  std::string slave_path_;
  std::thread thread_;
  std::atomic<bool> running_{false};
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::string pending_;
  std::string bytes_;
  std::vector<esp3_seen> packets_;
  std::vector<std::string> frames_;
  size_t bad_ = 0;
  std::string version_;
  std::string base_id_;
  uint8_t cycles_ = 0x0A;
  std::string esp2_version_;
  uint8_t bus_number_ = 1;
  uint8_t send_answer_ = 0;
  bool silent_ = false;
  bool version_silent_ = false;
  int base_silent_ = 0;
  bool answers_first_ = false;
  std::function<std::vector<std::string>(const esp3_seen&)> hook_;
};

}  // namespace qovtest
