// Shared set-up of the tests of the calls to the controller: a fresh system
// root with the shipped text block file and a log file, the stand-in
// controller (its interface processes in the interface list, its logic layer
// as HM-HOST / HM-REGA-PORT), a stand-in script engine, test devices that
// count their set-up, a raw peer for exact bytes and malformed answers, and
// the main loop's service of the parked calls.
#pragma once
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/select.h>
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
#include <vector>

#include "core/ccu_interfaces.h"
#include "core/config.h"
#include "daemon/daemon.h"
#include "core/http_client.h"
#include "core/ini_file.h"
#include "daemon/main_loop.h"
#include "core/sysroot.h"
#include "core/tcp_handlers.h"
#include "registry/ccu_calls.h"
#include "registry/device.h"
#include "registry/device_upkeep.h"
#include "registry/rpc_methods.h"
#include "registry/script_queries.h"
#include "tests/harness/binrpc_wire.h"
#include "tests/harness/fake_ccu.h"
#include "tests/harness/fake_script_engine.h"
#include "tests/harness/loopback_recorder.h"
#include "tests/harness/raw_rpc_client.h"
#include "tests/support/test_root.h"

namespace cctest {

// ---- Test devices ----
inline std::map<int, int> setups;  // serial -> _setup_device runs

inline void _sync_cc_paramsets(device*, uint16_t, int) {}
inline void _setup_cc_device(device* dev) { setups[dev->serial]++; }

// Lists a device of type 90 with that many channels, the family version
// "1.0" and, when given, a base and a firmware text.
inline device* list_device(int32_t serial, int16_t channels = 2, const char* base = "HM-RC-19",
                           const char* firmware = "1.0") {
  auto* d = new device();
  d->_sync_paramsets = _sync_cc_paramsets;
  d->_setup_device = _setup_cc_device;
  d->version = "1.0";
  d->channels = channels;
  internal_list_device(d, 90, serial);
  if (base) d->base = base;
  if (firmware) d->firmware = firmware;
  return d;
}

// ---- A raw BIN-RPC peer ----
// Reads one whole frame per connection (or what comes before the peer
// closes or stalls for 2 s), keeps the bytes and writes the reply; with
// `hold` set the connection then stays open until the peer is destroyed.
class RawPeer {
 public:
  explicit RawPeer(qovtest::Bytes reply = qovtest::encode_response(qovtest::v_str("")), bool hold = false)
      : recorder_(read_frame, std::move(reply), hold) {}
  uint16_t port() const { return recorder_.port(); }
  bool wait(size_t count, int timeout_ms = 3000) { return recorder_.wait(count, timeout_ms); }
  std::vector<qovtest::Bytes> messages() { return recorder_.messages(); }

 private:
  static qovtest::Bytes read_frame(int c) {
    qovtest::Bytes bytes;
    const long long deadline = qovtest::now_ms() + 2000;
    qovtest::read_exact(c, bytes, 8, deadline);
    if (auto size = qovtest::frame_size(bytes)) qovtest::read_exact(c, bytes, *size, deadline);
    return bytes;
  }
  qovtest::LoopbackRecorder recorder_;
};

// A loopback port on which nobody listens.
inline uint16_t dead_port() { return qovtest::dead_loopback_port(); }

// ---- The parked calls ----
inline int parked_calls() {
  int n = 0;
  for (const tcp_handler& h : tcphd) n += h.fd >= 0;
  return n;
}
inline std::vector<std::string> parked_tags() {
  std::vector<std::string> tags;
  for (const tcp_handler& h : tcphd)
    if (h.fd >= 0) tags.push_back(h.data.value_or(""));
  return tags;
}

// Serves the parked calls as the main loop does, each once its answer is
// readable, until none waits; false when some still wait at the time-out.
inline bool serve_parked(int timeout_ms = 3000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < end) {
    std::vector<pollfd> waiting;
    for (const tcp_handler& h : tcphd)
      if (h.fd >= 0) waiting.push_back({h.fd, POLLIN, 0});
    if (waiting.empty()) return true;
    if (poll(waiting.data(), waiting.size(), 20) <= 0) continue;
    fd_set ready;
    FD_ZERO(&ready);
    for (const pollfd& p : waiting)
      if (p.revents) FD_SET(p.fd, &ready);
    serve_descriptors(ready);
  }
  return parked_calls() == 0;
}

// Closes every parked call without its handler.
inline void drop_parked() {
  for (tcp_handler& h : tcphd) {
    if (h.fd < 0) continue;
    unwatch_fd(h.fd);
    close(h.fd);
    // Freed whole, as its owner would: a slot left marked as owned is
    // never expired when the next test takes it.
    h = tcp_handler{};
    h.fd = -1;
  }
}

}  // namespace cctest

class CcuCallsTest : public ::testing::Test {
 protected:
  std::string root;
  qovtest::FakeCcu ccu;
  FakeScriptEngine engine;

  void SetUp() override {
    ASSERT_TRUE(qovsupport::make_root(root, "/tmp/qovd_ccucalls_XXXXXX",
                                      {"/tmp", "/var/cache/qovd", "/usr/local/etc/config"}));
    rootdir = root + "/";
    std::filesystem::copy_file(std::string(QOVD_SOURCE_DIR) + "/data/qovd.inc", rootdir + "qovd.inc");
    qovsupport::logged_defaults(root);
    set_param(P_HM_HOST, "127.0.0.1", 0);
    set_param(P_RPCHOST, "127.0.0.1", 0);
    set_param(P_RPCPORT, "8701", 0);
    script_query_io_timeout_ms = 300;
    script_query_max_timeouts = 2;
    ASSERT_TRUE(ccu.start());
    hm_regaport = ccu.port(qovtest::CcuProcess::Logic);
    hm_scriptport = engine.port();
    use_interfaces(ccu.interface_entries());
    reset_globals();
    rpc_ccuinit_identifier = "rega-id";
  }
  void TearDown() override {
    cctest::drop_parked();
    while (device_list) internal_delete_device(device_list->type, device_list->serial);
    interface_list.clear();
    reset_globals();
    rpc_ccuinit_identifier.reset();
    script_query_io_timeout_ms = SENDSCRIPT_IO_TIMEOUT_MS;
    script_query_max_timeouts = SENDSCRIPT_MAX_TIMEOUTS;
    rootdir.clear();
    qovsupport::remove_root(root);
  }
  static void reset_globals() {
    canconnecthm = 0;
    firmwareversioncurrent = 0;
    listdeviceactive = 0;
    query_firmwareversion = 0;
    pending_counter = 0;
    post_create_pending = 0;
    post_delete_pending = 0;
    post_create_name.reset();
    subscribed_interfaces = 0;
    device_update_pending = 0;
    deviceupdate = 1;
    last_update_request = 0;
    cctest::setups.clear();
    latitude = 200.0;
    longitude = 0.0;
  }

  // Writes the interface list with these entries and reads it in.
  void use_interfaces(const std::vector<qovtest::InterfaceEntry>& entries) {
    ASSERT_TRUE(qovtest::write_interfaces_file(root, entries));
    parse_interfaces(sys_path(INTERFACES_FILE).c_str());
  }

  std::string log_text() const { return qovsupport::log_text(root); }
  bool logged(const std::string& text) const { return log_text().find(text) != std::string::npos; }

  // The init calls the interface processes got, as (process, id) in order.
  std::vector<std::pair<std::string, std::string>> init_calls() const {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& c : ccu.calls())
      if (c.method == "init")
        out.emplace_back(qovtest::process_name(c.process), c.params.size() > 1 ? c.params[1].s : "<none>");
    return out;
  }

  // The daemon's own url as it announces it.
  static std::string daemon_url() { return "xmlrpc_bin://127.0.0.1:8701"; }
};
