// qovweb behind a real web server (lighttpd with mod_cgi) on a loopback
// port, with a stand-in daemon page server, and a real browser through it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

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

// The qovweb processes serving this suite's requests (found by the system
// root in their environment).
// A process runs the program at `exe`: its own image, or, where programs
// of another architecture run through an emulator registered with
// binfmt_misc, one of the emulator's arguments names it (by a link, as
// lighttpd starts the page).
bool runs_program(const std::filesystem::path& proc, const std::string& exe) {
  std::error_code ec;
  if (std::filesystem::read_symlink(proc / "exe", ec).string() == exe) return true;
  const std::string args = qovtest::read_file((proc / "cmdline").string());
  const std::filesystem::path wanted = std::filesystem::weakly_canonical(exe, ec);
  for (size_t at = 0; at < args.size();) {
    const size_t end = std::min(args.find('\0', at), args.size());
    const std::string arg = args.substr(at, end - at);
    at = end + 1;
    if (arg.empty() || arg[0] != '/') continue;
    if (std::filesystem::weakly_canonical(arg, ec) == wanted && !ec) return true;
  }
  return false;
}

std::vector<pid_t> qovweb_processes_of(const std::string& sysroot) {
  std::vector<pid_t> found;
  const std::string exe = bin_path("qovweb");
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (!runs_program(e.path(), exe)) continue;
    if (qovtest::read_file((e.path() / "environ").string()).find("QOVD_SYSROOT=" + sysroot) !=
        std::string::npos)
      found.push_back(static_cast<pid_t>(std::stol(name)));
  }
  return found;
}

// A costly log page (a slow filter that is taken, over long lines) whose
// client leaves: qovweb does not go on burning the controller. (lighttpd
// keeps the pipe open while qovweb writes nothing, so here it is the CPU
// limit that ends it.)
TEST_F(UnderLighttpd, ALogPageWhoseClientLeftEndsByTheCpuLimitAtTheLatest) {
  const std::string log = env_->root() + "costly.log";
  std::string text;
  for (int i = 0; i < 7000; i++) text += std::string(500, 'a') + "\n";
  qovtest::write_file(log, text);
  settings({{P_USERACCESS, "1+"}, {P_SYSLOGFILENAME, log}});
  const int fd = qovtest::connect_tcp(server_->port(), 2000);
  ASSERT_GE(fd, 0);
  const std::string request = "GET " + kPage +
                              "?m=21&lines=5&filter=%5C(%5C(a%5C%3F%5C)%5C%7B1,22%5C%7D%5C)%5C%7B1,22%5C%7Dc HTTP/1.1\r\n"
                              "Host: ccu.test\r\nConnection: close\r\n\r\n";
  ASSERT_EQ(write(fd, request.data(), request.size()), static_cast<ssize_t>(request.size()));
  const std::string root = env_->sysroot();
  ASSERT_TRUE(qovtest::wait_until([&] { return !qovweb_processes_of(root).empty(); }, 5000));
  close(fd);
  EXPECT_TRUE(qovtest::wait_until([&] { return qovweb_processes_of(root).empty(); }, 60000));
}

}  // namespace
}  // namespace front_test
