// A temporary system root for tests that touch files: QOVD_SYSROOT points at
// a fresh folder with var/cache/qovd in it; everything is removed afterwards.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "core/children.h"

class TmpRoot : public ::testing::Test {
 public:
  static std::string read_file(const std::string& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }

 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qovd_test_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root = tmpl;
    setenv("QOVD_SYSROOT", root.c_str(), 1);
    std::filesystem::create_directories(root + "/var/cache/qovd");
    child_list.clear();
  }
  void TearDown() override {
    child_list.clear();
    unsetenv("QOVD_SYSROOT");
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }

  std::string path(const std::string& rel) const { return root + "/" + rel; }

  static void write_file(const std::string& p, const std::string& text) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f << text;
  }
  static bool exists(const std::string& p) {
    struct stat st;
    return lstat(p.c_str(), &st) == 0;
  }

  // Runs fn in a forked child that leads its own process group, as command
  // children do; the exit code (128 + signal when killed). *pid_out gets the pid.
  static int run_child(const std::function<int()>& fn, pid_t* pid_out = nullptr) {
    pid_t pid = fork();
    if (pid == 0) {
      signal(SIGCHLD, SIG_DFL);
      setpgid(0, 0);
      _exit(fn());
    }
    if (pid_out) *pid_out = pid;
    int ws = 0;
    while (waitpid(pid, &ws, 0) < 0 && errno == EINTR) {
    }
    return wait_status_code(ws);
  }

  std::string root;
};
