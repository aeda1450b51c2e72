// The loop's wait: it reports what select() on the two watched sets would,
// also when descriptors are closed and their numbers given out again.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/daemon.h"
#include "core/loop_wait.h"
#include "core/tcp_handlers.h"

namespace {

class LoopWait : public ::testing::Test {
 protected:
  void SetUp() override {
    loop_wait_reset();
    FD_ZERO(&active_fd_set);
    FD_ZERO(&active_wfd_set);
  }
  void TearDown() override {
    FD_ZERO(&active_fd_set);
    FD_ZERO(&active_wfd_set);
    loop_wait_reset();
  }
  // The descriptors one wait reports, as "r5 w6" in ascending order.
  static std::string wait_once(long ms = 0) {
    fd_set r, w;
    const int n = loop_wait(r, w, ms);
    std::string out;
    int bits = 0;
    for (int fd = 0; fd < FD_SETSIZE; fd++) {
      if (FD_ISSET(fd, &r)) out += (out.empty() ? "r" : " r") + std::to_string(fd), bits++;
      if (FD_ISSET(fd, &w)) out += (out.empty() ? "w" : " w") + std::to_string(fd), bits++;
    }
    EXPECT_EQ(n, bits) << "the count is that of the bits set, as select() gives it";
    return out;
  }
  static std::string r(int fd) { return "r" + std::to_string(fd); }
  static std::string w(int fd) { return "w" + std::to_string(fd); }
};

TEST_F(LoopWait, ReportsReadableAndWritableAsTheSetsAsk) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  watch_fd(sv[0]);
  EXPECT_EQ(wait_once(), "") << "nothing to read yet";
  ASSERT_EQ(write(sv[1], "x", 1), 1);
  EXPECT_EQ(wait_once(), r(sv[0]));
  watch_fd_write(sv[0]);
  EXPECT_EQ(wait_once(), r(sv[0]) + " " + w(sv[0]));
  unwatch_fd(sv[0]);
  EXPECT_EQ(wait_once(), w(sv[0]));
  unwatch_fd_write(sv[0]);
  EXPECT_EQ(wait_once(), "");
  // The peer gone: ready to read (the read finds the end), as select() says.
  watch_fd(sv[0]);
  char c;
  ASSERT_EQ(read(sv[0], &c, 1), 1);
  close(sv[1]);
  EXPECT_EQ(wait_once(), r(sv[0]));
  unwatch_fd(sv[0]);
  close(sv[0]);
}

TEST_F(LoopWait, SetsChangedDirectlyAreFollowed) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  ASSERT_EQ(write(sv[1], "x", 1), 1);
  watch_fd(sv[0]);
  EXPECT_EQ(wait_once(), r(sv[0]));
  FD_ZERO(&active_fd_set);  // as the stop and the start-up clear it
  EXPECT_EQ(wait_once(), "");
  FD_SET(sv[0], &active_fd_set);
  EXPECT_EQ(wait_once(), r(sv[0]));
  unwatch_fd(sv[0]);
  close(sv[0]);
  close(sv[1]);
}

TEST_F(LoopWait, ANumberGivenOutAgainIsWatchedAsTheNewDescriptor) {
  int a[2], b[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, a), 0);
  watch_fd(a[0]);
  EXPECT_EQ(wait_once(), "");
  // Unwatched, then closed, as the owners do: the same number reused.
  const int number = a[0];
  unwatch_fd(a[0]);
  close(a[0]);
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, b), 0);
  ASSERT_EQ(b[0], number);
  watch_fd(b[0]);
  ASSERT_EQ(write(b[1], "x", 1), 1);
  EXPECT_EQ(wait_once(), r(number));
  // Closed while still watched, and the number reused without a change to
  // the set: the once-a-second check finds the new descriptor.
  close(b[0]);
  int c[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, c), 0);
  ASSERT_EQ(c[0], number);
  watch_fd(c[0]);
  ASSERT_EQ(write(c[1], "y", 1), 1);
  loop_wait_check();
  EXPECT_EQ(wait_once(), r(number));
  // Closed while watched and not reused: dropped from the set.
  unwatch_fd(c[0]);
  close(c[0]);
  FD_SET(number, &active_fd_set);
  EXPECT_EQ(wait_once(), "");
  close(number);  // no-op when closed already
  loop_wait_check();
  EXPECT_FALSE(FD_ISSET(number, &active_fd_set));
  for (int fd : {a[1], b[1], c[1]}) close(fd);
}

TEST_F(LoopWait, ADescriptorAChildHoldsOpenIsNoEndlessWakeUp) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  ASSERT_EQ(write(sv[1], "x", 1), 1);
  watch_fd(sv[0]);
  EXPECT_EQ(wait_once(), r(sv[0]));
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  const pid_t child = fork();
  if (child == 0) {
    char c;
    (void)!read(go[0], &c, 1);  // holds sv[0] open until told
    _exit(0);
  }
  // Closed while watched: the registration lives on in the child's copy
  // and still reports the unread byte.
  const int number = sv[0];
  close(sv[0]);
  FD_CLR(number, &active_fd_set);
  wait_once();  // rebuilt after a report that nobody owns
  EXPECT_EQ(wait_once(), "") << "the closed descriptor is not reported again";
  ASSERT_EQ(write(go[1], "g", 1), 1);
  waitpid(child, nullptr, 0);
  for (int fd : {sv[1], go[0], go[1]}) close(fd);
}

TEST_F(LoopWait, ARegularFileIsAlwaysReadyAsSelectTakesIt) {
  char path[] = "/tmp/loop_wait_XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  unlink(path);
  watch_fd(fd);
  EXPECT_EQ(wait_once(1000), r(fd)) << "at once, not after the time";
  unwatch_fd(fd);
  EXPECT_EQ(wait_once(), "");
  close(fd);
}

}  // namespace
