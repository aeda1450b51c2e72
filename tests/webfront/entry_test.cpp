// qovweb run directly as a CGI: the exact header sets of refusals and bad
// requests, which way in each setting leaves, and what reaches the daemon.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/harness/fake_page_server.h"
#include "tests/webfront/front_fixture.h"

namespace front_test {
namespace {

const std::string k400 = "HTTP/1.1 400 Bad Request\r\nConnection: Close\r\n\r\n";
const std::string k401 =
    "HTTP/1.1 401 Unauthorized\r\nServer: QovD\r\nWWW-Authenticate: Basic realm=\"Qov-Daemon\"\r\n"
    "Accept-Ranges: bytes\r\nConnection: Close\r\n\r\n";
const std::string k500 =
    "HTTP/1.1 500 Internal Server Error\r\nServer: QovD\r\nContent-Type: text/html\r\nConnection: Close\r\n\r\n"
    "<h1>Permission denied!</h1>\r\n";

class Entry : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(daemon_.ok());
    daemon_.set_page("<a href='?sid=<!SID!>&m=15'>x</a>");
    env_.write_proxy();
  }
  void settings(std::map<int, std::string> s) {
    s[P_LISTENPORT] = std::to_string(daemon_.port());
    s[P_RPCHOST] = "127.0.0.1";
    env_.write_settings(s);
  }
  // The request line the daemon got for the last request.
  std::string daemon_line() {
    auto r = daemon_.requests();
    return r.empty() ? std::string() : r.back().substr(0, r.back().find("\r\n"));
  }
  front_env env_;
  qovtest::fake_page_server daemon_;
};

TEST_F(Entry, RequestsWithoutHostOrWithControlBytesGetThe400Set) {
  settings({{P_USERACCESS, "1+"}});
  front_env::request r;
  r.uri = kPage + "?m=15";
  r.host = "";
  EXPECT_EQ(env_.run(r).out, k400);
  struct {
    const char* name;
    std::string uri, host, auth;
  } cases[] = {
      {"uri with CR LF", kPage + "?m=15\r\nX: y", "ccu", ""},
      {"uri with a blank", kPage + "?m=15 HTTP/1.0", "ccu", ""},
      {"host with LF", kPage + "?m=15", "ccu\nX: y", ""},
      {"authorization with CR", kPage + "?m=15", "ccu", "HTTP_AUTHORIZATION=Basic eA==\rX: y"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    front_env::request q;
    q.uri = c.uri;
    q.host = c.host;
    if (!c.auth.empty()) q.env.push_back(c.auth);
    ProgramResult res = env_.run(q);
    EXPECT_EQ(res.out, k400);
    EXPECT_EQ(res.status, 0);
  }
  EXPECT_TRUE(daemon_.requests().empty());
}

TEST_F(Entry, OtherMethodsGetNoAnswerAtAll) {
  settings({{P_USERACCESS, "1+"}});
  for (const char* method : {"HEAD", "PUT", "get", ""}) {
    SCOPED_TRACE(method);
    front_env::request r;
    r.uri = kPage + "?m=15";
    r.method = method;
    ProgramResult res = env_.run(r);
    EXPECT_EQ(res.out, "");
    EXPECT_EQ(res.status, 0);
  }
}

TEST_F(Entry, BasicLoginAsked401ThenForwardedWithTheCallersAddress) {
  settings({{P_USERLOGIN, "admin:geheim"}});
  EXPECT_EQ(env_.get(kPage + "?m=15").out, k401);
  EXPECT_TRUE(daemon_.requests().empty());

  const std::string auth = basic("admin:geheim");
  ProgramResult ok = env_.get(kPage + "?m=15", {"HTTP_AUTHORIZATION=" + auth});
  ASSERT_EQ(daemon_.requests().size(), 1u);
  EXPECT_EQ(daemon_.requests()[0],
            "GET /addons/qovd/index.ccc?m=15&r=10.0.0.7 HTTP/1.1\r\nHost: ccu\r\nAuthorization: " + auth + "\r\n\r\n");
  EXPECT_EQ(ok.out, qovtest::fake_page_server::page("<a href='?sid=&m=15'>x</a>"));

  // A bare page path (a POST: a GET without "m" is the local menu) gets '?'
  // before r.
  front_env::request post;
  post.uri = kPage;
  post.method = "POST";
  post.env = {"HTTP_AUTHORIZATION=" + auth, "HTTP_ORIGIN=http://ccu"};
  env_.run(post);
  EXPECT_EQ(daemon_line(), "POST /addons/qovd/index.ccc?r=10.0.0.7 HTTP/1.1");
}

TEST_F(Entry, WrongCredentialsAre401AfterADelay) {
  settings({{P_USERLOGIN, "admin:geheim"}});
  auto attempt = [&](const std::string& auth, const std::string& remote) {
    front_env::request r;
    r.uri = kPage + "?m=15";
    r.remote = remote;
    r.env = {"HTTP_AUTHORIZATION=" + auth};
    return env_.run(r).out;
  };
  for (const char* wrong : {"admin:Geheim", "admin:geheim ", "admin", "root:geheim"}) {
    SCOPED_TRACE(wrong);
    EXPECT_EQ(attempt(basic(wrong), "10.9.9.9"), k401);
    unlink(env_.sys("/var/cache/qovd/10.9.9.9.login").c_str());  // keeps the delay at one second
  }
  EXPECT_EQ(attempt("Bearer abc", "10.9.9.9"), k401);
  // The second failure from one address waits two seconds; a success forgets them.
  auto t0 = std::chrono::steady_clock::now();
  attempt(basic("a:b"), "10.1.1.1");
  attempt(basic("a:b"), "10.1.1.1");
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(2900));
  EXPECT_TRUE(daemon_.requests().empty());
  EXPECT_EQ(attempt(basic("admin:geheim"), "10.1.1.1").rfind("HTTP/1.1 200 OK", 0), 0u);
  EXPECT_FALSE(qovtest::file_exists(env_.sys("/var/cache/qovd/10.1.1.1.login")));
}

TEST_F(Entry, ParallelGuessesWaitForEachOtherThenAreRefusedAtOnce) {
  settings({{P_USERLOGIN, "admin:geheim"}});
  auto attempt = [&](const std::string& credentials, const std::string& remote) {
    front_env::request r;
    r.uri = kPage + "?m=15";
    r.remote = remote;
    r.env = {"HTTP_AUTHORIZATION=" + basic(credentials)};
    return env_.run(r).out;
  };
  const std::string counter = env_.sys("/var/cache/qovd/10.2.2.2.login");
  // Three wrong tries at once are checked one after the other, each after
  // the delay the one before it earned: 1 + 2 + 3 seconds, and all counted.
  auto t0 = std::chrono::steady_clock::now();
  std::vector<std::thread> tries;
  for (int i = 0; i < 3; i++) tries.emplace_back([&] { EXPECT_EQ(attempt("admin:guess", "10.2.2.2"), k401); });
  for (auto& t : tries) t.join();
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(5900));
  EXPECT_EQ(qovtest::read_file(counter), "3\n");
  // An address with ten recent failures is refused at once, even with the
  // right password; another address is not.
  qovtest::write_file(counter, "10\n");
  t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < 5; i++) EXPECT_EQ(attempt(i % 2 ? "admin:geheim" : "admin:x", "10.2.2.2"), k401);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(2000));
  EXPECT_EQ(qovtest::read_file(counter), "15\n");
  EXPECT_EQ(attempt("admin:geheim", "10.3.3.3").rfind("HTTP/1.1 200 OK", 0), 0u);
  EXPECT_EQ(daemon_.requests().size(), 1u);
}

// Which way in each setting leaves a request without a sid: forwarded with
// full rights (the page as asked), forwarded for reading only (another page
// is asked instead), or refused.
TEST_F(Entry, AccessSettingsDecideTheRights) {
  struct {
    const char* access;
    std::string expect;
  } cases[] = {
      {"1+", "GET /addons/qovd/index.ccc?m=5&r=10.0.0.7 HTTP/1.1"},
      {"1", "GET /addons/qovd/index.ccc?m=51&r=10.0.0.7 HTTP/1.1"},
      {"0", ""},
      {"", ""},
      {"65536", ""},  // 16 bits: 0
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.access);
    settings({{P_USERACCESS, c.access}});
    const size_t before = daemon_.requests().size();
    ProgramResult res = env_.get(kPage + "?m=5");
    if (c.expect.empty()) {
      EXPECT_EQ(res.out, k500);
      EXPECT_EQ(daemon_.requests().size(), before);
    } else {
      EXPECT_EQ(daemon_line(), c.expect);
    }
  }
  // With anonymous access and a login set, the login is asked all the same.
  settings({{P_USERACCESS, "1+"}, {P_USERLOGIN, "admin:x"}});
  EXPECT_EQ(env_.get(kPage + "?m=15&sid=abc").out, k401);
}

// The query the daemon gets is built from the caller's pairs: every "m"
// and "r" of the caller dropped, then the page and the caller's address, so
// that a reader's malformed pairs, repeated "m" or forged "r" never make the
// daemon read another page than the one qovweb allowed.
TEST_F(Entry, ReadersReachOnlyTheReadPagesOfTheDaemon) {
  settings({{P_USERACCESS, "1"}});
  struct {
    std::string query;
    std::string line;
  } cases[] = {
      {"m=15", "GET /addons/qovd/index.ccc?m=15&r=10.0.0.7 HTTP/1.1"},
      {"m=250", "GET /addons/qovd/index.ccc?m=250&r=10.0.0.7 HTTP/1.1"},
      {"m=101", "GET /addons/qovd/index.ccc?m=51&r=10.0.0.7 HTTP/1.1"},
      {"m=99", "GET /addons/qovd/index.ccc?m=51&r=10.0.0.7 HTTP/1.1"},
      {"m=100&", "GET /addons/qovd/index.ccc?m=51&r=10.0.0.7 HTTP/1.1"},
      {"m=100&zz", "GET /addons/qovd/index.ccc?m=51&r=10.0.0.7 HTTP/1.1"},
      {"m=100&m=101", "GET /addons/qovd/index.ccc?m=51&r=10.0.0.7 HTTP/1.1"},
      {"m=15&m=100", "GET /addons/qovd/index.ccc?m=51&r=10.0.0.7 HTTP/1.1"},
      {"r=1.2.3.4&m=70", "GET /addons/qovd/index.ccc?m=51&r=10.0.0.7 HTTP/1.1"},
      {"m=15&r=1.2.3.4&sid=a", "GET /addons/qovd/index.ccc?sid=a&m=15&r=10.0.0.7 HTTP/1.1"},
      {"m=015&&x&y=1", "GET /addons/qovd/index.ccc?y=1&m=15&r=10.0.0.7 HTTP/1.1"},
      {"m=53&dev=QOV28000001&dbase=1&x=dbase=2",
       "GET /addons/qovd/index.ccc?dev=QOV28000001&xbase=1&x=dbase=2&m=53&r=10.0.0.7 HTTP/1.1"},
      {"dbase=1&m=53", "GET /addons/qovd/index.ccc?xbase=1&m=53&r=10.0.0.7 HTTP/1.1"},
      {"file=&m=15", "GET /addons/qovd/index.ccc?file=&m=15&r=10.0.0.7 HTTP/1.1"},
      {"alpha2=&m=0", "GET /addons/qovd/index.ccc?alpha2=&m=51&r=10.0.0.7 HTTP/1.1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    // From the add-on's own page, so that the actions among them pass the
    // cross-site check and meet the rights check.
    env_.get(kPage + "?" + c.query, {"HTTP_REFERER=http://ccu" + kPage});
    EXPECT_EQ(daemon_line(), c.line);
  }
}

TEST_F(Entry, PostsWithFullRightsForwardTheWholeBody) {
  settings({{P_USERACCESS, "1+"}});
  const std::string body = "qovdconfig=LOGLEVEL%3D2&more=" + std::string(30000, 'x');
  front_env::request r;
  r.uri = kPage + "?sid=abc&m=2";
  r.method = "POST";
  r.env = {"CONTENT_LENGTH=10", "HTTP_ORIGIN=http://ccu"};
  r.body = &body;
  // The sid is checked with the controller first; without a script engine
  // the setting's rights stand.
  env_.run(r);
  ASSERT_EQ(daemon_.requests().size(), 1u);
  EXPECT_EQ(daemon_.requests()[0], "POST /addons/qovd/index.ccc?sid=abc&m=2&r=10.0.0.7 HTTP/1.1\r\nHost: ccu\r\n"
                                   "Content-Length: 10\r\n\r\n" + body);
}

TEST_F(Entry, RestrictedPostsAreAskedAsOtherPagesWithoutTheirBody) {
  settings({{P_USERACCESS, "1"}});
  const std::string body = "cmd=X";
  struct {
    const char* query;
    std::string line;
  } cases[] = {
      {"m=1", "GET /addons/qovd/index.ccc?m=16&r=10.0.0.7 HTTP/1.1"},
      {"m=3", "GET /addons/qovd/index.ccc?m=51&r=10.0.0.7 HTTP/1.1"},
      {"m=4", "GET /addons/qovd/index.ccc?m=51&r=10.0.0.7 HTTP/1.1"},
      {"m=15", "GET /addons/qovd/index.ccc?m=15&r=10.0.0.7 HTTP/1.1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    front_env::request r;
    r.uri = kPage + "?" + c.query;
    r.method = "POST";
    r.env = {"CONTENT_LENGTH=5", "HTTP_ORIGIN=http://ccu"};
    r.body = &body;
    env_.run(r);
    EXPECT_EQ(daemon_line(), c.line);
    EXPECT_EQ(daemon_.requests().back().find("cmd=X"), std::string::npos);
  }
}

TEST_F(Entry, OverlongFieldsAreRefusedNotCut) {
  settings({{P_USERACCESS, "1+"}});
  ProgramResult res = env_.get(kPage + "?m=15&x=" + std::string(100 * 1024, 'a'));
  EXPECT_EQ(res.out, k400);
  res = env_.get(kPage + "?m=15", {"HTTP_AUTHORIZATION=" + std::string(100 * 1024, 'a')});
  EXPECT_EQ(res.out, k400);
  res = env_.get(kPage + "?m=15&sid=" + std::string(100 * 1024, 'b'));
  EXPECT_EQ(res.status, 0);
  EXPECT_TRUE(daemon_.requests().empty());
}

}  // namespace
}  // namespace front_test
