// A fresh environment for the system family tests: a system root of its
// own (with the daemon's work folder for command output), an empty device
// list, and one event receiver registered the way init registers it. The
// receiver is a plain listening socket on loopback: the daemon's sender
// connects, writes one event multicall and closes, so the test reads the
// events in its own thread with the independent test codec.
#pragma once
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "core/children.h"
#include "core/config.h"
#include "core/daemon.h"
#include "logic/families.h"
#include "logic/system_family.h"
#include "registry/device.h"
#include "registry/events.h"
#include "registry/param_values.h"
#include "registry/rpc_receivers.h"
#include "tests/harness/binrpc_wire.h"

class SystemEnv : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qovd_sysdev_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    base_ = tmpl;
    std::filesystem::create_directories(base_ + "/var/cache/qovd");
    setenv("QOVD_SYSROOT", base_.c_str(), 1);
    param[P_LOGLEVEL].reset();
    clear_devices();
    saved_type_ = event_param_type;
    saved_value_ = event_param_value;
    event_param_type = [](device* dev, int16_t ch, const char* name) -> int {
      const param_rec* p = get_device_paramset_rec(dev, ch, name);
      return p ? static_cast<int>(param_type(p)) : -1;
    };
    event_param_value = [](device* dev, int16_t ch, const char* name) {
      return get_parameter(dev, ch, name, nullptr);
    };
    open_receiver();
  }

  void TearDown() override {
    wait_children(2000);
    init_list.clear();
    if (listen_fd_ >= 0) close(listen_fd_);
    event_param_type = saved_type_;
    event_param_value = saved_value_;
    clear_devices();
    child_list.clear();
    unsetenv("QOVD_SYSROOT");
    std::error_code ec;
    std::filesystem::remove_all(base_, ec);
  }

  static void clear_devices() {
    while (device_list) internal_delete_device(device_list->type, device_list->serial);
  }

  // A device made by the factory as the creation page makes it, with its
  // paramsets declared.
  static device* create(int32_t number, const char* control = nullptr, const char* options = nullptr,
                        const char* base = nullptr) {
    device* d = internal_add_device(SYSTEM_TYPE, number, base, 0, control, options);
    if (d && d->_sync_paramsets) d->_sync_paramsets(d, 99, 0);
    return d;
  }

  // Reaps children and runs their exit callbacks until none is left or the
  // time runs out; true when all ended.
  static bool wait_children(int timeout_ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      check_child_status();
      check_child_processes();
      if (child_list.empty()) return true;
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  // Every event received since the last call, in order.
  std::vector<qovtest::Event> events() {
    std::vector<qovtest::Event> out;
    for (;;) {
      const int fd = accept(listen_fd_, nullptr, nullptr);
      if (fd < 0) break;
      std::string bytes;
      char buf[4096];
      pollfd p{fd, POLLIN, 0};
      while (poll(&p, 1, 2000) > 0) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        bytes.append(buf, static_cast<size_t>(n));
      }
      close(fd);
      while (auto size = qovtest::frame_size(bytes)) {
        if (*size > bytes.size()) break;
        if (auto m = qovtest::decode_message(std::string_view(bytes).substr(0, *size)))
          for (auto& e : qovtest::events_of(*m)) out.push_back(e);
        bytes.erase(0, *size);
      }
    }
    return out;
  }

  // Events until one satisfies the predicate (or the time runs out).
  std::vector<qovtest::Event> events_until(const std::function<bool(const qovtest::Event&)>& done,
                                           int timeout_ms = 3000) {
    std::vector<qovtest::Event> all;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      for (auto& e : events()) all.push_back(e);
      for (const auto& e : all)
        if (done(e)) return all;
      if (std::chrono::steady_clock::now() > end) return all;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  static const qovtest::Event* find(const std::vector<qovtest::Event>& evs, const std::string& address,
                                    const std::string& datapoint) {
    for (const auto& e : evs)
      if (e.address == address && e.datapoint == datapoint) return &e;
    return nullptr;
  }

  static std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }

  // The value text the registry reads (getValue, getParamset).
  static std::string value(device* d, int16_t ch, const char* name) {
    return get_parameter(d, ch, name, "test").value_or("<none>");
  }

  std::string dir() const { return base_; }

 private:
  void open_receiver() {
    listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    ASSERT_GE(listen_fd_, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(listen_fd_, 64), 0);
    socklen_t len = sizeof a;
    getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len);
    const std::string url = "xmlrpc_bin://127.0.0.1:" + std::to_string(ntohs(a.sin_port));
    init_list.clear();
    update_init(url.c_str(), "sys-test");
    ASSERT_EQ(init_list.size(), 1u);
  }

  std::string base_;
  int listen_fd_ = -1;
  int (*saved_type_)(device*, int16_t, const char*) = nullptr;
  std::optional<std::string> (*saved_value_)(device*, int16_t, const char*) = nullptr;
};
