// Shared set-up of the event and receiver tests: a fresh system root with a
// log file, the event globals reset, a table that stands in for the
// parameter records, test devices that record what their _check_device slot
// was offered, and a loopback receiver that keeps the raw bytes of every
// connection.
#pragma once
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "core/config.h"
#include "core/daemon.h"
#include "registry/ccu_calls.h"
#include "registry/device.h"
#include "registry/device_upkeep.h"
#include "registry/events.h"
#include "registry/rpc_receivers.h"
#include "tests/harness/loopback_recorder.h"
#include "tests/harness/raw_rpc_client.h"
#include "tests/support/test_root.h"

namespace evtest {

// ---- Parameter records stand-in ----
struct param_entry {
  int type;
  std::string value;
};
// (type, serial, channel, name); channel 99 of a lookup matches any channel.
inline std::map<std::tuple<int, int, int, std::string>, param_entry> params;

inline const param_entry* find_param(device* dev, int16_t channel, const char* name) {
  for (auto& [key, entry] : params) {
    auto& [type, serial, ch, n] = key;
    if (type == dev->type && serial == dev->serial && n == name && (channel == 99 || ch == channel)) return &entry;
  }
  return nullptr;
}
inline int param_type(device* dev, int16_t channel, const char* name) {
  const param_entry* e = find_param(dev, channel, name);
  return e ? e->type : -1;
}
inline std::optional<std::string> param_value(device* dev, int16_t channel, const char* name) {
  const param_entry* e = find_param(dev, channel, name);
  if (!e) return std::string();
  return e->value;
}

// ---- Watching devices ----
struct seen_event {
  int serial;
  std::string address, datapoint, value;
  bool operator==(const seen_event&) const = default;
};
inline std::vector<seen_event> seen;

inline void _check_watch_device(device* dev, const char* address, const char* datapoint, const char* value) {
  seen.push_back({dev->serial, address, datapoint, value});
}

// Lists a device of type 90 (a watcher when watch is set) with 3 channels.
inline device* list_device(int32_t serial, bool watch) {
  auto* d = new device();
  d->channels = 3;
  d->version = "1.0";
  if (watch) d->_check_device = _check_watch_device;
  internal_list_device(d, 90, serial);
  return d;
}

// ---- A loopback receiver that records raw bytes ----
class CaptureReceiver {
 public:
  CaptureReceiver() : recorder_(qovtest::read_until_quiet) {}
  uint16_t port() const { return recorder_.port(); }
  std::string url() const { return "xmlrpc_bin://127.0.0.1:" + std::to_string(port()); }
  // Waits until count connections have ended.
  bool wait(size_t count, int timeout_ms = 3000) { return recorder_.wait(count, timeout_ms); }
  std::vector<std::string> messages() { return recorder_.messages(); }

 private:
  qovtest::LoopbackRecorder recorder_;
};

// A loopback port on which nobody listens.
inline uint16_t dead_port() { return qovtest::dead_loopback_port(); }
inline std::string dead_url() { return "xmlrpc_bin://127.0.0.1:" + std::to_string(dead_port()); }

}  // namespace evtest

class EventsTest : public ::testing::Test {
 protected:
  std::string root;

  void SetUp() override {
    ASSERT_TRUE(qovsupport::make_root(root, "/tmp/qovd_events_XXXXXX", {"/var", "/proc"}));
    qovsupport::logged_defaults(root);
    set_param(P_HM_HOST, "127.0.0.1", 0);
    hm_regaport = 1999;
    reset_globals();
    saved_type_ = event_param_type;
    saved_value_ = event_param_value;
    event_param_type = evtest::param_type;
    event_param_value = evtest::param_value;
  }
  void TearDown() override {
    while (device_list) internal_delete_device(device_list->type, device_list->serial);
    reset_globals();
    // The next suite in this binary reads the real parameter records again.
    event_param_type = saved_type_;
    event_param_value = saved_value_;
    qovsupport::remove_root(root);
  }
  static void reset_globals() {
    init_list.clear();
    rpc_events.clear();
    eventbuffer.clear();
    eventbuffer_len = 0;
    rpc_ccuinit_identifier.reset();
    canconnecthm = 0;
    sw_restart = 0;
    device_update_pending = 0;
    automount = 0;
    wd = wd_rec{};
    evtest::params.clear();
    evtest::seen.clear();
  }

  decltype(event_param_type) saved_type_ = nullptr;
  decltype(event_param_value) saved_value_ = nullptr;

  std::string read(const std::string& path) const {
    std::ifstream f(root + path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  void write(const std::string& path, const std::string& text) const {
    std::filesystem::create_directories(std::filesystem::path(root + path).parent_path());
    std::ofstream(root + path, std::ios::binary) << text;
  }
  std::string log_text() const { return read("/qovd.log"); }
  std::string handlers_file() const { return read(RECEIVER_FILE); }

  // Pretends n logic-layer processes run.
  void fake_logic_processes(int n) const {
    for (int i = 0; i < n; i++)
      write("/proc/" + std::to_string(100 + i) + "/stat", std::to_string(100 + i) + " (ReGaHss) S 1 1\n");
  }
};
