// The TCP handler table and its status text.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "core/daemon.h"
#include "core/tcp_handlers.h"

namespace {

// The table and its two indexes are globals that belong together: an empty table goes with -1 in
// both. They are reset before and after each test.
class TcpHandlerTable : public ::testing::Test {
 protected:
  void SetUp() override {
    tcphd.clear();
    max_handle_index = -1;
    last_handle_index = -1;
    rpc_fds.clear();
  }
  void TearDown() override { SetUp(); }
};

// The table grows by five slots at a time. The sixth call finds the first five taken and extends
// it to 10, so max_handle_index is 9 while last_handle_index is 5, the slot just given out.
TEST_F(TcpHandlerTable, SixCallsWithoutFreeingGiveIndexesZeroToFiveInTenEntries) {
  for (int i = 0; i < 6; i++) {
    tcp_handler* h = find_free_tcphandler();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(last_handle_index, i);
    EXPECT_EQ(h->fd, -2) << "a new slot is marked never used";
    // Storing a descriptor is what claims the slot; left at -2, it would count as free and be
    // given out again.
    h->fd = 100 + i;
  }
  EXPECT_EQ(tcphd.size(), 10u);
  EXPECT_EQ(max_handle_index, 9);
}

TEST_F(TcpHandlerTable, AtFiftySlotsInUseTheNextCallGivesNone) {
  for (int i = 0; i < TCPHANDLER_LIMIT; i++) {
    tcp_handler* h = find_free_tcphandler();
    ASSERT_NE(h, nullptr) << i;
    h->fd = 200 + i;
  }
  EXPECT_EQ(find_free_tcphandler(), nullptr);
  // A refused call sets the index to -1 as well, so it cannot be mistaken for the slot of the call
  // before.
  EXPECT_EQ(last_handle_index, -1);
  EXPECT_EQ(tcphd.size(), 50u);
  EXPECT_EQ(max_handle_index, 49);
}

TEST_F(TcpHandlerTable, FreedSlotIsReusedBeforeTheTableGrows) {
  for (int i = 0; i < 3; i++) find_free_tcphandler()->fd = 10 + i;
  // -1 marks a slot that was used and freed, as opposed to -2 for one never used. Both can be
  // given out, and the lowest comes first.
  tcphd[1].fd = -1;
  tcp_handler* h = find_free_tcphandler();
  EXPECT_EQ(h, &tcphd[1]);
  EXPECT_EQ(last_handle_index, 1);
  EXPECT_EQ(tcphd.size(), 5u);
}

TEST_F(TcpHandlerTable, SlotsStayInPlaceWhenTheTableGrows) {
  // Callers keep pointers to their slots, so growing the table must not move its elements.
  tcp_handler* first = find_free_tcphandler();
  first->fd = 7;
  first->data = "1|1|rqov|init";
  for (int i = 1; i < 5; i++) find_free_tcphandler()->fd = 7 + i;
  find_free_tcphandler()->fd = 20;  // grows to 10 entries
  EXPECT_EQ(&tcphd[0], first);
  EXPECT_EQ(first->data.value_or(""), "1|1|rqov|init");
}

// Takes what is already in the socket buffer. MSG_DONTWAIT ends the loop when it is empty,
// although the other end is still open.
std::string read_all(int fd) {
  std::string text;
  char buf[512];
  ssize_t n;
  while ((n = recv(fd, buf, sizeof buf, MSG_DONTWAIT)) > 0) text.append(buf, static_cast<size_t>(n));
  return text;
}

void dummy_handler(int, uint32_t, const char*) {}

TEST_F(TcpHandlerTable, StatusTextCountsUsedAndFreedSlotsAndNumbersConnectionsOverAllEntries) {
  tcp_handler* a = find_free_tcphandler();
  a->fd = 41;
  a->handler = dummy_handler;
  tcp_handler* b = find_free_tcphandler();
  b->fd = 42;
  b->fd = -1;  // freed after use

  // An entry without a descriptor comes first, to show that it takes up a number but is not
  // listed.
  rpc_connection unused;
  rpc_fds.push_back(unused);
  rpc_connection used;
  used.fd = 43;
  used.peer.sin_family = AF_INET;
  used.peer.sin_port = htons(2001);
  used.peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  used.last = time(nullptr);
  rpc_fds.push_back(used);

  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  list_tcphandler_table(sv[0]);
  std::string text = read_all(sv[1]);
  close(sv[0]);
  close(sv[1]);
  rpc_fds.clear();

  // Slots 0 and 1 count as used, the second although it is freed, and the other three of the five
  // are still at -2. For RPC the pair is one open connection in two entries, and fd 43 is numbered
  // 2 after its place in the list.
  EXPECT_NE(text.find("  aktive TCPHANDLER max(2:5):\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\t 1. fd(41) handler("), std::string::npos) << text;
  EXPECT_EQ(text.find("fd(42)"), std::string::npos) << text;
  EXPECT_NE(text.find("  aktive RPC FDs max(1:2)\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\t 2. fd(43) (127.0.0.1:2001) idle(0s)\n"), std::string::npos) << text;
}

}  // namespace
