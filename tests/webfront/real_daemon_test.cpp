// qovweb in front of the real daemon: the daemon's status page reached with
// Basic log-in and the session id put in, and the setup page's masked
// password posted back through qovweb and kept by the daemon.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/harness/daemon_harness.h"
#include "tests/webfront/front_fixture.h"

namespace front_test {
namespace {

class RealDaemon : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::copy_file(std::string(QOVD_SOURCE_DIR) + "/data/qovd.inc", daemon_.root() + "qovd.inc");
    qovtest::make_dirs(daemon_.sys("/tmp"));
    qovtest::make_dirs(daemon_.sys("/var/cache"));
    daemon_.write_ini({"LOGFILE=" + daemon_.root() + "qovd.log", "USERLOGIN=admin:alt pw"});
    ASSERT_GT(daemon_.start_and_wait(), 0);
    ASSERT_TRUE(qovtest::wait_until(
        [&] { return qovtest::file_exists(daemon_.sys("/var/cache/qovd_proxy.ini")); }, 10000));
  }
  ProgramResult request(const std::string& uri, const std::string& credentials, const std::string* body = nullptr) {
    std::vector<std::string> env = {"QOVD_SYSROOT=" + daemon_.sysroot(), "HTTP_HOST=ccu",
                                    "REQUEST_METHOD=" + std::string(body ? "POST" : "GET"), "REQUEST_URI=" + uri,
                                    "REMOTE_ADDR=10.0.0.7", "HTTP_AUTHORIZATION=" + basic(credentials)};
    if (body) env.push_back("CONTENT_LENGTH=" + std::to_string(body->size()));
    const std::string prog = bin_path("qovweb");
    return run_program(prog, {prog}, env, {}, body);
  }
  qovtest::daemon_harness daemon_;
};

TEST_F(RealDaemon, TheStatusPageAndTheSetupRoundTrip) {
  ProgramResult res = request(kPage + "?sid=@r1@&m=15", "admin:alt pw");
  EXPECT_EQ(res.out.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << res.out.substr(0, 300);
  EXPECT_NE(res.out.find("Diese Web-Seite wurde aufgerufen von: 10.0.0.7"), std::string::npos);
  EXPECT_EQ(res.out.find("<!SID!>"), std::string::npos);
  EXPECT_NE(res.out.find("sid=@r1@"), std::string::npos);

  const std::string setup = request(kPage + "?sid=@r1@&m=12", "admin:alt pw").out;
  const size_t open = setup.find("cols='100'>\n"), close = setup.find("</textarea>");
  ASSERT_TRUE(open != std::string::npos && close != std::string::npos) << setup;
  const std::string shown = setup.substr(open + 12, close - open - 12);
  EXPECT_NE(shown.find("USERLOGIN=admin:****\n"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("alt pw"), std::string::npos);

  // The text as the browser posts it back (the form's field, encoded).
  std::string body = "qovdconfig=";
  for (unsigned char c : shown) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%%%02X", c);
    body += std::isalnum(c) ? std::string(1, static_cast<char>(c)) : std::string(hex);
  }
  res = request(kPage + "?sid=@r1@&m=2", "admin:alt pw", &body);
  EXPECT_EQ(res.out.rfind("HTTP/1.1 302 Found\r\n", 0), 0u) << res.out;
  EXPECT_NE(qovtest::read_file(daemon_.root() + "qovd.ini").find("USERLOGIN=admin\n"), std::string::npos);
  EXPECT_EQ(qovtest::read_file(daemon_.root() + "qovd.pwd").rfind("$6$", 0), 0u);
  // The password stayed: qovweb now checks it against the daemon's hash.
  EXPECT_EQ(request(kPage + "?m=15", "admin:alt pw").out.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
  EXPECT_EQ(request(kPage + "?m=15", "admin:****").out.rfind("HTTP/1.1 401", 0), 0u);
}

}  // namespace
}  // namespace front_test
