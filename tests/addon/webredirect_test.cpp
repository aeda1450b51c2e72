// webredirect run as a CGI: directly with a chosen environment, and behind a
// real web server (lighttpd with mod_cgi) on a loopback port.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>

#include <chrono>
#include <optional>
#include <thread>

#include "tests/harness/lighttpd_server.h"
#include "tests/harness/program_run.h"

namespace {

// The complete expected output of a redirect, head and closing blank line with no body after it.
// The '%' stands where the host goes, and moved_to fills it in.
const std::string kMoved =
    "HTTP/1.1 301 Moved Permanently\r\nLocation: http://%/addons/qovd/index.ccc\r\nConnection: Close\r\n\r\n";
const std::string kBad = "HTTP/1.1 400 Bad Request\r\nConnection: Close\r\n\r\n";

std::string moved_to(const std::string& host) {
  std::string s = kMoved;
  return s.replace(s.find('%'), 1, host);
}

struct HostCase {
  const char* name;
  std::optional<std::string> host;  // none: HTTP_HOST unset
  bool redirected;
};

// gtest finds this operator through the argument type and prints the case name in failure
// messages.
std::ostream& operator<<(std::ostream& os, const HostCase& c) { return os << c.name; }

class WebRedirectCgi : public ::testing::TestWithParam<HostCase> {};

TEST_P(WebRedirectCgi, AnswersWithExactHead) {
  const HostCase& c = GetParam();
  std::vector<std::string> env = {"REQUEST_METHOD=GET", "QUERY_STRING=a=b", "REQUEST_URI=/x?a=b"};
  // Unset and empty must stay distinct: without HTTP_HOST a 400 is expected, with an empty one a
  // redirect.
  if (c.host) env.push_back("HTTP_HOST=" + *c.host);
  std::string prog = bin_path("webredirect");
  ProgramResult r = run_program(prog, {prog, "ignored"}, env);
  EXPECT_EQ(r.status, 0);
  // The whole output is compared, so one extra header or body byte fails the case.
  EXPECT_EQ(r.out, c.redirected ? moved_to(*c.host) : kBad);
  EXPECT_EQ(r.err, "");
}

// A host passes as a name, an IPv4 address or a bracketed IPv6 address, with an optional port.
// Line breaks, blanks, slashes, '@' and backslashes are refused, since the text is copied into the
// Location header. A colon needs digits after it, and "123456" is too long for a port.
const HostCase kHosts[] = {
    {"Unset", std::nullopt, false},
    {"Name", "ccu.local", true},
    {"NameWithPort", "homematic-ccu2:8181", true},
    {"Ipv4WithPort", "192.168.1.5:80", true},
    {"Ipv6WithPort", "[fe80::1:abcd]:8080", true},
    {"Ipv6", "[::1]", true},
    {"Empty", "", true},
    {"HeaderSplitCrLf", "ccu\r\nSet-Cookie: x=1", false},
    {"HeaderSplitLf", "ccu\nX: y", false},
    {"Slash", "evil.example/path", false},
    {"UserInfo", "user@evil.example", false},
    {"Blank", "ccu local", false},
    {"PortOnly", ":8181", false},
    {"EmptyPort", "ccu:", false},
    {"PortTooLong", "ccu:123456", false},
    {"PortNotNumber", "ccu:80x", false},
    {"UnclosedBracket", "[::1", false},
    {"Backslash", "evil.example\\", false},
};

// gtest builds the test names from these texts, so they must be unique and hold only letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Hosts, WebRedirectCgi, ::testing::ValuesIn(kHosts),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Behind lighttpd -------------------------------------------------------

class WebRedirectUnderLighttpd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::optional<std::string> lighttpd = qovtest::find_lighttpd();
    // server_ stays null here, and SetUp then skips the tests instead of failing them.
    if (!lighttpd) return;
    tmp_ = new TempDir;
    server_ = new qovtest::lighttpd_server;
    if (!server_->start(*lighttpd, tmp_->path(), {{"/redirect.cgi", bin_path("webredirect")}}))
      start_error_ = server_->error_log();
  }
  static void TearDownTestSuite() {
    // The server goes first, because it was started with the folder that tmp_ owns. Both pointers
    // are null after a skipped suite, which delete accepts.
    delete server_;
    delete tmp_;
    server_ = nullptr;
    tmp_ = nullptr;
  }
  void SetUp() override {
    if (!server_) GTEST_SKIP() << "lighttpd is not installed; the web server tests are skipped";
    ASSERT_TRUE(start_error_.empty()) << "lighttpd did not start: " << start_error_;
  }
  // head_lines must bring its own "\r\n" after each header; only the blank line that ends the head
  // is added here.
  static std::optional<qovtest::http_answer> get(const std::string& head_lines, const char* version = "HTTP/1.1") {
    return qovtest::http_exchange(server_->port(),
                         std::string("GET /redirect.cgi?x=1 ") + version + "\r\n" + head_lines + "\r\n");
  }

  static inline TempDir* tmp_ = nullptr;
  static inline qovtest::lighttpd_server* server_ = nullptr;
  static inline std::string start_error_;
};

TEST_F(WebRedirectUnderLighttpd, RedirectsToAddonPageOnRequestedHost) {
  struct {
    const char* host;
    const char* location;
  } cases[] = {
      {"ccu.example:8181", "http://ccu.example:8181/addons/qovd/index.ccc"},
      {"192.168.0.10", "http://192.168.0.10/addons/qovd/index.ccc"},
      {"[::1]:8080", "http://[::1]:8080/addons/qovd/index.ccc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    auto a = get(std::string("Host: ") + c.host + "\r\nConnection: close\r\n");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->status_line, "HTTP/1.1 301 Moved Permanently");
    EXPECT_EQ(a->header("Location"), c.location);
    EXPECT_EQ(a->body, "");
  }
}

TEST_F(WebRedirectUnderLighttpd, RequestWithoutHostIsBad) {
  // HTTP/1.1 demands a Host header, so a server may answer 400 by itself. HTTP/1.0 lets the
  // request through without one.
  auto a = get("", "HTTP/1.0");
  ASSERT_TRUE(a);
  // Comparing from the first blank leaves the protocol version in the answer open.
  EXPECT_EQ(a->status_line.substr(a->status_line.find(' ')), " 400 Bad Request");
  EXPECT_FALSE(a->header("Location"));
  EXPECT_EQ(a->body, "");
}

}  // namespace
