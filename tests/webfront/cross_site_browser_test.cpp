// A page of another origin (a second lighttpd on another loopback port)
// tries, in a real Chromium driven by clicks, what a foreign page can make a
// browser do against qovweb under lighttpd: images that ask the daemon to
// stop and run a command, a form that posts a new qovd.ini, a form that
// starts a command. Callers are let in with full rights without a log-in,
// so nothing but the cross-site check stands in the way. The add-on's own
// pages, clicked the same way, still act.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "tests/harness/fake_alpha2.h"
#include "tests/webfront/browser.h"
#include "tests/webfront/lighttpd_fixture.h"

namespace front_test {
namespace {

class CrossSiteInBrowser : public QovwebServer {
 protected:
  void SetUp() override {
    QovwebServer::SetUp();
    if (IsSkipped()) return;
    if (!selenium_available()) GTEST_SKIP() << "chromium, chromedriver or python3-selenium is not installed";
    settings({{P_USERACCESS, "1+"}});
    marks_ = env_->root() + "marks-" + name() + "/";
    qovtest::make_dirs(marks_);
    const std::optional<std::string> lighttpd = qovtest::find_lighttpd();
    ASSERT_TRUE(other_.start(*lighttpd, env_->root() + "other-" + name(), {}));
    profile_ = env_->root() + "profile-" + name();
    // Stand-ins for the programs of the maintenance actions: each records its call.
    for (const std::string& program : {env_->sys("/etc/config/rc.d/qovdaemon"), env_->sys("/sbin/reboot"),
                                       env_->sys("/usr/bin/passwd"), env_->root() + "extra/dom_save"}) {
      qovtest::make_dirs(program.substr(0, program.rfind('/')));
      qovtest::write_file(program, "#!/bin/sh\necho \"$0 $*\" >>" + marks_ + "calls\n");
      chmod(program.c_str(), 0755);
    }
  }
  static std::string name() { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }
  std::string other_url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(other_.port()) + path;
  }
  // The daemon's requests so far.
  size_t daemon_requests() const { return daemon_->requests().size(); }
  std::string marks_, profile_;
  qovtest::lighttpd_server other_;
  qovtest::fake_alpha2 alpha2_;
};

TEST_F(CrossSiteInBrowser, AForeignPageReachesNeitherTheDaemonNorACommand) {
  const std::string page = url(kPage);
  // Every GET that acts, as an image.
  std::string images;
  for (const char* query : {"m=31&fw=cul_v3.hex", "m=53&dev=2800001&dbase=10001", "sid=x&m=70", "m=100", "m=101",
                            "m=102", "m=103", "m=104", "m=105", "maintenance=1", "maintenance=2", "maintenance=3",
                            "maintenance=4", "maintenance=5", "maintenance=6", "maintenance=7",
                            "maintenance=8&pass=pwned"})
    images += "<img src='" + page + "?" + query + "'>\n";
  images += "<img src='" + page + "?alpha2=127.0.0.1:" + std::to_string(alpha2_.port()) + "&hc=7_7&cmd=del+vRBG(7)'>\n";
  qovtest::write_file(
      other_.docroot() + "/attack.html",
      "<!DOCTYPE html><html><body><h1>cat pictures</h1>\n" + images +
      "<img src='" + page + "?maintenance=9&cmd=touch%20" + marks_ + "img'>\n"
      "<form method='post' action='" + page + "?m=2'><input type='hidden' name='qovdconfig' "
      "value='USERACCESS=1+'><button id='post' type='submit'>win</button></form>\n"
      "<form method='post' action='" + page + "?m=3'><input type='hidden' name='dtype' value='28'>"
      "<input type='hidden' name='dserial' value='9'><input type='hidden' name='dbase' value='HM-RC-19'>"
      "<button id='create' type='submit'>win</button></form>\n"
      "<form method='get' action='" + page + "'><input type='hidden' name='maintenance' value='9'>"
      "<input type='hidden' name='cmd' value='touch " + marks_ + "form'>"
      "<button id='command' type='submit'>win</button></form>\n"
      "</body></html>\n");
  const std::string attack = other_url("/attack.html");
  const std::vector<std::string> shown = drive_browser(
      "[{\"open\": \"" + attack + "\"}, {\"wait\": 1}, {\"click\": \"post\"}, {\"open\": \"" + attack +
          "\"}, {\"click\": \"create\"}, {\"open\": \"" + attack + "\"}, {\"click\": \"command\"}]",
      profile_);
  ASSERT_EQ(shown.size(), 7u) << (shown.empty() ? "" : shown.back()) << "\n" << qovtest::read_file(profile_ + ".err");
  EXPECT_NE(shown[1].find("cat pictures"), std::string::npos) << shown[1];
  // Each click lands on qovweb's refusal.
  for (size_t i : {2u, 4u, 6u}) {
    EXPECT_EQ(shown[i].rfind(page, 0), 0u) << shown[i];
    EXPECT_NE(shown[i].find("| access denied"), std::string::npos) << shown[i];
  }
  EXPECT_EQ(daemon_requests(), 0u);
  EXPECT_FALSE(qovtest::file_exists(marks_ + "calls")) << qovtest::read_file(marks_ + "calls");
  EXPECT_TRUE(alpha2_.changes().empty());
  EXPECT_FALSE(qovtest::file_exists(marks_ + "img"));
  EXPECT_FALSE(qovtest::file_exists(marks_ + "form"));
}

TEST_F(CrossSiteInBrowser, TheAddOnsOwnPagesStillAct) {
  daemon_->set_page("<!DOCTYPE html><html><body><p>status</p>"
                    "<form method='post' action='?sid=<!SID!>&m=2'><input type='hidden' name='qovdconfig' "
                    "value='LOGLEVEL=2'><button id='save' type='submit'>save</button></form>"
                    "<a id='stop' href='?sid=<!SID!>&m=100'>stop</a></body></html>");
  const std::vector<std::string> shown = drive_browser(
      "[{\"open\": \"" + url(kPage + "?sid=@o1@&m=15") + "\"}, {\"click\": \"save\"}, {\"click\": \"stop\"}]",
      profile_);
  ASSERT_EQ(shown.size(), 3u) << (shown.empty() ? "" : shown.back()) << "\n" << qovtest::read_file(profile_ + ".err");
  const std::vector<std::string> asked = daemon_->requests();
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(asked[1].rfind("POST " + kPage + "?sid=@o1@&m=2&r=127.0.0.1 HTTP/1.1\r\n", 0), 0u) << asked[1];
  EXPECT_NE(asked[1].find("\r\n\r\nqovdconfig=LOGLEVEL%3D2"), std::string::npos) << asked[1];
  EXPECT_EQ(asked[2].rfind("GET " + kPage + "?sid=@o1@&m=100&r=127.0.0.1 HTTP/1.1\r\n", 0), 0u) << asked[2];
}

// Page numbers that a 32-bit number would wrap to 100 (stop), 70 (save), 31
// (firmware flash) and 53 (type change), as images and as a clicked link of
// a foreign page, and as a link of the add-on's own page: each is refused
// with 400 and none reaches the daemon.
TEST_F(CrossSiteInBrowser, PageNumbersPastTheRangeReachNothing) {
  const std::string page = url(kPage);
  const size_t before = daemon_requests();
  std::string images;
  for (const char* query : {"m=4294967396", "m=4294967366", "m=4294967327&fw=cul_v3.hex",
                            "m=4294967349&dev=2800001&dbase=10001", "m=-4294967196"})
    images += "<img src='" + page + "?" + query + "'>\n";
  qovtest::write_file(other_.docroot() + "/wrap.html",
                      "<!DOCTYPE html><html><body><h1>dog pictures</h1>\n" + images + "<a id='stop' href='" + page +
                          "?m=4294967396'>more</a></body></html>\n");
  daemon_->set_page("<!DOCTYPE html><html><body><p>status</p>"
                    "<a id='stop' href='?sid=<!SID!>&m=-4294967196'>stop</a></body></html>");
  const std::vector<std::string> shown =
      drive_browser("[{\"open\": \"" + other_url("/wrap.html") + "\"}, {\"wait\": 1}, {\"click\": \"stop\"}, "
                    "{\"open\": \"" + url(kPage + "?sid=@o2@&m=15") + "\"}, {\"click\": \"stop\"}]",
                    profile_);
  ASSERT_EQ(shown.size(), 5u) << (shown.empty() ? "" : shown.back()) << "\n" << qovtest::read_file(profile_ + ".err");
  EXPECT_NE(shown[1].find("dog pictures"), std::string::npos) << shown[1];
  for (size_t i : {2u, 4u}) {
    EXPECT_EQ(shown[i].rfind(page, 0), 0u) << shown[i];
    EXPECT_NE(shown[i].find("400"), std::string::npos) << shown[i];
  }
  EXPECT_NE(shown[3].find("status"), std::string::npos) << "the plain page number still works: " << shown[3];
  const std::vector<std::string> asked = daemon_->requests();
  ASSERT_EQ(asked.size(), before + 1);
  EXPECT_EQ(asked[before].rfind("GET " + kPage + "?sid=@o2@&m=15&r=127.0.0.1 HTTP/1.1\r\n", 0), 0u) << asked[before];
}

}  // namespace
}  // namespace front_test
