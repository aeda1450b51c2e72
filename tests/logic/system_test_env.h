// A fresh environment for the system family tests: a system root of its
// own (with the daemon's work folder for command output), an empty device
// list, and one accepting event receiver registered the way init registers
// it (tests/support/event_receivers.h).
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/config.h"
#include "logic/families.h"
#include "logic/system_family.h"
#include "tests/support/event_receivers.h"

class SystemEnv : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qovd_sysdev_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    base_ = tmpl;
    std::filesystem::create_directories(base_ + "/var/cache/qovd");
    std::filesystem::create_directories(base_ + "/tmp");
    setenv("QOVD_SYSROOT", base_.c_str(), 1);
    param[P_LOGLEVEL].reset();
    clear_devices();
    saved_type_ = event_param_type;
    saved_value_ = event_param_value;
    event_param_type = qovsupport::real_param_type;
    event_param_value = qovsupport::real_param_value;
    receiver_.open("sys-test");
  }

  void TearDown() override {
    wait_children(2000);
    init_list.clear();
    receiver_.close();
    event_param_type = saved_type_;
    event_param_value = saved_value_;
    clear_devices();
    child_list.clear();
    unsetenv("QOVD_SYSROOT");
    std::error_code ec;
    std::filesystem::remove_all(base_, ec);
  }

  static void clear_devices() { qovsupport::clear_devices(); }

  // A device made by the factory as the creation page makes it, with its
  // paramsets declared.
  static device* create(int32_t number, const char* control = nullptr, const char* options = nullptr,
                        const char* base = nullptr) {
    device* d = internal_add_device(SYSTEM_TYPE, number, base, 0, control, options);
    if (d && d->_sync_paramsets) d->_sync_paramsets(d, 99, 0);
    return d;
  }

  // A value written as setValue writes it (VALUES) and as putParamset
  // writes it (MASTER), through the registry; the slot's result.
  static int set_value(device* d, int16_t ch, const char* name, const std::string& v) {
    return set_parameter(SET_SETVALUE, d, ch, name, v.c_str(), 0);
  }
  static int put_master(device* d, int16_t ch, const char* name, const std::string& v) {
    return set_parameter(SET_PUTPARAMSET, d, ch, name, v.c_str(), 0);
  }

  // Reaps children and runs their exit callbacks until none is left or the
  // time runs out; true when all ended.
  static bool wait_children(int timeout_ms) { return qovsupport::wait_children(timeout_ms); }

  // Every event received since the last call, in order.
  std::vector<qovtest::Event> events() { return receiver_.events(); }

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

  static std::string read_file(const std::string& path) { return qovsupport::read_file(path); }

  // The value text the registry reads (getValue, getParamset).
  static std::string value(device* d, int16_t ch, const char* name) { return qovsupport::value_text(d, ch, name); }

  std::string dir() const { return base_; }

 private:
  std::string base_;
  qovsupport::accepting_receiver receiver_;
  int (*saved_type_)(device*, int16_t, const char*) = nullptr;
  std::optional<std::string> (*saved_value_)(device*, int16_t, const char*) = nullptr;
};
