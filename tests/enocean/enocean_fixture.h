// A fresh environment for the EnOcean family tests: a system root and a
// root directory of their own, an empty device list, devices made by the
// registry's factory, and small readers of what the family declared and
// described.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "core/children.h"
#include "core/config.h"
#include "core/daemon.h"
#include "core/ini_file.h"
#include "enocean/enocean.h"
#include "enocean/enocean_device.h"
#include "enocean/enocean_family.h"
#include "registry/binrpc.h"
#include "registry/descriptions.h"
#include "registry/device.h"
#include "registry/param_rec.h"
#include "tests/harness/binrpc_wire.h"

class EnoEnv : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qovd_enocean_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    base_ = tmpl;
    std::filesystem::create_directories(base_ + "/sys/var/cache/qovd");
    std::filesystem::create_directories(base_ + "/sys/tmp");
    std::filesystem::create_directories(base_ + "/root");
    setenv("QOVD_SYSROOT", (base_ + "/sys").c_str(), 1);
    saved_root_ = rootdir;
    rootdir = base_ + "/root/";
    param[P_LOGLEVEL].reset();
    clear_devices();
  }
  void TearDown() override {
    wait_children(3000);
    child_list.clear();
    clear_devices();
    rootdir = saved_root_;
    unsetenv("QOVD_SYSROOT");
    std::error_code ec;
    std::filesystem::remove_all(base_, ec);
  }

  static void clear_devices() {
    while (device_list) internal_delete_device(device_list->type, device_list->serial);
  }

  // A device as the creation page makes it, with its paramsets declared.
  static device* create(int type, int serial, const char* control = nullptr) {
    device* d = internal_add_device(type, serial, nullptr, 0, control, nullptr);
    if (d && d->_sync_paramsets) d->_sync_paramsets(d, 99, 0);
    return d;
  }
  template <class T>
  static T* as(device* d) {
    return static_cast<T*>(enocean_of(d));
  }

  // The declared parameters of a channel (-1 the device level) and set, in
  // list order, as "NAME" or with the flags "NAME/flags".
  static std::vector<std::string> names(const device* d, int channel, uint8_t set) {
    std::vector<std::string> out;
    for (const param_rec* p = d->params; p; p = p->next)
      if (p->channel == static_cast<uint16_t>(channel) && param_set_kind(p) == set) out.push_back(param_name(p));
    return out;
  }
  static const param_rec* rec(const device* d, int channel, const char* name) {
    for (const param_rec* p = d->params; p; p = p->next)
      if (p->channel == static_cast<uint16_t>(channel) && param_name(p) && std::string(param_name(p)) == name) return p;
    return nullptr;
  }
  // Flags of a parameter, -1 when it is not declared.
  static int flags(const device* d, int channel, const char* name) {
    const param_rec* p = rec(d, channel, name);
    return p ? param_flags(p) : -1;
  }
  static void sync(device* d, int channel, int part) { d->_sync_paramsets(d, static_cast<uint16_t>(channel), part); }

  // The channel descriptions the family writes for a request, decoded.
  static std::vector<qovtest::Value> described(device* d, uint16_t channel) {
    init_rpc(0);
    putarraynum(0);
    const uint32_t at = rpc_count_offset();
    const uint32_t before = descriptions_written();
    const std::string address = create_child_str(d->type, static_cast<uint32_t>(d->serial), -1);
    d->_generate_description(d, channel, address.c_str(), "");
    patch_rpc_count(at, descriptions_written() - before);
    const uint32_t n = set_rpc_length();
    std::string error;
    auto m = qovtest::decode_message(std::string(reinterpret_cast<char*>(broot), n), &error);
    free_rpc();
    EXPECT_TRUE(m) << error;
    return m ? m->result.items : std::vector<qovtest::Value>{};
  }

  // Reaps children until none is left or the time runs out.
  static bool wait_children(int timeout_ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      check_child_status();
      bool running = false;
      for (const child_process& c : child_list) running = running || c.status < 0;
      if (!running) return true;
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  static std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  static void write_file(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  }
  std::string dir() const { return base_; }

 private:
  std::string base_;
  std::string saved_root_;
};
