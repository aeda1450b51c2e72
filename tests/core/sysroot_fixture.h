// A fresh system root per test: a temporary folder named by QOVD_SYSROOT,
// with helpers to place and read files below it.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

class SysRootTest : public ::testing::Test {
 protected:
  std::string root;

  void SetUp() override {
    char tmpl[] = "/tmp/qovd_test_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root = tmpl;
    setenv("QOVD_SYSROOT", root.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("QOVD_SYSROOT");
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  // The path below the root of an absolute system path.
  std::string at(const std::string& path) const { return root + path; }
  void put(const std::string& path, const std::string& text) const {
    std::filesystem::create_directories(std::filesystem::path(at(path)).parent_path());
    std::ofstream(at(path), std::ios::binary) << text;
  }
  std::string get(const std::string& path) const {
    std::ifstream f(at(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  bool exists(const std::string& path) const { return std::filesystem::exists(at(path)); }
};
