// The daemon's answer relayed with the session id put in, and the page
// served while the daemon does not run.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>

#include "core/ini_file.h"
#include "tests/harness/fake_page_server.h"
#include "tests/webfront/front_fixture.h"
#include "webfront/web_forward.h"
#include "webfront/web_output.h"
#include "webfront/web_state.h"

namespace front_test {
namespace {

// Output of the front end's writers inside the test program.
class captured_output {
 public:
  // The state is reset before web.out is pointed at the temporary file, so the redirection stands
  // whatever the reset does to web.out. Tests must set their own web fields after constructing
  // this object.
  captured_output() {
    reset_web_state();
    file_ = std::tmpfile();
    web.out = file_;
  }
  // web.out goes back to stdout before the file is closed, so no writer is left holding a closed
  // stream.
  ~captured_output() {
    web.out = stdout;
    std::fclose(file_);
  }
  // Flushes, then reads the file from its start to its end. Since reading stops at the end of the
  // file, later writes append and another call returns the whole output again.
  std::string text() {
    std::fflush(file_);
    std::rewind(file_);
    std::string s;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, file_)) > 0) s.append(buf, n);
    return s;
  }

 private:
  std::FILE* file_;
};

// Each chunk stands for one read from the daemon. Text that only begins like a marker passes
// through unchanged: in "<!SIX<!SID!>" the first five bytes are kept and only the full marker
// becomes Q. Without a sid the markers are dropped. The case with a zero byte gives its length
// explicitly, as the string would otherwise end at that byte.
TEST(RelayWithSid, MarkersArePutInAndCutOnesCarried) {
  struct {
    std::vector<std::string> chunks;
    std::optional<std::string> sid;
    std::string out;
  } cases[] = {
      {{"a<!SID!>b<!SID!>"}, "S1", "aS1bS1"},
      {{"a<!SID!>b<!SID!>"}, std::nullopt, "ab"},
      {{"x<!SI", "D!>y"}, "Q", "xQy"},
      {{"x<", "!", "S", "I", "D", "!", ">y"}, "Q", "xQy"},
      {{"x<!SID"}, "Q", "x<!SID"},  // flushed at the end
      {{"<!SIX<!SID!>"}, "Q", "<!SIXQ"},
      {{std::string("a\0<!SID!>b", 10)}, "Q", std::string("a\0Qb", 4)},
  };
  for (const auto& c : cases) {
    captured_output out;
    char buf[RELAY_BUFFER_DATA + 9];
    size_t carry = 0;
    for (const std::string& chunk : c.chunks) {
      // The bytes held back by the last call lie at the start of buf, so the new chunk goes right
      // behind them. For "x<!SI" then "D!>y", four bytes are carried and the next call sees
      // "<!SID!>y".
      std::memcpy(buf + carry, chunk.data(), chunk.size());
      carry = relay_with_sid(c.sid, buf, carry + chunk.size());
      // The marker has seven characters, so an unfinished one is at most six bytes long.
      EXPECT_LE(carry, 6u);
    }
    // At the end of the answer the held-back bytes can no longer become a marker and are written
    // as they are; without this "x<!SID" would come out as "x".
    out_write(buf, carry);
    EXPECT_EQ(out.text(), c.out) << c.chunks[0];
  }
}

// The first block is exactly RELAY_BUFFER_DATA bytes, with "<!SID" as its last five. Those five
// are carried, three more bytes complete the marker, and the output is the run of 'a' followed by
// "Kz". The buffer needs room beyond RELAY_BUFFER_DATA for such carried bytes.
TEST(RelayWithSid, AFullBufferEndingInHalfAMarkerIsCompletedByTheNextRead) {
  captured_output out;
  std::string first(RELAY_BUFFER_DATA - 5, 'a');
  first += "<!SID";
  char buf[RELAY_BUFFER_DATA + 9];
  std::memcpy(buf, first.data(), first.size());
  size_t carry = relay_with_sid(std::string("K"), buf, first.size());
  EXPECT_EQ(carry, 5u);
  std::memcpy(buf + carry, "!>z", 3);
  carry = relay_with_sid(std::string("K"), buf, carry + 3);
  EXPECT_EQ(carry, 0u);
  EXPECT_EQ(out.text(), std::string(RELAY_BUFFER_DATA - 5, 'a') + "Kz");
}

// Runs the front end against a fake page server whose port is written into the settings. Access
// "1+" lets requests in without a log-in, so the results here depend on forwarding alone unless a
// test changes the settings.
class Forwarding : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(daemon_.ok());
    env_.write_proxy();
    env_.write_settings({{P_USERACCESS, "1+"}, {P_LISTENPORT, std::to_string(daemon_.port())}});
  }
  front_env env_;
  qovtest::fake_page_server daemon_;
};

TEST_F(Forwarding, AMarkerSplitAcrossTwoReadsGetsTheSid) {
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n";
  // The cut falls after "<!SI", so four bytes must wait for the second piece, which also holds a
  // whole marker.
  daemon_.set_answer({{head + "<a href='?sid=<!SI", 0}, {"D!>&m=15'>s</a><!SID!>", 150}});
  ProgramResult res = env_.get(kPage + "?sid=@x1@&m=15");
  EXPECT_EQ(res.out, head + "<a href='?sid=@x1@&m=15'>s</a>@x1@");
}

// Calls forward_request in the test process, not the built program, because the limit is a
// variable that can be shortened only here.
TEST_F(Forwarding, ADaemonThatNeverAnswersEndsTheRequestAfterTheLimit) {
  daemon_.set_silent(true);
  captured_output out;
  web.req.uri = kPage + "?m=15";
  web.req.host = "ccu";
  // Process 1 exists on a running system, so the daemon counts as running and the request is
  // really sent to the silent server.
  web.daemon.pid = 1;
  web.settings[P_LISTENPORT] = std::to_string(daemon_.port());
  forward_timeout_ms = 300;
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(forward_request(), forward_result::done);
  // The limit is global, so it is put back for the tests that run later in the same process.
  forward_timeout_ms = FORWARD_TIMEOUT_MS;
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
  // A timeout ends the request with nothing written, unlike a refused connection, which brings up
  // the countdown page.
  EXPECT_EQ(out.text(), "");
}

const std::string kPlain = "HTTP/1.1 200 OK\r\nServer: QovD\r\nContent-Type: text/html\r\n\r\n";

TEST_F(Forwarding, WithoutADaemonTheMaintenancePageOrTheCountdownIsServed) {
  qovtest::write_file(env_.root() + "maintenance.html", "<p>maint <!SID!></p>");
  env_.remove_proxy();
  // No status file: the add-on's folder is the program's own; the test's
  // folder is named in a status file naming no process instead.
  env_.write_proxy(0, env_.root());
  // Process id 0 with no n in the query leads straight to the maintenance page, which gets the sid
  // put in like a daemon page.
  EXPECT_EQ(env_.get(kPage + "?sid=zz&m=15").out, kPlain + "<p>maint zz</p>");
  // A dead daemon: the countdown counts down from n.
  env_.write_proxy(999999999, env_.root());
  // The process id lies above the highest one Linux hands out, so it can't belong to a live
  // process. The page shows one less than n: n=3 gives 2, and n=1 gives 0.
  ProgramResult res = env_.get(kPage + "?sid=zz&m=15&n=3");
  EXPECT_EQ(head_of(res.out), kPlain);
  EXPECT_NE(res.out.find("sid=zz&m=15'>Weiter zum Status</a> (in <span id='secs'>2</span> s)"), std::string::npos) << res.out;
  EXPECT_NE(res.out.find("waiting for QovD to start ..."), std::string::npos);
  EXPECT_NE(env_.get(kPage + "?m=15&n=1").out.find("<span id='secs'>0</span>"), std::string::npos);
  // With n=0 the countdown is over and the maintenance page takes its place.
  EXPECT_EQ(env_.get(kPage + "?sid=zz&m=15&n=0").out, kPlain + "<p>maint zz</p>");
}

// The status file from SetUp stays, so it is the failed connection that brings up the countdown,
// here from 5 to 4.
TEST_F(Forwarding, ARefusedConnectionShowsTheCountdownToo) {
  const uint16_t closed = qovtest::free_port();
  env_.write_settings({{P_USERACCESS, "1+"}, {P_LISTENPORT, std::to_string(closed)}});
  ProgramResult res = env_.get(kPage + "?m=15&n=5");
  EXPECT_NE(res.out.find("<span id='secs'>4</span>"), std::string::npos) << res.out;
  // A page server host that does not resolve: the same.
  env_.write_settings({{P_USERACCESS, "1+"}, {P_RPCHOST, "no-such-host.invalid"}});
  res = env_.get(kPage + "?m=15&n=5");
  EXPECT_NE(res.out.find("<span id='secs'>4</span>"), std::string::npos) << res.out;
}

TEST_F(Forwarding, AStoppedDaemonsLastLogInStillOpensTheMaintenancePage) {
  // The daemon stopped from the pages: its settings export and status file
  // are gone. qovweb, installed in the add-on's folder, takes the log-in
  // from the daemon's ini file there and serves the maintenance page, whose
  // restart button starts the daemon again.
  const std::string prog = env_.root() + "qovweb";
  // The program looks in its own folder when no status file names one, so it must run from the
  // folder that holds the ini file and the page.
  std::filesystem::copy_file(bin_path("qovweb"), prog);
  chmod(prog.c_str(), 0755);
  qovtest::write_file(env_.root() + "maintenance.html", "<p>Wartung <!SID!></p>");
  qovtest::write_file(env_.root() + "qovd.ini", "USERLOGIN=admin:alt pw\nUSERACCESS=0\n");
  env_.remove_proxy();
  unlink(env_.sys("/var/cache/qovd_params.ini").c_str());
  front_env::request r;
  r.uri = kPage + "?sid=&m=0";
  r.program = prog;
  r.env = {"HTTP_AUTHORIZATION=" + basic("admin:alt pw")};
  // The empty sid replaces the marker with nothing.
  EXPECT_EQ(env_.run(r).out, kPlain + "<p>Wartung </p>");
  r.env = {"HTTP_AUTHORIZATION=" + basic("admin:wrong")};
  EXPECT_EQ(env_.run(r).out.rfind("HTTP/1.1 401", 0), 0u);
  r.env = {};
  EXPECT_EQ(env_.run(r).out.rfind("HTTP/1.1 401", 0), 0u);
}

TEST_F(Forwarding, BehindHttpsTheDaemonsRedirectKeepsTheScheme) {
  const std::string redirect =
      "HTTP/1.1 302 Found\r\nLocation: http://ccu/addons/qovd/index.ccc?sid=<!SID!>&m=12\r\n\r\n";
  daemon_.set_answer({{redirect, 0}});
  EXPECT_EQ(env_.get(kPage + "?sid=s1&m=52", {"HTTPS=on"}).out,
            "HTTP/1.1 302 Found\r\nLocation: https://ccu/addons/qovd/index.ccc?sid=s1&m=12\r\n\r\n");
  // The status line with its line end is 20 bytes long, so the changed Location line must follow
  // it directly.
  EXPECT_EQ(env_.get(kPage + "?sid=s1&m=52", {"REQUEST_SCHEME=https"}).out.find("Location: https://ccu/"), 20u);
  EXPECT_EQ(env_.get(kPage + "?sid=s1&m=52").out,
            "HTTP/1.1 302 Found\r\nLocation: http://ccu/addons/qovd/index.ccc?sid=s1&m=12\r\n\r\n");
  // A body that merely mentions such a line is left alone.
  daemon_.set_answer({{"HTTP/1.1 200 OK\r\n\r\n<pre>\r\nLocation: http://x</pre>", 0}});
  // Only the header is rewritten; this line sits after the blank line that ends it.
  EXPECT_EQ(body_of(env_.get(kPage + "?m=52", {"HTTPS=on"}).out), "<pre>\r\nLocation: http://x</pre>");
}

TEST_F(Forwarding, LocalPagesNeedTheDaemon) {
  qovtest::write_file(env_.root() + "maintenance.html", "M");
  env_.write_proxy(0, env_.root());
  for (const char* q : {"m=0", "m=12", "m=20", "", "maintenance=0", "maintenance=256"}) {
    SCOPED_TRACE(q);
    EXPECT_EQ(env_.get(kPage + "?" + q).out, kPlain + "M");
  }
  // The fake server is still listening on the configured port, so an empty list shows that the
  // status file kept qovweb from connecting at all.
  EXPECT_TRUE(daemon_.requests().empty());
}

}  // namespace
}  // namespace front_test
