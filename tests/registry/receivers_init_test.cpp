// Receivers registered with init: the list, the receiver file, the logic
// layer's identifier and the file read back at start.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "registry/rpc_server.h"
#include "tests/registry/events_fixture.h"

namespace {

using Receivers = EventsTest;

std::vector<std::string> urls() {
  std::vector<std::string> out;
  for (const auto& r : init_list) out.push_back(r.url + " " + r.id);
  return out;
}

TEST_F(Receivers, InitAddsReceiverAndEmptyIdRemovesIt) {
  process_init("xmlrpc_bin://127.0.0.1:2001", "1009");
  ASSERT_EQ(init_list.size(), 1u);
  const rpc_receiver& r = init_list.front();
  EXPECT_EQ(r.host, "127.0.0.1");
  EXPECT_EQ(r.port, 2001);
  EXPECT_EQ(r.id, "1009");
  EXPECT_EQ(handlers_file(), "xmlrpc_bin://127.0.0.1:2001\t1009\n");
  EXPECT_NE(log_text().find("INIT 'xmlrpc_bin://127.0.0.1:2001' '1009'"), std::string::npos);

  process_init("xmlrpc_bin://127.0.0.1:2001", "");
  EXPECT_TRUE(init_list.empty());
  EXPECT_EQ(handlers_file(), "");
  EXPECT_TRUE(std::filesystem::exists(root + RECEIVER_FILE));
}

TEST_F(Receivers, SameUrlChangesIdInPlaceAndKeepsOrderAndFailureCount) {
  process_init("xmlrpc_bin://10.0.0.1:2001", "a");
  process_init("xmlrpc_bin://10.0.0.2:2010", "b");
  process_init("xmlrpc_bin://10.0.0.3:2000", "c");
  init_list.front().failures = 4;
  process_init("xmlrpc_bin://10.0.0.1:2001", "a2");
  EXPECT_EQ(urls(), (std::vector<std::string>{"xmlrpc_bin://10.0.0.1:2001 a2", "xmlrpc_bin://10.0.0.2:2010 b",
                                              "xmlrpc_bin://10.0.0.3:2000 c"}));
  EXPECT_EQ(init_list.front().failures, 4);
  EXPECT_EQ(handlers_file(),
            "xmlrpc_bin://10.0.0.1:2001\ta2\nxmlrpc_bin://10.0.0.2:2010\tb\nxmlrpc_bin://10.0.0.3:2000\tc\n");
  // An unknown url without an id changes nothing.
  process_init("xmlrpc_bin://10.0.0.9:2001", "");
  EXPECT_EQ(init_list.size(), 3u);
}

TEST_F(Receivers, RefusedInitsLeaveListAndFileAlone) {
  process_init("xmlrpc_bin://10.0.0.1:2001", "kept");
  struct Case {
    const char* url;
    const char* id;
  } cases[] = {
      {"http://10.0.0.5:2001", "xml"},        // XML-RPC: no "bin"
      {"", "empty"},                          // empty url
      {nullptr, nullptr},                     // init without parameters
      {"xmlrpc_bin://10.0.0.6:20\t01", "x"},  // control characters would break the file's lines
      {"xmlrpc_bin://10.0.0.6:2001", "a\nb"},
      {"xmlrpc_bin://10.0.0.6:2001", "a\x01"},
      {"xmlrpc_bin://10.0.0.1:2001", "\r"},   // not even a removal
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url ? c.url : "(none)");
    process_init(c.url, c.id);
    EXPECT_EQ(urls(), std::vector<std::string>{"xmlrpc_bin://10.0.0.1:2001 kept"});
    EXPECT_EQ(handlers_file(), "xmlrpc_bin://10.0.0.1:2001\tkept\n");
  }
  EXPECT_NE(log_text().find("init(http://10.0.0.5:2001) 'xml' not supported"), std::string::npos);
  EXPECT_NE(log_text().find("init() '' not supported"), std::string::npos);
}

TEST_F(Receivers, UrlWithoutHostAndPortSeparatorsIsNotKept) {
  process_init("xmlrpc_bin:10.0.0.1", "x");
  process_init("xmlrpc_bin://10.0.0.1", "y");
  EXPECT_TRUE(init_list.empty());
}

// The host and port stand behind a url's user-info; the log shows the url
// without it, the file keeps it whole.
TEST_F(Receivers, HostAndPortAreReadBehindTheUserInfo) {
  struct Case {
    const char* url;
    const char* host;
    int32_t port;
  } cases[] = {
      {"xmlrpc_bin://u:pw@10.0.0.7:2001", "10.0.0.7", 2001},
      {"xmlrpc_bin://u:p@ss@10.0.0.7:2010/x", "10.0.0.7", 2010},
      {"xmlrpc_bin://u:pw@10.0.0.7", "10.0.0.7", 0},  // its ':' still makes it a url with separators
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    init_list.clear();
    process_init(c.url, "id");
    ASSERT_EQ(init_list.size(), 1u);
    EXPECT_EQ(init_list.front().host, c.host);
    EXPECT_EQ(init_list.front().port, c.port);
    EXPECT_EQ(handlers_file(), std::string(c.url) + "\tid\n");
  }
  EXPECT_NE(log_text().find("INIT 'xmlrpc_bin://****@10.0.0.7:2001' 'id'"), std::string::npos);
  for (const char* secret : {"u:pw", "p@ss"}) EXPECT_EQ(log_text().find(secret), std::string::npos) << secret;
}

TEST_F(Receivers, LogicLayerUrlSetsAndClearsTheIdentifier) {
  hm_regaport = 1999;
  process_init("xmlrpc_bin://10.0.0.1:2001", "other");
  EXPECT_FALSE(rpc_ccuinit_identifier);
  process_init("xmlrpc_bin://127.0.0.1:1999", "rega-id");
  ASSERT_TRUE(rpc_ccuinit_identifier);
  EXPECT_EQ(*rpc_ccuinit_identifier, "rega-id");
  EXPECT_NE(log_text().find("RPC-server from HM-CCU (rega-id) registered!"), std::string::npos);
  EXPECT_TRUE(is_logic_layer(init_list.back()));
  EXPECT_FALSE(is_logic_layer(init_list.front()));

  process_init("xmlrpc_bin://127.0.0.1:1999", "");
  EXPECT_FALSE(rpc_ccuinit_identifier);
  // Also when the logic layer was not in the list.
  rpc_ccuinit_identifier = "stale";
  process_init("xmlrpc_bin://127.0.0.1:1999", "");
  EXPECT_FALSE(rpc_ccuinit_identifier);
}

TEST_F(Receivers, InitAnswersOneEmptyStringOnTheRequestSocket) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  currentfd = sv[0];
  process_init("xmlrpc_bin://10.0.0.1:2001", "x");
  process_init(nullptr, nullptr);  // refused, answered all the same
  currentfd = -1;
  unsigned char buf[64];
  ssize_t n = recv(sv[1], buf, sizeof buf, MSG_DONTWAIT);
  close(sv[0]);
  close(sv[1]);
  const std::string one("Bin\x01\0\0\0\x08\0\0\0\x03\0\0\0\0", 16);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), static_cast<size_t>(n)), one + one);
}

TEST_F(Receivers, StartReadsTheFileBackWithoutRewritingIt) {
  const std::string long_id(25, 'i');
  const std::string text = "xmlrpc_bin://127.0.0.1:1999\trega\n"
                           "xmlrpc_bin://10.0.0.2:2001\t" + long_id + "\n"
                           "xmlrpc_bin://10.0.0.3:2001\n"       // no id: nothing
                           "http://10.0.0.4:2001\txml\n"         // refused
                           "xmlrpc_bin://10.0.0.5:2010\tlast";   // no line end
  write(RECEIVER_FILE, text);
  init_rpc_server();
  EXPECT_EQ(urls(), (std::vector<std::string>{"xmlrpc_bin://127.0.0.1:1999 rega",
                                              "xmlrpc_bin://10.0.0.2:2001 " + long_id.substr(0, 19),
                                              "xmlrpc_bin://10.0.0.5:2010 last"}));
  ASSERT_TRUE(rpc_ccuinit_identifier);
  EXPECT_EQ(*rpc_ccuinit_identifier, "rega");
  EXPECT_EQ(handlers_file(), text);
}

TEST_F(Receivers, StartWithoutFileRegistersNothing) {
  init_rpc_server();
  EXPECT_TRUE(init_list.empty());
  EXPECT_FALSE(std::filesystem::exists(root + RECEIVER_FILE));
}

}  // namespace

namespace {

// 3,000 inits of different urls register 32 receivers; the others are
// refused, and the file is rewritten only when the list changes.
TEST_F(Receivers, ReceiversAreCappedAndTheFileOnlyFollowsChanges) {
  auto url = [](int i) { return "xmlrpc_bin://10.1." + std::to_string(i / 250) + "." + std::to_string(i % 250) + ":2001"; };
  for (int i = 0; i < 3000; i++) process_init(url(i).c_str(), "x");
  ASSERT_EQ(init_list.size(), RPC_RECEIVER_LIMIT);
  EXPECT_EQ(init_list.back().url, url(31));
  EXPECT_NE(log_text().find("init(" + url(32) + ") 'x' not supported"), std::string::npos);

  // Refused inits leave the file as it is: not even written again.
  const std::string file = root + RECEIVER_FILE;
  struct stat before {};
  ASSERT_EQ(stat(file.c_str(), &before), 0);
  process_init(url(100).c_str(), "x");
  process_init(url(5).c_str(), "x");  // the same id again: no change
  struct stat after {};
  ASSERT_EQ(stat(file.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "the file was replaced";

  // A registered receiver still changes its id, a removed one makes room.
  process_init(url(5).c_str(), "y");
  EXPECT_NE(handlers_file().find(url(5) + "\ty\n"), std::string::npos);
  process_init(url(6).c_str(), "");
  process_init(url(40).c_str(), "z");
  EXPECT_EQ(init_list.back().url, url(40));
  EXPECT_EQ(init_list.size(), RPC_RECEIVER_LIMIT);

  // The logic layer is always taken.
  const std::string logic = "xmlrpc_bin://" + std::string(par(P_HM_HOST)) + ":" + std::to_string(hm_regaport);
  process_init(logic.c_str(), "rega");
  EXPECT_EQ(init_list.size(), RPC_RECEIVER_LIMIT + 1);
  EXPECT_EQ(rpc_ccuinit_identifier.value_or(""), "rega");
  // Once: further urls that merely hold its host and port are refused.
  for (int i = 0; i < 50; i++) process_init((logic + "/p" + std::to_string(i)).c_str(), "x");
  EXPECT_EQ(init_list.size(), RPC_RECEIVER_LIMIT + 1);
  EXPECT_EQ(rpc_ccuinit_identifier.value_or(""), "rega");
}

}  // namespace
