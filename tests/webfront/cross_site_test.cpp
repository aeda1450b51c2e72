// Requests that change state are taken only from this host's own pages: the
// Origin, or without one the Referer, must name the Host the request went
// to. Every such request from another site, or naming neither, gets the 403
// set and reaches neither the daemon nor a command; pages that only read
// stay open to every admitted caller. The page number "m" is read once, as
// a plain decimal from 0 to 2147483647, for the check, the rights and the
// line sent to the daemon; any other "m" is refused with 400.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/harness/fake_alpha2.h"
#include "tests/harness/fake_page_server.h"
#include "tests/webfront/front_fixture.h"

namespace front_test {
namespace {

const std::string k403 =
    "HTTP/1.1 403 Forbidden\r\nServer: QovD\r\nContent-Type: text/html\r\nConnection: Close\r\n\r\n"
    "<h1>access denied</h1>\r\n";
const std::string k400 = "HTTP/1.1 400 Bad Request\r\nConnection: Close\r\n\r\n";

// What a foreign page can make a browser send, and what the add-on's own do.
const std::vector<std::vector<std::string>> kForeign = {
    {"HTTP_ORIGIN=http://evil.example"},
    {"HTTP_REFERER=http://evil.example/attack.html"},
    {},                                           // neither
    {"HTTP_ORIGIN=null"},                         // a sandboxed frame or a data: page
    {"HTTP_ORIGIN=http://ccu:8181"},              // another port of the same name
    {"HTTP_REFERER=http://ccu.evil.example/x"},  // a name that only begins like it
    {"HTTP_REFERER=http://evil.example/?http://ccu/"},
    {"HTTP_ORIGIN=http://evil.example", "HTTP_REFERER=http://ccu/addons/qovd/index.ccc"},  // Origin decides
};
const std::vector<std::vector<std::string>> kOwn = {
    {"HTTP_ORIGIN=http://ccu"},
    {"HTTP_REFERER=http://ccu/addons/qovd/index.ccc?sid=@x@&m=0"},
    {"HTTP_ORIGIN=https://CCU"},
};

class CrossSite : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(daemon_.ok());
    ASSERT_TRUE(alpha2_.ok());
    daemon_.set_page("daemon page");
    env_.write_proxy();
    env_.write_settings({{P_USERACCESS, "1+"}, {P_LISTENPORT, std::to_string(daemon_.port())}});
    calls_ = env_.root() + "calls";
    const std::string rc = env_.sys("/etc/config/rc.d/qovdaemon");
    qovtest::write_file(rc, "#!/bin/sh\necho \"rc $*\" >>" + calls_ + "\n");
    chmod(rc.c_str(), 0755);
  }
  ProgramResult send(const std::string& method, const std::string& query, const std::vector<std::string>& headers) {
    front_env::request r;
    r.method = method;
    r.uri = kPage + "?" + query;
    r.env = headers;
    static const std::string body = "qovdconfig=USERACCESS%3D1%2B";
    if (method == "POST") {
      r.body = &body;
      r.env.push_back("CONTENT_LENGTH=" + std::to_string(body.size()));
    }
    return env_.run(r);
  }
  std::string calls() const { return qovtest::read_file(calls_); }
  std::string alpha2_query() const {
    return "alpha2=127.0.0.1:" + std::to_string(alpha2_.port()) + "&hc=7_7&cmd=del+vRBG(7)";
  }
  front_env env_;
  qovtest::fake_page_server daemon_;
  qovtest::fake_alpha2 alpha2_;
  std::string calls_;
};

struct acting_request {
  const char* method;
  std::string query;
};

std::vector<acting_request> daemon_actions() {
  return {
      {"POST", "sid=s&m=2"},  {"POST", "m=3"},   {"POST", "m=16"},  // any POST
      {"GET", "m=31&fw=x.hex"}, {"GET", "m=53&dev=QOV2800001&dbase=10003"},
      {"GET", "m=70"},        {"GET", "m=100"},  {"GET", "m=101"},  {"GET", "m=102"},
      {"GET", "m=103"},       {"GET", "m=104"},  {"GET", "m=105"},  {"GET", "m=0100"},
      {"GET", "m=%31%30%30"},         // 100 once decoded
      {"GET", "m=4294967396&m=100"},  // the last "m" is the page, the others are dropped
      {"GET", "file=&m=100"},  // forwarded as it stands: still page 100
  };
}

TEST_F(CrossSite, DaemonActionsFromAnotherSiteNeverReachTheDaemon) {
  for (const acting_request& a : daemon_actions())
    for (const auto& headers : kForeign) {
      SCOPED_TRACE(std::string(a.method) + " " + a.query + " " + (headers.empty() ? "-" : headers[0]));
      EXPECT_EQ(send(a.method, a.query, headers).out, k403);
    }
  EXPECT_TRUE(daemon_.requests().empty());
  for (const acting_request& a : daemon_actions())
    for (const auto& headers : kOwn) {
      SCOPED_TRACE(std::string(a.method) + " " + a.query + " " + headers[0]);
      const size_t before = daemon_.requests().size();
      EXPECT_EQ(body_of(send(a.method, a.query, headers).out), "daemon page");
      EXPECT_EQ(daemon_.requests().size(), before + 1);
    }
}

// Numbers that a 32-bit page number would wrap to an acting page (100 stop,
// 70 save, 31 firmware flash, 53 type change), and every "m" that is not a
// plain decimal within range: refused before anything reads them, for every
// caller, with full rights or without.
TEST_F(CrossSite, PageNumbersOutsideTheRangeAreRefusedForEveryCaller) {
  const std::vector<std::string> refused = {
      "m=4294967396", "m=4294967366", "m=4294967327&fw=x.hex", "m=4294967349&dev=2800001&dbase=1",
      "m=-4294967196", "m=18446744073709551716", "m=-1", "m=+15", "m=%2015", "m=15abc", "m=2147483648",
      "m=1e2", "m=0x64", "m=15%00", "sid=s&m=100&m=4294967396", "file=&m=4294967396"};
  for (const char* access : {"1+", "1"}) {
    env_.write_settings({{P_USERACCESS, access}, {P_LISTENPORT, std::to_string(daemon_.port())}});
    for (const std::string& query : refused) {
      for (const auto& headers : kForeign) {
        SCOPED_TRACE(std::string(access) + " " + query + " " + (headers.empty() ? "-" : headers[0]));
        EXPECT_EQ(send("GET", query, headers).out, k400);
      }
      for (const auto& headers : kOwn) {
        SCOPED_TRACE(std::string(access) + " " + query + " " + headers[0]);
        EXPECT_EQ(send("GET", query, headers).out, k400);
        EXPECT_EQ(send("POST", query, headers).out, k400);
      }
    }
  }
  EXPECT_TRUE(daemon_.requests().empty());
  // The highest page number is one (of a device image); a page that is
  // forwarded goes as it was read.
  env_.write_settings({{P_USERACCESS, "1+"}, {P_LISTENPORT, std::to_string(daemon_.port())}});
  EXPECT_EQ(head_of(send("GET", "m=2147483647", {}).out).rfind("HTTP/1.1 404 Not Found\r\n", 0), 0u);
  EXPECT_EQ(body_of(send("GET", "m=0009999", {}).out), "daemon page");
  ASSERT_EQ(daemon_.requests().size(), 1u);
  EXPECT_EQ(daemon_.requests()[0].rfind("GET " + kPage + "?m=9999&r=10.0.0.7 HTTP/1.1\r\n", 0), 0u)
      << daemon_.requests()[0];
}

TEST_F(CrossSite, MaintenanceActionsAndAlpha2CommandsFromAnotherSiteRunNothing) {
  for (const auto& headers : kForeign) {
    SCOPED_TRACE(headers.empty() ? "-" : headers[0]);
    EXPECT_EQ(send("GET", "maintenance=1", headers).out, k403);
    EXPECT_EQ(send("GET", "maintenance=9&cmd=echo%20x%20>>" + calls_, headers).out, k403);
    EXPECT_EQ(send("GET", "maintenance=8&pass=x", headers).out, k403);
    EXPECT_EQ(send("GET", "maintenance=265", headers).out, k403);  // 9 in the low 8 bits
    EXPECT_EQ(send("GET", alpha2_query(), headers).out, k403);
  }
  EXPECT_EQ(calls(), "");
  EXPECT_TRUE(alpha2_.changes().empty());
  EXPECT_TRUE(daemon_.requests().empty());
  // From the add-on's own page they act.
  EXPECT_EQ(body_of(send("GET", "maintenance=1", kOwn[1]).out), "<h1>QovD restart</h1>\r\n\n");
  EXPECT_EQ(body_of(send("GET", "maintenance=9&cmd=echo%20hi", kOwn[0]).out), "hi\n\n");
  EXPECT_EQ(calls(), "rc restart\n");
  send("GET", alpha2_query(), kOwn[0]);
  EXPECT_EQ(alpha2_.changes().size(), 1u);
}

TEST_F(CrossSite, ReadingPagesStayOpenFromAnywhere) {
  // Page 31 without a firmware file only shows the choice.
  for (const char* query : {"m=15", "m=51", "m=24&lines=5&filter=x", "m=30", "m=31", "m=31&fw=",
                            "m=53&dev=QOV2800001", "m=5"}) {
    for (const auto& headers : kForeign) {
      SCOPED_TRACE(std::string(query) + " " + (headers.empty() ? "-" : headers[0]));
      EXPECT_EQ(body_of(send("GET", query, headers).out), "daemon page");
    }
  }
  // The maintenance page itself, and the Alpha2 editor without a command.
  EXPECT_NE(send("GET", "maintenance=0", {}).out.find("<html"), std::string::npos);
  const std::string editor = send("GET", "alpha2=127.0.0.1:" + std::to_string(alpha2_.port()), {}).out;
  EXPECT_NE(editor.find("Alpha2(127.0.0.1:"), std::string::npos);
  EXPECT_TRUE(alpha2_.changes().empty());
}

}  // namespace
}  // namespace front_test
