// qovweb in front of the real daemon: the daemon's status page reached with
// Basic log-in and the session id put in, and the setup page's masked
// password posted back through qovweb and kept by the daemon.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <set>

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
    // The controller's script engine is nobody here: a port nothing listens
    // on, not the default one a controller (or the demo's stand-in) may hold.
    qovtest::write_file(daemon_.sys("/etc/rega.conf"),
                        "HttpListenerPort=" + std::to_string(qovtest::free_port()) + "\n");
    daemon_.write_ini({"LOGFILE=" + daemon_.root() + "qovd.log", "USERLOGIN=admin:alt pw"});
    ASSERT_GT(daemon_.start_and_wait(), 0);
    ASSERT_TRUE(qovtest::wait_until(
        [&] { return qovtest::file_exists(daemon_.sys("/var/cache/qovd_proxy.ini")); }, 10000));
  }
  ProgramResult request(const std::string& uri, const std::string& credentials, const std::string* body = nullptr) {
    std::vector<std::string> env = {"QOVD_SYSROOT=" + daemon_.sysroot(), "HTTP_HOST=ccu",
                                    "REQUEST_METHOD=" + std::string(body ? "POST" : "GET"), "REQUEST_URI=" + uri,
                                    "REMOTE_ADDR=10.0.0.7", "HTTP_AUTHORIZATION=" + basic(credentials),
                                    "HTTP_REFERER=http://ccu" + kPage};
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

// The status page's file links, followed as a user clicks them, serve the
// files the daemon wrote and read under its system root.
TEST_F(RealDaemon, TheStatusPagesFileLinksServeTheFilesUnderTheSystemRoot) {
  qovtest::write_file(daemon_.sys("/etc/config/homematic.regadom"), "<dom>stand-in database</dom>\n");
  ASSERT_EQ(request(kPage + "?sid=@r1@&m=70", "admin:alt pw").out.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
  ASSERT_TRUE(qovtest::file_exists(daemon_.sys("/tmp/qovd.ps.sav")));
  const std::string page = request(kPage + "?sid=@r1@&m=15", "admin:alt pw").out;
  for (const std::string& file : {daemon_.sys("/tmp/qovd.ps.sav"), daemon_.sys("/etc/config/homematic.regadom"),
                                  daemon_.root() + "qovd.ps"}) {
    SCOPED_TRACE(file);
    const std::string link = "?sid=@r1@&file=" + file + "'>" + file + "</a>";
    ASSERT_NE(page.find(link), std::string::npos) << page;
    const ProgramResult served = request(kPage + "?sid=@r1@&file=" + file, "admin:alt pw");
    EXPECT_EQ(served.out.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << served.out.substr(0, 300);
    const std::string content = qovtest::read_file(file);
    ASSERT_FALSE(content.empty());
    EXPECT_NE(served.out.find(content), std::string::npos) << served.out.substr(0, 300);
  }
}

// A reader (USERACCESS 1, no login) who writes the query so that the daemon
// would read another "m" than qovweb allowed, or forges "r", gets the device
// list, and nothing is stopped, restarted, mounted, backed up or saved.
class ReaderOfTheRealDaemon : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::copy_file(std::string(QOVD_SOURCE_DIR) + "/data/qovd.inc", daemon_.root() + "qovd.inc");
    qovtest::make_dirs(daemon_.sys("/tmp"));
    qovtest::make_dirs(daemon_.sys("/var/cache"));
    marks_ = daemon_.root() + "marks/";
    qovtest::make_dirs(marks_);
    daemon_.write_ini({"USERACCESS=1", "MOUNTCMD=touch " + marks_ + "mount", "UMOUNTCMD=touch " + marks_ + "umount",
                       "BACKUPCMD=touch " + marks_ + "backup"});
    pid_ = daemon_.start_and_wait();
    ASSERT_GT(pid_, 0);
    ASSERT_TRUE(qovtest::wait_until(
        [&] { return qovtest::file_exists(daemon_.sys("/var/cache/qovd_proxy.ini")); }, 10000));
  }
  std::string get(const std::string& query) {
    const std::string prog = bin_path("qovweb");
    return run_program(prog, {prog},
                       {"QOVD_SYSROOT=" + daemon_.sysroot(), "HTTP_HOST=ccu", "REQUEST_METHOD=GET",
                        "REQUEST_URI=" + kPage + "?" + query, "REMOTE_ADDR=10.0.0.7",
                        "HTTP_REFERER=http://ccu" + kPage})
        .out;
  }
  std::set<std::string> root_files() const {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(daemon_.root()))
      names.insert(e.path().string());
    return names;
  }
  qovtest::daemon_harness daemon_;
  std::string marks_;
  pid_t pid_ = 0;
};

TEST_F(ReaderOfTheRealDaemon, TrickedQueriesGetTheDeviceListAndChangeNothing) {
  const std::set<std::string> before = root_files();
  for (const char* query : {"m=100&", "m=100&zz", "m=100&m=101", "r=1.2.3.4&m=70", "m=102&&m=51", "m=104&zz=",
                            "m=103&m", "m=105&r=127.0.0.1"}) {
    SCOPED_TRACE(query);
    const std::string out = get(query);
    EXPECT_EQ(out.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << out.substr(0, 200);
    EXPECT_NE(out.find("</select><br><br style='font-size:4px'>"), std::string::npos) << out;
  }
  EXPECT_EQ(root_files(), before);
  EXPECT_EQ(daemon_.pid_in_file(), pid_);
  EXPECT_EQ(kill(pid_, 0), 0);
  // The page it asks for is served as ever.
  EXPECT_NE(get("m=15").find("Diese Web-Seite wurde aufgerufen von: 10.0.0.7"), std::string::npos);
}

}  // namespace
}  // namespace front_test
