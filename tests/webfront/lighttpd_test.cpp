// qovweb behind a real web server (lighttpd with mod_cgi) on a loopback
// port, with a stand-in daemon page server, and a real browser through it.
#include <gtest/gtest.h>

#include "tests/harness/fake_page_server.h"
#include "tests/harness/lighttpd_server.h"
#include "tests/webfront/browser.h"
#include "tests/webfront/front_fixture.h"

namespace front_test {
namespace {

class UnderLighttpd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::optional<std::string> lighttpd = qovtest::find_lighttpd();
    if (!lighttpd) return;
    env_ = new front_env;
    daemon_ = new qovtest::fake_page_server;
    env_->write_proxy();
    env_->write_settings({{P_LISTENPORT, std::to_string(daemon_->port())}, {P_USERLOGIN, "admin:geheim"}});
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
  static std::optional<qovtest::http_answer> get(const std::string& target, const std::string& more_head = "") {
    return qovtest::http_exchange(server_->port(), "GET " + target + " HTTP/1.1\r\nHost: ccu.test\r\n" + more_head +
                                                       "Connection: close\r\n\r\n");
  }
  static inline front_env* env_ = nullptr;
  static inline qovtest::fake_page_server* daemon_ = nullptr;
  static inline qovtest::lighttpd_server* server_ = nullptr;
  static inline std::string start_error_;
};

TEST_F(UnderLighttpd, TheLoginIsAskedThenTheDaemonsPageComesWithTheSid) {
  daemon_->set_page("<a href='?sid=<!SID!>&m=51'>list</a>");
  auto a = get(kPage + "?sid=@s1@&m=15");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->status_line, "HTTP/1.1 401 Unauthorized");
  EXPECT_EQ(a->header("WWW-Authenticate"), "Basic realm=\"Qov-Daemon\"");

  const std::string auth = basic("admin:geheim");
  a = get(kPage + "?sid=@s1@&m=15", "Authorization: " + auth + "\r\n");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->status_line, "HTTP/1.1 200 OK");
  EXPECT_EQ(a->body, "<a href='?sid=@s1@&m=51'>list</a>");
  ASSERT_FALSE(daemon_->requests().empty());
  EXPECT_EQ(daemon_->requests().back(), "GET " + kPage + "?sid=@s1@&m=15&r=127.0.0.1 HTTP/1.1\r\nHost: ccu.test\r\n"
                                        "Authorization: " + auth + "\r\n\r\n");
}

TEST_F(UnderLighttpd, ABrowserLogsInAndKeepsTheSidOnEveryLink) {
  if (!chromium_available()) GTEST_SKIP() << "chromium is not installed";
  daemon_->set_page("<html><body><a href='?sid=<!SID!>&m=51'>a</a> <a href='?sid=<!SID!>&m=50'>b</a>"
                    "<form><input type='hidden' name='sid' value='<!SID!>'></form></body></html>");
  const std::string url =
      "http://admin:geheim@127.0.0.1:" + std::to_string(server_->port()) + kPage + "?sid=@k7@&m=15";
  const std::string dom = chromium_dom(url, env_->root() + "profile");
  EXPECT_NE(dom.find("<a href=\"?sid=@k7@&amp;m=51\">a</a>"), std::string::npos) << dom;
  EXPECT_NE(dom.find("<a href=\"?sid=@k7@&amp;m=50\">b</a>"), std::string::npos);
  EXPECT_NE(dom.find("value=\"@k7@\""), std::string::npos);
  EXPECT_EQ(dom.find("SID!"), std::string::npos);
}

}  // namespace
}  // namespace front_test
