// A KLF 200 gateway played by the test on the master side of a
// pseudo-terminal. It speaks the gateway's API as frames of its own making
// (SLIP framing, XOR checksum), answers the log-in and the start-up queries
// of the daemon (password check, clock, version, node, scene and group
// lists, house status monitoring, state), confirms commands and status
// queries, and sends notifications when the test tells it to.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "tests/harness/pty_stick.h"

namespace qovtest {

struct klf_frame {
  uint16_t command = 0;
  std::vector<uint8_t> data;
};

struct klf_node {
  uint8_t id = 0;
  std::string name;
  uint16_t type = 0x0101;  // actuator type << 6 | subtype
  uint8_t product_group = 0;
  uint8_t product_type = 0;
  uint8_t variation = 0;
  uint8_t serial[8] = {};
  uint16_t position = 0xC800;
};

struct klf_scene {
  uint8_t id = 0;
  std::string name;
  // node, parameter id, value
  std::vector<std::tuple<uint8_t, uint8_t, uint16_t>> items;
};

class fake_klf200 {
 public:
  explicit fake_klf200(std::string password);
  ~fake_klf200();
  fake_klf200(const fake_klf200&) = delete;
  fake_klf200& operator=(const fake_klf200&) = delete;

  bool ok() const { return pty_.ok(); }
  // Makes node (a path below the system root) a link to the slave side.
  void link_as(const std::string& node) const { pty_.link_as(node); }

  // Before start().
  void add_node(const klf_node& n) { nodes_.push_back(n); }
  void add_scene(const klf_scene& s) { scenes_.push_back(s); }
  // Replaces the answer to a command: the frames the handler returns.
  void on(uint16_t command, std::function<std::vector<klf_frame>(const klf_frame&)> handler);

  void start();
  void stop();

  // Frames received so far (their checksums right), and the raw bytes.
  std::vector<klf_frame> frames() const;
  std::vector<uint16_t> commands() const;
  std::string bytes() const;
  // Frames whose checksum was wrong.
  int bad_frames() const;
  bool wait_command(uint16_t command, int timeout_ms, size_t times = 1) const;
  // The last frame of that command; an empty frame when none came.
  klf_frame last(uint16_t command) const;

  // Sends one frame (or raw bytes) to the daemon.
  void send(uint16_t command, const std::vector<uint8_t>& data);
  void send_raw(const std::string& bytes);
  // GW_NODE_STATE_POSITION_CHANGED_NTF: state (5 done, 4 executing), current
  // and target position, remaining seconds.
  void send_position(uint8_t node, uint8_t state, uint16_t current, uint16_t target, uint16_t remaining = 0);
  // GW_COMMAND_RUN_STATUS_NTF for the main parameter.
  void send_run_status(uint16_t session, uint8_t node, uint16_t value, uint8_t run_status, uint8_t reply);
  void send_session_finished(uint16_t session);

  // The gateway's own framing, for tests that look at bytes.
  static std::string encode(uint16_t command, const std::vector<uint8_t>& data);
  // The frames in a byte stream; bytes after the last delimiter go to rest.
  static std::vector<klf_frame> decode(const std::string& stream, std::string* rest, int* bad);

 private:
  void run();
  void take(const klf_frame& f);
  std::vector<klf_frame> answer(const klf_frame& f);

  std::string password_;
  // The pseudo-terminal; its reader keeps every byte the daemon wrote.
  pty_stick pty_;
  std::vector<klf_node> nodes_;
  std::vector<klf_scene> scenes_;
  std::map<uint16_t, std::function<std::vector<klf_frame>(const klf_frame&)>> handlers_;
  std::thread thread_;
  std::atomic<bool> running_{false};
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::vector<klf_frame> frames_;
  int bad_ = 0;
};

}  // namespace qovtest
