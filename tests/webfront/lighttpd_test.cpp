// qovweb behind a real web server (lighttpd with mod_cgi) on a loopback
// port, with a stand-in daemon page server, and a real browser through it.
#include <gtest/gtest.h>

#include "tests/webfront/browser.h"
#include "tests/webfront/lighttpd_fixture.h"

namespace front_test {
namespace {

class UnderLighttpd : public QovwebServer {
 protected:
  void SetUp() override {
    QovwebServer::SetUp();
    settings({{P_USERLOGIN, "admin:geheim"}});
  }
  static std::optional<qovtest::http_answer> get(const std::string& target, const std::string& more_head = "") {
    return qovtest::http_exchange(server_->port(), "GET " + target + " HTTP/1.1\r\nHost: ccu.test\r\n" + more_head +
                                                       "Connection: close\r\n\r\n");
  }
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
  const std::string dom = chromium_dom(url(kPage + "?sid=@k7@&m=15", "admin:geheim"), env_->root() + "profile");
  EXPECT_NE(dom.find("<a href=\"?sid=@k7@&amp;m=51\">a</a>"), std::string::npos) << dom;
  EXPECT_NE(dom.find("<a href=\"?sid=@k7@&amp;m=50\">b</a>"), std::string::npos);
  EXPECT_NE(dom.find("value=\"@k7@\""), std::string::npos);
  EXPECT_EQ(dom.find("SID!"), std::string::npos);
}

}  // namespace
}  // namespace front_test
