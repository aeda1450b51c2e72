// The maintenance actions through the built program, with recording
// stand-ins for the rc script, the save program, reboot, mount and passwd
// under the test's system root.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/webfront/front_fixture.h"

namespace front_test {
namespace {

const std::string kHtml = "HTTP/1.1 200 OK\r\nServer: QovD\r\nContent-Type: text/html\r\n\r\n";

class Maintenance : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.write_proxy();
    env_.write_settings({{P_USERACCESS, "1+"}});
    calls_ = env_.root() + "calls";
    stub("/etc/config/rc.d/qovdaemon", "echo \"rc $*\" >>" + calls_);
    stub("/sbin/reboot", "echo reboot >>" + calls_);
    stub("/bin/mount", "echo \"mount $*\" >>" + calls_);
    stub("/usr/bin/passwd", "read a; read b; echo \"passwd $a $b\" >>" + calls_ + "; echo 'password updated'");
    save_exit(0);
  }
  void stub(const std::string& path, const std::string& body, bool in_root = false) {
    const std::string file = in_root ? path : env_.sys(path);
    qovtest::write_file(file, "#!/bin/sh\n" + body + "\n");
    chmod(file.c_str(), 0755);
  }
  void save_exit(int code) {
    stub(env_.root() + "extra/dom_save", "echo saving; echo save >>" + calls_ + "; exit " + std::to_string(code), true);
  }
  std::string calls() const { return qovtest::read_file(calls_); }
  // As the maintenance page's buttons send it: with the add-on page as
  // Referer, unless the test names its own Origin or Referer.
  ProgramResult action(const std::string& query, std::vector<std::string> env = {}) {
    bool named = false;
    for (const std::string& e : env) named |= e.rfind("HTTP_ORIGIN=", 0) == 0 || e.rfind("HTTP_REFERER=", 0) == 0;
    if (!named) env.push_back("HTTP_REFERER=http://ccu" + kPage + "?maintenance=0");
    return env_.get(kPage + "?" + query, std::move(env));
  }
  front_env env_;
  std::string calls_;
};

TEST_F(Maintenance, ACommandAnswersAsPlainText) {
  EXPECT_EQ(action("maintenance=9&cmd=echo%20hi").out,
            "HTTP/1.1 200 OK\r\nServer: QovD\r\nContent-Type: text/plain\r\n\r\nhi\n\n");
  // The command runs without qovweb's own CPU limit (the rc script starts the daemon).
  EXPECT_EQ(body_of(action("maintenance=9&cmd=ulimit%20-t").out), "unlimited\n\n");
  // Standard error comes along.
  EXPECT_NE(body_of(action("maintenance=9&cmd=ls%20/nonexistent-x").out).find("No such file"), std::string::npos);
  EXPECT_EQ(action("maintenance=9").out,
            "HTTP/1.1 200 OK\r\nServer: QovD\r\nContent-Type: text/plain\r\n\r\nplease enter command!\n\n");
}

TEST_F(Maintenance, ActionsRunTheirCommandsAndAnswer) {
  struct {
    const char* query;
    std::string body, calls;
  } cases[] = {
      {"maintenance=1", "<h1>QovD restart</h1>\r\n\n", "rc restart\n"},
      {"maintenance=2", "<h1>QovD stop</h1>\r\n\n", "rc stop\n"},
      {"maintenance=3", "<pre>saving\n</pre>\r\n\n", "save\n"},
      {"maintenance=4", "<pre>saving\n</pre>\r\n<h1>CCU reboot</h1>\r\n\n", "save\nreboot\n"},
      {"maintenance=5", "<h1>CCU reboot</h1>\r\n\n", "reboot\n"},
      {"maintenance=7", "<h1>CCU reboot in SafeMode</h1>\r\n\n", "reboot\n"},
      {"maintenance=10", "\n", ""},
      {"maintenance=258", "<h1>QovD stop</h1>\r\n\n", "rc stop\n"},  // the low 8 bits
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    unlink(calls_.c_str());
    EXPECT_EQ(action(c.query).out, kHtml + c.body);
    EXPECT_EQ(calls(), c.calls);
  }
  EXPECT_EQ(qovtest::read_file(env_.sys("/etc/config/safemode")), "1\n");
}

TEST_F(Maintenance, AFailedSaveNeverReboots) {
  save_exit(3);
  for (const char* q : {"maintenance=4", "maintenance=6"}) {
    unlink(calls_.c_str());
    EXPECT_EQ(action(q).out, kHtml + "<pre>saving\n</pre>\r\n<h1>ERROR!</h1>\r\n\n");
    EXPECT_EQ(calls(), "save\n");
  }
  EXPECT_FALSE(qovtest::file_exists(env_.sys("/etc/config/safemode")));
}

TEST_F(Maintenance, WithoutRightsOrFromAnotherSiteNothingRuns) {
  env_.write_settings({{P_USERACCESS, "1"}});
  for (const char* q : {"maintenance=1", "maintenance=5", "maintenance=9&cmd=touch%20x"}) {
    SCOPED_TRACE(q);
    EXPECT_EQ(action(q).out, kHtml + "<h1>access denied</h1>\r\n\n");
  }
  EXPECT_EQ(action("maintenance=8&pass=x").out, kHtml + "<h1>root password not changed!</h1>\r\n\n");
  EXPECT_EQ(action("maintenance=9").out, kHtml + "please enter command!\n\n");
  env_.write_settings({{P_USERACCESS, "1+"}});
  for (const char* header : {"HTTP_ORIGIN=http://evil.example", "HTTP_REFERER=http://evil.example/x?ccu",
                                    "HTTP_ORIGIN=null"}) {
    SCOPED_TRACE(header);
    EXPECT_EQ(action("maintenance=1", {header}).out.rfind("HTTP/1.1 403 Forbidden\r\n", 0), 0u);
    EXPECT_EQ(action("maintenance=9&cmd=echo%20x", {header}).out.rfind("HTTP/1.1 403 Forbidden\r\n", 0), 0u);
  }
  EXPECT_EQ(calls(), "");
  // The controller's own pages name its host.
  EXPECT_EQ(action("maintenance=1", {"HTTP_ORIGIN=http://ccu", "HTTP_REFERER=http://ccu/addons/qovd/index.ccc"}).out,
            kHtml + "<h1>QovD restart</h1>\r\n\n");
}

TEST_F(Maintenance, TheRootPasswordOnAReadOnlyRoot) {
  qovtest::write_file(env_.sys("/proc/mounts"), "rootfs / rootfs rw 0 0\n/dev/root / ext4 ro,relatime 0 0\n");
  ProgramResult res = action("maintenance=8&pass=n3u%20pw");
  EXPECT_EQ(res.out, kHtml + "<pre>remounting rootfs rw\n\npassword updated\n\nremounting rootfs ro\n</pre>\r\n\n");
  EXPECT_EQ(calls(), "mount -o remount,rw /\npasswd n3u pw n3u pw\nmount -o remount,ro /\n");
  // Read-write: no remount; control characters: nothing at all.
  unlink(calls_.c_str());
  qovtest::write_file(env_.sys("/proc/mounts"), "/dev/root / ext4 rw 0 0\n");
  EXPECT_EQ(action("maintenance=8&pass=abc").out, kHtml + "<pre>password updated\n</pre>\r\n\n");
  EXPECT_EQ(calls(), "passwd abc abc\n");
  unlink(calls_.c_str());
  EXPECT_EQ(action("maintenance=8&pass=a%0Aroot").out, kHtml + "<h1>root password not changed!</h1>\r\n\n");
  EXPECT_EQ(action("maintenance=8").out, kHtml + "<h1>root password not changed!</h1>\r\n\n");
  EXPECT_EQ(calls(), "");
}

// The maintenance page posts the password in the body, away from the
// server's log and the browser's history.
TEST_F(Maintenance, TheRootPasswordComesInThePostedBody) {
  qovtest::write_file(env_.sys("/proc/mounts"), "/dev/root / ext4 rw 0 0\n");
  const std::string page = qovtest::read_file(env_.root() + "maintenance.html");
  EXPECT_NE(page.find("<form method=\"post\" action=\"?sid=<!SID!>&amp;maintenance=8\">"), std::string::npos);
  auto post = [&](const std::string& body, const std::string& referer = "HTTP_REFERER=http://ccu/") {
    front_env::request r;
    r.method = "POST";
    r.uri = kPage + "?sid=s1&maintenance=8";
    r.body = &body;
    r.env = {"CONTENT_LENGTH=" + std::to_string(body.size()), referer};
    return env_.run(r).out;
  };
  EXPECT_EQ(post("pass=n3u+pw%21"), kHtml + "<pre>password updated\n</pre>\r\n\n");
  EXPECT_EQ(calls(), "passwd n3u pw! n3u pw!\n");
  unlink(calls_.c_str());
  EXPECT_EQ(post("other=1"), kHtml + "<h1>root password not changed!</h1>\r\n\n");
  EXPECT_EQ(post("pass=x", "HTTP_ORIGIN=http://evil.example").rfind("HTTP/1.1 403 Forbidden\r\n", 0), 0u);
  EXPECT_EQ(calls(), "");
}

}  // namespace
}  // namespace front_test
