// The page server through the running daemon: the page table by "m", the
// local-peer rule, the posts that go nowhere, and requests that are broken,
// slow or endless, none of which holds the loop.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/harness/binrpc_wire.h"
#include "tests/harness/raw_rpc_client.h"
#include "tests/webpages/pages_fixture.h"

namespace pages_test {
namespace {

const std::string PAGE_HEAD = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: Close\r\n\r\n";

bool is_page(const std::string& answer) { return answer.rfind(PAGE_HEAD, 0) == 0; }

TEST_F(PagesDaemon, PagesOfTheTableAnswerAndOthersCloseWithoutAnAnswer) {
  start({"MOUNTCMD=touch " + env_.root() + "mounted", "UMOUNTCMD=echo", "BACKUPCMD=echo $TS$ > " + env_.root() + "backup"});
  const std::string empty = get("/p?m=50");
  EXPECT_EQ(empty.rfind(PAGE_HEAD + "<!DOCTYPE html>\n", 0), 0u) << empty;
  EXPECT_NE(empty.find("<meta name='qovd-page' content='/p'>"), std::string::npos);
  EXPECT_EQ(empty.substr(empty.size() - 29), "</head>\n<body>\n</body></html>");

  for (const char* target : {"/?m=70", "/?m=102", "/?m=103", "/?m=104", "/?m=105"}) {
    const std::string a = get(target);
    EXPECT_TRUE(is_page(a)) << target;
    EXPECT_NE(a.find("<p>Erledigt.</p>"), std::string::npos) << target << "\n" << a;
  }
  EXPECT_TRUE(qovtest::file_exists(env_.root() + "mounted")) << "MOUNTCMD ran";
  EXPECT_TRUE(qovtest::wait_until([&] { return qovtest::read_file(env_.root() + "backup").size() == 14; }, 5000))
      << "the backup's $TS$ is the date: " << qovtest::read_file(env_.root() + "backup");
  EXPECT_TRUE(qovtest::file_exists(env_.root() + "qovd.ps")) << "page 70 copies the store";

  const std::string form = get("/p?m=228&dtype2=1");
  EXPECT_TRUE(is_page(form));
  EXPECT_NE(form.find("<form method='post' action='/p?sid=<!SID!>&m=3'>"), std::string::npos);
  const std::string none = get("/p?m=200");
  EXPECT_EQ(none.substr(none.size() - 29), "</head>\n<body>\n</body></html>") << "type 0: the head, an empty body";

  // No page: the connection is closed with nothing sent.
  for (const char* target : {"/?m=0", "/", "/?lines=5", "/?m=99", "/?m=300", "/?x=15"})
    EXPECT_EQ(get(target), "") << target;
  EXPECT_EQ(exchange(env_.http_port(), "GET /?m=50 HTTP/1.1\r\n\r\n"), "") << "no Host";
  EXPECT_EQ(exchange(env_.http_port(), "HEAD /?m=50 HTTP/1.1\r\nHost: h\r\n\r\n"), "") << "no method";
  EXPECT_EQ(post("/?m=5", "x=1"), "HTTP/1.1 404 Not Found\r\nConnection: Close\r\n\r\n");
  EXPECT_EQ(post("/?m=2", ""), "") << "a post of length 0";

  // Lower-case method.
  EXPECT_TRUE(is_page(exchange(env_.http_port(), "get /?m=070 HTTP/1.1\r\nHost: h\r\n\r\n")));

  // Stop: the answer comes first, then the daemon ends.
  EXPECT_EQ(body_of(get("/?m=100")), "<html><body><h1 align=\"CENTER\">SHUTDOWN QovD</h1></body></html>");
  EXPECT_TRUE(env_.wait_exit(pid_, 10000).has_value());
}

// The page number is a plain decimal from 0 to 2147483647; any other "m",
// among them numbers that a 32-bit number would wrap to a page that acts
// (100 stop, 70 save), is refused with 400 and nothing runs.
TEST_F(PagesDaemon, PageNumbersThatAreNotPlainDecimalsAreRefused) {
  start();
  const std::string k400 = "HTTP/1.1 400 Bad Request\r\nConnection: Close\r\n\r\n";
  for (const char* m : {"4294967396", "4294967366", "-4294967196", "18446744073709551716", "-1", "+70", "%2070",
                        "70abc", "7%000", "2147483648", "1e2", "0x46"}) {
    SCOPED_TRACE(m);
    EXPECT_EQ(get(std::string("/?m=") + m), k400);
    EXPECT_EQ(get(std::string("/?m=70&m=") + m), k400) << "the last m is the page";
    EXPECT_EQ(post(std::string("/?m=") + m, "x=1"), k400);
  }
  EXPECT_FALSE(qovtest::file_exists(env_.root() + "qovd.ps")) << "page 70 did not run";
  EXPECT_EQ(get("/?m=2147483647"), "") << "the highest number is a page number, of no page";
  EXPECT_TRUE(is_page(get("/?m=%35%30"))) << "50 once decoded";
  EXPECT_TRUE(is_page(get("/?m=x&m=50"))) << "only the last m is read";
}

TEST_F(PagesDaemon, OtherPeersAreSentToTheFrontEnd) {
  start();
  const std::string expected =
      "HTTP/1.1 301 Moved Permanently\r\nLocation: http://ccu.local/addons/qovd/index.ccc\r\nConnection: Close\r\n\r\n";
  EXPECT_EQ(exchange(env_.http_port(), "GET /?m=50 HTTP/1.1\r\nHost: ccu.local:8181\r\n\r\n", 8000, "127.0.0.2"),
            expected);
  // Also for a post, without waiting for its body.
  EXPECT_EQ(exchange(env_.http_port(), "POST /?m=2 HTTP/1.1\r\nHost: ccu.local\r\nContent-Length: 900\r\n\r\n", 8000,
                     "127.0.0.2"),
            expected);
}

// A peer that keeps its connection open while it sends its request (or
// never ends it); the descriptor is closed at the end.
struct slow_peer {
  int fd = -1;
  explicit slow_peer(uint16_t port, const std::string& opening) : fd(qovtest::connect_tcp(port)) {
    if (fd >= 0) qovtest::write_all(fd, opening);
  }
  ~slow_peer() {
    if (fd >= 0) close(fd);
  }
};

long long slowest_ping(uint16_t rpc_port, int calls) {
  qovtest::RawRpcClient c;
  if (!c.connect(rpc_port)) return -1;
  long long slowest = 0;
  for (int i = 0; i < calls; i++) {
    const long long t0 = qovtest::now_ms();
    auto m = c.call(qovtest::encode_request("ping", {qovtest::v_str("p")}), 1500);
    if (!m || m->is_fault()) return -1;
    slowest = std::max(slowest, qovtest::now_ms() - t0);
  }
  return slowest;
}

TEST_F(PagesDaemon, BrokenSlowAndEndlessRequestsHoldNeitherTheLoopNorTheDaemon) {
  start();
  rlimit rl{};
  getrlimit(RLIMIT_NOFILE, &rl);
  // Connections that trickle or never end their head, announce 2 GB, end
  // their body early or never.
  std::vector<std::unique_ptr<slow_peer>> peers;
  const std::vector<std::string> openings = {
      "GET /?m=50 HTTP/1.1\r\nHo",
      "GET /?m=50 HTTP/1.1\r\n" + std::string(7000, 'X'),
      "POST /?m=2 HTTP/1.1\r\nHost: h\r\nContent-Length: 2147483648\r\n\r\nqovdconfig=",
      "POST /?m=2 HTTP/1.1\r\nHost: h\r\nContent-Length: 400\r\n\r\nqovdconfig=LOGLEVEL%3D5",
      "",
  };
  for (int i = 0; i < 100; i++) peers.push_back(std::make_unique<slow_peer>(env_.http_port(), openings[i % 5]));
  const long long t0 = qovtest::now_ms();
  EXPECT_GE(slowest_ping(env_.rpc_port(), 20), 0);
  EXPECT_LT(slowest_ping(env_.rpc_port(), 20), 1000) << "an RPC answer waited for the page peers";
  EXPECT_TRUE(is_page(get("/?m=70"))) << "a well-behaved page client is served meanwhile";
  EXPECT_LT(qovtest::now_ms() - t0, 4000);

  // Every one of them is ended within the request time of 5 s.
  for (auto& p : peers) EXPECT_TRUE(qovtest::read_until_closed(p->fd, 7000));
  EXPECT_TRUE(logged("(0,0) bytes")) << "the 2 GB body is refused";
  EXPECT_TRUE(logged("bytes")) << log();
  EXPECT_EQ(qovtest::read_file(env_.root() + "qovd.ini").find("LOGLEVEL=5"), std::string::npos)
      << "a short body is not handled";

  // Endless head lines, broken escapes, odd settings texts.
  std::string endless = "GET /?m=50 HTTP/1.1\r\n";
  for (int i = 0; i < 200; i++) endless += "X-" + std::to_string(i) + ": y\r\n";
  EXPECT_EQ(exchange(env_.http_port(), endless + "Host: h\r\n\r\n"), "");
  EXPECT_EQ(post("/?m=1", "dev=%%%ZZ%&cmd=%"), PAGE_HEAD +
                                                   "<html><body><center><br><br><b>TTY(%%%ZZ%) ERROR... please reload!"
                                                   "</b></center></body></html>");
  std::string many;
  for (int i = 0; i < 10000; i++) many += "LINE" + std::to_string(i) + "=v\n";
  EXPECT_EQ(post("/?m=2", "qovdconfig=" + form_encode(many + "LOGLEVEL=2\nLOGFILE=" + env_.root() + "qovd.log"))
                .rfind("HTTP/1.1 302 Found\r\n", 0),
            0u);
  EXPECT_NE(qovtest::read_file(env_.root() + "qovd.ini").find(";LINE9999=v\n"), std::string::npos);
  EXPECT_EQ(post("/?m=2", "qovdconfig=" + form_encode("X=" + std::string(100000, 'y') + "\nLOGFILE=" +
                                                      env_.root() + "qovd.log"))
                .rfind("HTTP/1.1 302 Found\r\n", 0),
            0u);
  EXPECT_TRUE(is_page(post("/?m=3", "dtype=28&dserial=%GG&dbase=%&unknown=1&%%=")));
  EXPECT_TRUE(qovtest::process_alive(pid_));
  EXPECT_GE(slowest_ping(env_.rpc_port(), 2), 0);
}

}  // namespace
}  // namespace pages_test
