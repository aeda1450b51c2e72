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

#include "tests/addon/program_run.h"

namespace {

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

std::ostream& operator<<(std::ostream& os, const HostCase& c) { return os << c.name; }

class WebRedirectCgi : public ::testing::TestWithParam<HostCase> {};

TEST_P(WebRedirectCgi, AnswersWithExactHead) {
  const HostCase& c = GetParam();
  std::vector<std::string> env = {"REQUEST_METHOD=GET", "QUERY_STRING=a=b", "REQUEST_URI=/x?a=b"};
  if (c.host) env.push_back("HTTP_HOST=" + *c.host);
  std::string prog = bin_path("webredirect");
  ProgramResult r = run_program(prog, {prog, "ignored"}, env);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, c.redirected ? moved_to(*c.host) : kBad);
  EXPECT_EQ(r.err, "");
}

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

INSTANTIATE_TEST_SUITE_P(Hosts, WebRedirectCgi, ::testing::ValuesIn(kHosts),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Behind lighttpd -------------------------------------------------------

std::optional<std::string> find_lighttpd() {
  for (const char* p : {"/usr/sbin/lighttpd", "/usr/bin/lighttpd", "/usr/local/sbin/lighttpd"}) {
    if (access(p, X_OK) == 0) return std::string(p);
  }
  return std::nullopt;
}

int free_loopback_port() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = -1;
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  close(s);
  return port;
}

int connect_loopback(int port) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(s);
    return -1;
  }
  timeval tv{5, 0};
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  return s;
}

struct HttpAnswer {
  std::string status_line;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  std::optional<std::string> header(const std::string& name) const {
    for (const auto& [k, v] : headers)
      if (strcasecmp(k.c_str(), name.c_str()) == 0) return v;
    return std::nullopt;
  }
};

// Sends one raw request and reads the answer up to the end of the connection.
std::optional<HttpAnswer> http_exchange(int port, const std::string& request) {
  int s = connect_loopback(port);
  if (s < 0) return std::nullopt;
  if (send(s, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
    close(s);
    return std::nullopt;
  }
  std::string raw;
  char buf[4096];
  for (ssize_t n; (n = recv(s, buf, sizeof buf, 0)) > 0;) raw.append(buf, static_cast<size_t>(n));
  close(s);

  size_t head_end = raw.find("\r\n\r\n");
  if (head_end == std::string::npos) return std::nullopt;
  HttpAnswer a;
  a.body = raw.substr(head_end + 4);
  std::string head = raw.substr(0, head_end);
  size_t pos = head.find("\r\n");
  a.status_line = head.substr(0, pos);
  while (pos != std::string::npos) {
    size_t start = pos + 2;
    pos = head.find("\r\n", start);
    std::string line = head.substr(start, pos == std::string::npos ? std::string::npos : pos - start);
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    size_t v = line.find_first_not_of(' ', colon + 1);
    a.headers.emplace_back(line.substr(0, colon), v == std::string::npos ? "" : line.substr(v));
  }
  return a;
}

// A lighttpd of the test's own, in the foreground, serving the program as
// redirect.cgi from a generated document root.
class LighttpdServer {
 public:
  bool start(const std::string& lighttpd, const std::string& dir) {
    std::string www = dir + "/www";
    std::filesystem::create_directories(www);
    std::filesystem::create_symlink(bin_path("webredirect"), www + "/redirect.cgi");
    // Another process may take the port between the probe and the bind: retry.
    for (int attempt = 0; attempt < 5 && pid_ < 0; ++attempt) {
      port_ = free_loopback_port();
      std::string conf = dir + "/lighttpd.conf";
      write_file(conf, "server.document-root = \"" + www + "\"\n" + "server.bind = \"127.0.0.1\"\n" +
                           "server.port = " + std::to_string(port_) + "\n" +
                           "server.modules = ( \"mod_cgi\" )\n" + "server.errorlog = \"" + dir +
                           "/error.log\"\n" + "cgi.assign = ( \".cgi\" => \"\" )\n");
      pid_t pid = fork();
      if (pid == 0) {
        int log = open((dir + "/stderr.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (log >= 0) {
          dup2(log, 1);
          dup2(log, 2);
        }
        execl(lighttpd.c_str(), lighttpd.c_str(), "-D", "-f", conf.c_str(), static_cast<char*>(nullptr));
        _exit(127);
      }
      if (pid < 0) return false;
      if (wait_ready(pid)) pid_ = pid;
    }
    return pid_ > 0;
  }

  ~LighttpdServer() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    for (int i = 0; i < 100; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }

  int port() const { return port_; }

 private:
  // Waits until the server accepts connections; false (child reaped) when it
  // ended or did not come up.
  bool wait_ready(pid_t pid) {
    for (int i = 0; i < 250; ++i) {
      if (waitpid(pid, nullptr, WNOHANG) == pid) return false;
      int s = connect_loopback(port_);
      if (s >= 0) {
        close(s);
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return false;
  }

  pid_t pid_ = -1;
  int port_ = -1;
};

class WebRedirectUnderLighttpd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::optional<std::string> lighttpd = find_lighttpd();
    if (!lighttpd) return;
    tmp_ = new TempDir;
    server_ = new LighttpdServer;
    if (!server_->start(*lighttpd, tmp_->path())) start_error_ = read_file(tmp_->path() + "/error.log");
  }
  static void TearDownTestSuite() {
    delete server_;
    delete tmp_;
    server_ = nullptr;
    tmp_ = nullptr;
  }
  void SetUp() override {
    if (!server_) GTEST_SKIP() << "lighttpd is not installed; the web server tests are skipped";
    ASSERT_TRUE(start_error_.empty()) << "lighttpd did not start: " << start_error_;
  }
  static std::optional<HttpAnswer> get(const std::string& head_lines, const char* version = "HTTP/1.1") {
    return http_exchange(server_->port(),
                         std::string("GET /redirect.cgi?x=1 ") + version + "\r\n" + head_lines + "\r\n");
  }

  static inline TempDir* tmp_ = nullptr;
  static inline LighttpdServer* server_ = nullptr;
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
  auto a = get("", "HTTP/1.0");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->status_line.substr(a->status_line.find(' ')), " 400 Bad Request");
  EXPECT_FALSE(a->header("Location"));
  EXPECT_EQ(a->body, "");
}

}  // namespace
