// One lighttpd per test suite running qovweb as the add-on's page, with a
// fresh add-on folder and system root and a stand-in daemon page server.
#pragma once
#include <gtest/gtest.h>

#include "tests/harness/fake_page_server.h"
#include "tests/harness/lighttpd_server.h"
#include "tests/webfront/front_fixture.h"

namespace front_test {

class QovwebServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::optional<std::string> lighttpd = qovtest::find_lighttpd();
    if (!lighttpd) return;
    env_ = new front_env;
    daemon_ = new qovtest::fake_page_server;
    env_->write_proxy();
    server_ = new qovtest::lighttpd_server;
    if (!server_->start(*lighttpd, env_->root() + "web", {{kPage, bin_path("qovweb")}},
                        {{"QOVD_SYSROOT", env_->sysroot()}}))
      start_error_ = server_->error_log();
  }
  static void TearDownTestSuite() {
    delete server_;
    delete daemon_;
    delete env_;
    server_ = nullptr;
  }
  void SetUp() override {
    if (!server_) GTEST_SKIP() << "lighttpd is not installed";
    ASSERT_TRUE(start_error_.empty()) << start_error_;
  }
  // The daemon's settings export with the stand-in's port and these values.
  static void settings(std::map<int, std::string> s) {
    s[P_LISTENPORT] = std::to_string(daemon_->port());
    env_->write_settings(s);
  }
  static std::string url(const std::string& target, const std::string& credentials = "") {
    return "http://" + (credentials.empty() ? "" : credentials + "@") + "127.0.0.1:" +
           std::to_string(server_->port()) + target;
  }
  static inline front_env* env_ = nullptr;
  static inline qovtest::fake_page_server* daemon_ = nullptr;
  static inline qovtest::lighttpd_server* server_ = nullptr;
  static inline std::string start_error_;
};

}  // namespace front_test
