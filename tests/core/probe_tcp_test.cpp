/*
 * Runs the TCP connect helpers against real loopback sockets. connect_port starts a connection and
 * leaves its descriptor in the caller's slot; check_connection is then polled on that slot until
 * it gives 1 for connected or -1 for failed. connect_to does the whole connect in one call with a
 * time limit. The peer is a Listener, which either answers at once or, with its accept queue
 * filled, leaves attempts unanswered. The tests close the descriptors they get, while a Listener
 * closes its own.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <vector>

#include "core/net_probe.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// A loopback listener on a free port; with `full` its accept queue is filled,
// so that further connection attempts stay unanswered until it accepts.
struct Listener {
  int fd = -1;
  uint16_t port = 0;
  std::vector<int> clients;

  explicit Listener(bool full = false) {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    // A backlog of 0 keeps the accept queue as short as the kernel allows, so a few clients fill
    // it.
    listen(fd, full ? 0 : 16);
    socklen_t len = sizeof sa;
    // The bind asked for port 0, so the number the kernel chose has to be read back.
    getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    port = ntohs(sa.sin_port);
    if (!full) return;
    for (int i = 0; i < 8; i++) {
      // Non-blocking, because a plain connect would hang here as soon as the queue is full.
      int c = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      sockaddr_in to = address();
      connect(c, reinterpret_cast<sockaddr*>(&to), sizeof to);
      clients.push_back(c);
      pollfd p = {c, POLLOUT, 0};
      if (poll(&p, 1, 300) == 0) break;  // this one was not answered: the queue is full
    }
  }
  ~Listener() {
    for (int c : clients) close(c);
    if (fd >= 0) close(fd);
  }
  sockaddr_in address() const {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons(port);
    return sa;
  }
};

// Polls check_connection until it decides or the time runs out.
int wait_decided(int* slot, double limit) {
  auto t0 = Clock::now();
  int r;
  while ((r = check_connection(slot)) == 0 && seconds_since(t0) < limit) usleep(10000);
  // Still 0 when the limit ran out, so a caller that expects 1 or -1 fails instead of hanging.
  return r;
}

// A free port where nothing listens any more.
uint16_t closed_port() { return Listener().port; }

TEST(ConnectPort, RefusesBadArgumentsWithoutTouchingTheSlot) {
  int slot = 4711;
  EXPECT_EQ(connect_port(&slot, "127.0.0.1", 0, 1), 0u);
  EXPECT_EQ(connect_port(&slot, "", 80, 1), 0u);
  EXPECT_EQ(connect_port(&slot, nullptr, 80, 1), 0u);
  EXPECT_EQ(connect_port(nullptr, "127.0.0.1", 80, 1), 0u);
  EXPECT_EQ(connect_port(&slot, "bad_host!", 80, 0), 0u);
  // The odd start value shows that none of the refused calls wrote to the slot.
  EXPECT_EQ(slot, 4711);
  EXPECT_EQ(check_connection(nullptr), 0);
  int none = -1;
  EXPECT_EQ(check_connection(&none), 0);
}

TEST(ConnectPort, ConnectsWithoutWaitingAndReportsSuccess) {
  Listener l;
  int slot = -1;
  auto t0 = Clock::now();
  EXPECT_EQ(connect_port(&slot, "127.0.0.1", l.port, 1), htonl(INADDR_LOOPBACK));
  EXPECT_LT(seconds_since(t0), 0.5);
  ASSERT_GE(slot, 0);
  EXPECT_TRUE(fcntl(slot, F_GETFL) & O_NONBLOCK);
  EXPECT_EQ(wait_decided(&slot, 2), 1);
  close(slot);
}

TEST(ConnectPort, RefusedPortStillGivesTheAddressAndFailsLater) {
  int slot = -1;
  // The address only says that the attempt was begun; the refusal shows up later through
  // check_connection.
  EXPECT_EQ(connect_port(&slot, "localhost", closed_port(), 1), htonl(INADDR_LOOPBACK));
  ASSERT_GE(slot, 0);
  EXPECT_EQ(wait_decided(&slot, 2), -1);
  close(slot);
}

TEST(ConnectPort, UndecidedUntilThePeerAccepts) {
  Listener l(true);
  int slot = -1;
  ASSERT_NE(connect_port(&slot, "127.0.0.1", l.port, 1), 0u);
  usleep(100000);
  EXPECT_EQ(check_connection(&slot), 0);
  // Drain the queue: the unanswered attempts are taken on their next SYN.
  int s;
  // Without this the accept loop below would block once the queue is empty, and the slot would not
  // be checked again.
  fcntl(l.fd, F_SETFL, O_NONBLOCK);
  auto t0 = Clock::now();
  int r = 0;
  // Linux repeats an unanswered SYN after about 1, 3 and 7 seconds, so 8 seconds leave room for
  // several tries.
  while (r == 0 && seconds_since(t0) < 8) {
    while ((s = accept(l.fd, nullptr, nullptr)) >= 0) l.clients.push_back(s);
    r = check_connection(&slot);
    usleep(20000);
  }
  EXPECT_EQ(r, 1);
  close(slot);
}

TEST(ConnectTo, ConnectsAndKeepsFileFlags) {
  Listener l;
  int sock = socket(AF_INET, SOCK_STREAM, 0);
  int before = fcntl(sock, F_GETFL);
  sockaddr_in to = l.address();
  EXPECT_EQ(connect_to(sock, &to, sizeof to, 2), 0);
  EXPECT_EQ(fcntl(sock, F_GETFL), before);
  EXPECT_EQ(write(sock, "x", 1), 1);
  close(sock);
}

TEST(ConnectTo, TimesOutAgainstASilentPeer) {
  Listener l(true);
  int sock = socket(AF_INET, SOCK_STREAM, 0);
  int before = fcntl(sock, F_GETFL);
  sockaddr_in to = l.address();
  auto t0 = Clock::now();
  // Cleared first, so that ETIMEDOUT below must come from this call.
  errno = 0;
  EXPECT_EQ(connect_to(sock, &to, sizeof to, 1), -1);
  EXPECT_EQ(errno, ETIMEDOUT);
  double took = seconds_since(t0);
  EXPECT_GE(took, 0.9);
  EXPECT_LT(took, 3);
  EXPECT_EQ(fcntl(sock, F_GETFL), before);
  close(sock);
}

TEST(ConnectTo, FailsAtOnceOnABadAddress) {
  int sock = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_UNIX;  // wrong family for this socket
  EXPECT_EQ(connect_to(sock, &to, sizeof to, 1), -1);
  // errno is looked at before the next call can change it; a bad address must not look like a
  // timeout.
  EXPECT_NE(errno, ETIMEDOUT);
  EXPECT_EQ(connect_to(sock, nullptr, 0, 1), -1);
  close(sock);
}

}  // namespace
