// A fresh environment for the parameter and store tests: a system root and
// a root directory of their own, start-up complete, an empty device list
// and the test family registered with the store loader.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/daemon.h"
#include "core/ini_file.h"
#include "registry/paramset_store.h"
#include "tests/registry/test_family.h"
#include "tests/registry/test_family_store.h"

// Gives each test its own directory tree under /tmp and sets the process globals that the store
// depends on to known values. SetUp remembers rootdir, points it and QOVD_SYSROOT into the new
// tree and installs the test factory; TearDown empties the device list, puts the globals back and
// deletes the tree. The path helpers read sysroot and rootdir on each call, so a test that changes
// rootdir moves the expected files with it. A fixture that overrides SetUp or TearDown has to call
// these as well.
class StoreEnv : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/qovd_store_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    base_ = tmpl;
    sysroot = base_ + "/sys";
    std::filesystem::create_directories(sysroot + "/tmp");
    std::filesystem::create_directories(base_ + "/root");
    setenv("QOVD_SYSROOT", sysroot.c_str(), 1);
    saved_root_ = rootdir;
    // The trailing slash is required: root_file and bak_file append the bare file name.
    rootdir = base_ + "/root/";
    for (int key : {P_AUTOSAVE, P_LEVELFILTER, P_LOGLEVEL}) param[key].reset();
    working = 1;
    automount = 0;
    save_paramsets_trigger = {};
    last_paramset_copy = 0;
    paramset_add_device = store_test_factory;
    clear_device_list();
  }
  void TearDown() override {
    clear_device_list();
    paramset_add_device = internal_add_device;
    for (int key : {P_AUTOSAVE, P_LEVELFILTER, P_LOGLEVEL}) param[key].reset();
    working = 0;
    rootdir = saved_root_;
    unsetenv("QOVD_SYSROOT");
    std::error_code ec;
    std::filesystem::remove_all(base_, ec);
  }

  std::string tmp_file() const { return sysroot + "/tmp/qovd.ps.sav"; }
  std::string root_file() const { return rootdir + "qovd.ps"; }
  std::string bak_file() const { return rootdir + "qovd.ps.bak"; }

  static std::string read(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    // A file that cannot be opened reads as an empty string, the same as an empty file.
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  static void write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  }
  static bool exists(const std::string& path) {
    struct stat st {};
    // lstat looks at the link itself, so a dangling symlink counts as existing.
    return lstat(path.c_str(), &st) == 0;
  }
  static unsigned mode_of(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
  }
  // The names in a folder, sorted.
  static std::vector<std::string> files_in(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // Eight test devices whose labels make a store of about `bytes`.
  static void make_store_of(size_t bytes) {
    clear_device_list();
    // With 1000 bytes each label gets 125 characters; the other store lines come on top.
    for (int n = 1; n <= 8; n++) as_store_test(add_store_test_device(28, n))->label.assign(bytes / 8, 'L');
  }

  std::string sysroot;

 private:
  std::string base_;
  std::string saved_root_;
};
