// Event receivers for the family test fixtures, and the small helpers those
// fixtures share.
//
// accepting_receiver: a listening socket on loopback registered the way init
// registers a receiver; the daemon's sender connects, writes one event
// multicall and closes, and the test reads the events back with the
// independent test codec.
//
// replay_receiver: a loopback socket registered as the only receiver that
// never accepts, so every send completes at once; the messages are read
// back from the replay copies in `eventbuffer`.
#pragma once
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/children.h"
#include "core/daemon.h"
#include "registry/ccu_calls.h"
#include "registry/device.h"
#include "registry/events.h"
#include "registry/param_values.h"
#include "registry/rpc_receivers.h"
#include "tests/harness/binrpc_wire.h"
#include "tests/harness/raw_rpc_client.h"

namespace qovsupport {

// The event queue's lookups, pointed at the real parameter records.
inline int real_param_type(device* dev, int16_t channel, const char* name) {
  const param_rec* p = get_device_paramset_rec(dev, channel, name);
  return p ? static_cast<int>(param_type(p)) : -1;
}
inline std::optional<std::string> real_param_value(device* dev, int16_t channel, const char* name) {
  return get_parameter(dev, channel, name, nullptr);
}

// Deletes every listed device.
inline void clear_devices() {
  while (device_list) internal_delete_device(device_list->type, device_list->serial);
}

// Reaps children and runs their exit callbacks until none is left or the
// time runs out; true when all ended.
inline bool wait_children(int timeout_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    check_child_status();
    check_child_processes();
    if (child_list.empty()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

inline std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// The value text the registry reads (getValue, getParamset).
inline std::string value_text(device* d, int16_t ch, const char* name) {
  return get_parameter(d, ch, name, "test").value_or("<none>");
}

// The channel part of an event's address ("-" for the device itself).
inline std::string event_channel(const qovtest::Event& e) {
  const size_t colon = e.address.find(':');
  return colon == std::string::npos ? "-" : e.address.substr(colon + 1);
}
// Each event as "ch.NAME=value", its value as `text` writes it.
template <class Text>
std::vector<std::string> event_lines(const std::vector<qovtest::Event>& events, Text text) {
  std::vector<std::string> out;
  for (const qovtest::Event& e : events) out.push_back(event_channel(e) + "." + e.datapoint + "=" + text(e.value));
  return out;
}

class accepting_receiver {
 public:
  accepting_receiver() = default;
  accepting_receiver(const accepting_receiver&) = delete;
  accepting_receiver& operator=(const accepting_receiver&) = delete;
  ~accepting_receiver() { close(); }

  // Listens and registers under that interface id as the only receiver.
  void open(const char* interface_id) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd_, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(fd_, 64), 0);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    const std::string url = "xmlrpc_bin://127.0.0.1:" + std::to_string(ntohs(a.sin_port));
    init_list.clear();
    update_init(url.c_str(), interface_id);
    ASSERT_EQ(init_list.size(), 1u);
  }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  // Every event received since the last call, in order.
  std::vector<qovtest::Event> events() {
    std::vector<qovtest::Event> out;
    for (;;) {
      const int fd = accept(fd_, nullptr, nullptr);
      if (fd < 0) break;
      std::string bytes;
      char buf[4096];
      pollfd p{fd, POLLIN, 0};
      while (poll(&p, 1, 2000) > 0) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        bytes.append(buf, static_cast<size_t>(n));
      }
      ::close(fd);
      while (auto size = qovtest::frame_size(bytes)) {
        if (*size > bytes.size()) break;
        if (auto m = qovtest::decode_message(std::string_view(bytes).substr(0, *size)))
          for (auto& e : qovtest::events_of(*m)) out.push_back(e);
        bytes.erase(0, *size);
      }
    }
    return out;
  }

 private:
  int fd_ = -1;
};

class replay_receiver {
 public:
  replay_receiver() = default;
  replay_receiver(const replay_receiver&) = delete;
  replay_receiver& operator=(const replay_receiver&) = delete;
  ~replay_receiver() { close(); }

  // Listens, registers as receiver "test" and clears the event queue, the
  // replay copies and the children.
  void open() {
    listen_and_register();
    canconnecthm = 1;
    sw_restart = 0;
    rpc_events.clear();
    child_list.clear();
  }
  // Listens and registers as the only receiver "test"; the replay copies
  // are cleared.
  void listen_and_register() {
    uint16_t port = 0;
    fd_ = qovtest::listen_loopback(port);
    ASSERT_GE(fd_, 0);
    fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
    listen(fd_, 4096);  // room for every send of a test between two drains
    rpc_receiver r;
    r.id = "test";
    r.url = "xmlrpc_bin://127.0.0.1:" + std::to_string(port);
    r.host = "127.0.0.1";
    r.port = port;
    init_list.clear();
    init_list.push_back(r);
    eventbuffer.clear();
    eventbuffer_len = 0;
  }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  // Every event sent since the last call, oldest first; the copies are
  // cleared and the queued connections drained.
  std::vector<qovtest::Event> events() {
    std::vector<qovtest::Event> out;
    for (auto it = eventbuffer.rbegin(); it != eventbuffer.rend(); ++it) {
      const std::string bytes(it->begin(), it->end());
      const std::optional<qovtest::Message> m = qovtest::decode_message(bytes);
      EXPECT_TRUE(m.has_value());
      if (!m) continue;
      std::vector<qovtest::Event> batch = qovtest::events_of(*m);
      out.insert(out.end(), std::make_move_iterator(batch.begin()), std::make_move_iterator(batch.end()));
    }
    eventbuffer.clear();
    eventbuffer_len = 0;
    drain();
    return out;
  }
  // The queued connections of the receiver are accepted and closed.
  void drain() {
    for (;;) {
      const int c = accept(fd_, nullptr, nullptr);
      if (c < 0) break;
      ::close(c);
    }
  }

 private:
  int fd_ = -1;
};

}  // namespace qovsupport
