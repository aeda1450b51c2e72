// A fresh environment for the Celvano family tests: a system root and a
// root directory of their own, stand-ins for the add-on and for curl that
// record their arguments, an empty device list, and the event queue wired
// to the parameter records. With `receiver()` a stand-in controller records
// the events the daemon (or one of its children) sends.
#pragma once
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/children.h"
#include "core/config.h"
#include "core/daemon.h"
#include "core/ini_file.h"
#include "logic/celvano_records.h"
#include "logic/webcam_exec.h"
#include "registry/device.h"
#include "registry/events.h"
#include "registry/param_rec.h"
#include "registry/param_values.h"
#include "registry/rpc_receivers.h"
#include "tests/harness/fake_ccu.h"
#include "tests/support/event_receivers.h"

namespace celvano_test {

// Writes each argument on a line of its own and "--" after the last one.
constexpr const char* record_args =
    "log=\"$(dirname \"$0\")/$(basename \"$0\").log\"\n"
    "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$log\"; done\n"
    "echo -- >> \"$log\"\n";

class CelvanoEnv : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qovd_celvano_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    base = tmpl;
    sysroot = base + "/sys";
    root = base + "/root/";
    std::filesystem::create_directories(sysroot + "/tmp");
    std::filesystem::create_directories(sysroot + "/var/cache/qovd");
    std::filesystem::create_directories(root);
    setenv("QOVD_SYSROOT", sysroot.c_str(), 1);
    saved_root_ = rootdir;
    rootdir = root;
    for (int key = 0; key < PARAM_COUNT; key++) param[key].reset();
    param[P_CELVANO_CMD] = root + "celvano";
    param[P_WEBCAMCONFIG] = root + "webcamconfig.ini";
    param[P_WEBCAMSNAPSHOT] = base + "/snap";
    param[P_WEBCAMCACHE] = base + "/cache";
    working = 1;
    event_param_type = qovsupport::real_param_type;
    event_param_value = qovsupport::real_param_value;
    clear_devices();
    init_list.clear();
    rpc_events.clear();
    child_list.clear();
    // The add-on: records its arguments and exits with the code in celvano.exit.
    script("celvano", std::string(record_args) +
                          "d=$(dirname \"$0\"); [ -f \"$d/celvano.exit\" ] && exit $(cat \"$d/celvano.exit\"); exit 0\n");
    // curl: records its arguments, writes a small image to the -o file, waits
    // curl.sleep seconds and exits with the code in curl.exit.
    script("curl", std::string(record_args) +
                       "d=$(dirname \"$0\"); out=; prev=; echo $$ > \"$d/curl.pid\"\n"
                       "for a in \"$@\"; do [ \"$prev\" = -o ] && out=$a; prev=$a; done\n"
                       "[ -f \"$d/curl.sleep\" ] && sleep $(cat \"$d/curl.sleep\")\n"
                       "[ -n \"$out\" ] && [ \"$out\" != /dev/null ] && printf 'JPEG' > \"$out\"\n"
                       "[ -f \"$d/curl.exit\" ] && exit $(cat \"$d/curl.exit\"); exit 0\n");
  }

  void TearDown() override {
    for (child_process& c : child_list)
      if (c.status == -1 && c.pid > 0) {
        kill(-c.pid, SIGKILL);
        kill(c.pid, SIGKILL);
        waitpid(c.pid, nullptr, 0);
      }
    child_list.clear();
    if (ccu_) ccu_->stop();
    init_list.clear();
    rpc_events.clear();
    clear_devices();
    event_param_type = [](device*, int16_t, const char*) { return -1; };
    event_param_value = [](device*, int16_t, const char*) -> std::optional<std::string> { return std::nullopt; };
    for (int key = 0; key < PARAM_COUNT; key++) param[key].reset();
    working = 0;
    rootdir = saved_root_;
    unsetenv("QOVD_SYSROOT");
    std::error_code ec;
    std::filesystem::remove_all(base, ec);
  }

  static void clear_devices() { qovsupport::clear_devices(); }

  // A device of type 91 created as the store or the pages create it.
  template <typename Rec = device>
  Rec* add(int32_t serial) {
    device* d = internal_add_device(CELVANO_TYPE, serial, nullptr, 0, nullptr, nullptr);
    EXPECT_NE(d, nullptr);
    if (d && d->_sync_paramsets) d->_sync_paramsets(d, 99, 0);
    if (d && d->version) d->firmware = std::string(d->version);
    return static_cast<Rec*>(d);
  }

  // setValue or putParamset, by the set the parameter is declared in.
  static int set(device* d, int16_t channel, const char* name, const std::string& value) {
    const param_rec* p = get_device_paramset_rec(d, channel, name);
    EXPECT_NE(p, nullptr) << name << " on channel " << channel;
    const uint8_t mode = p && param_set_kind(p) == PS_MASTER ? SET_PUTPARAMSET : SET_SETVALUE;
    return set_parameter(mode, d, channel, name, value.c_str(), 0);
  }
  // The whole value text the family gives (not cut to 50 characters).
  static std::string get(device* d, int16_t channel, const char* name) {
    char buffer[PARAM_VALUE_LEN + 1] = {};
    return d->_get_parameter(d, channel, name, buffer, PARAM_VALUE_LEN);
  }

  // Waits for every registered child that still runs and books its end.
  static void wait_children() {
    for (child_process& c : child_list)
      if (c.status == -1 && c.pid > 0) {
        int ws = 0;
        if (waitpid(c.pid, &ws, 0) == c.pid) del_child_process(c.pid, ws);
      }
  }
  static int running_children() {
    int n = 0;
    for (const child_process& c : child_list) n += c.status == -1;
    return n;
  }

  void script(const std::string& name, const std::string& body) const {
    write(root + name, "#!/bin/sh\n" + body);
    chmod((root + name).c_str(), 0755);
  }
  // The argument lists a stand-in recorded, one vector per call.
  std::vector<std::vector<std::string>> calls(const std::string& name) const {
    std::vector<std::vector<std::string>> out(1);
    std::istringstream in(read(root + name + ".log"));
    for (std::string line; std::getline(in, line);) {
      if (line == "--")
        out.emplace_back();
      else
        out.back().push_back(line);
    }
    out.pop_back();
    return out;
  }

  static std::string read(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  static void write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  }
  static bool exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
  }
  static std::vector<std::string> files_in(const std::string& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  // A stand-in controller that receives the events.
  qovtest::FakeCcu& receiver() {
    if (!ccu_) {
      ccu_ = std::make_unique<qovtest::FakeCcu>();
      EXPECT_TRUE(ccu_->start());
      update_init(ccu_->url(qovtest::CcuProcess::Rf).c_str(), "celvano-test");
    }
    return *ccu_;
  }
  // The received events as "address.datapoint=value".
  std::vector<std::string> received() const {
    std::vector<std::string> out;
    if (!ccu_) return out;
    for (const auto& r : ccu_->events()) {
      const qovtest::Value& v = r.event.value;
      std::string text = v.tag == qovtest::Tag::String    ? v.s
                         : v.tag == qovtest::Tag::Boolean ? std::to_string(v.b)
                                                          : std::to_string(v.i);
      out.push_back(r.event.address + "." + r.event.datapoint + "=" + text);
    }
    return out;
  }

  std::string base, sysroot, root;

 private:
  std::string saved_root_;
  std::unique_ptr<qovtest::FakeCcu> ccu_;
};

}  // namespace celvano_test
