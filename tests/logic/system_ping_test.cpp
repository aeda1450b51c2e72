// Host watches: TCP connect probes against loopback listeners, ICMP probe
// cycles with retries and thresholds, unresolvable hosts, and the ICMP
// messages the main loop hands over.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/net_probe.h"
#include "logic/system_icmp.h"
#include "tests/logic/system_test_env.h"

namespace {

using qovtest::Event;
using qovtest::v_bool;
using qovtest::v_int;

// A loopback TCP listener on a free port.
struct listener {
  // A value of -1 means closed. close_now() puts it back after closing, so a test can shut the
  // listener early and the destructor then has nothing left to close.
  int fd = -1;
  uint16_t port = 0;
  explicit listener(int backlog = 16) {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in the zeroed address is 0, which lets the kernel choose a free one. It is known
    // once bind has run, so getsockname reads it back after that.
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd, backlog);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
  ~listener() { close_now(); }
  void close_now() {
    if (fd >= 0) close(fd);
    fd = -1;
  }
};

class SystemPing : public SystemEnv {
 protected:
  std::string out(const char* name) const { return dir() + "/tmp/" + name; }
  // One call stands for one second of the device's countdowns. The tests step through timeouts
  // this way instead of waiting in real time.
  static void tick(device* d) { d->_check_timer(d, 0); }
  // A host watch with channel 1 set up through the registry.
  sys_ping_rec* watch(const std::string& host, uint16_t port, const char* threshold = "1") {
    // The commands, threshold and port go in before the host. Setting the host makes the channel
    // unreachable at once, and CMD_EXEC_FALSE has to be in place by then.
    device* d = create(3001);
    put_master(d, 1, "CMD_EXEC_TRUE", "echo up >> " + out("cmd"));
    put_master(d, 1, "CMD_EXEC_FALSE", "echo down >> " + out("cmd"));
    put_master(d, 1, "THRESHOLD", threshold);
    put_master(d, 1, "PORT", std::to_string(port));
    put_master(d, 1, "IP_DNS_ADR", host);
    // The new host starts as unreachable, which ran CMD_EXEC_FALSE once.
    EXPECT_TRUE(wait_children(5000));
    // Drops the output and the events of the setup, so a test sees just what its own probes cause.
    std::remove(out("cmd").c_str());
    events();
    return as_ping_rec(d);
  }
  static std::vector<Event> states(const std::vector<Event>& evs) {
    std::vector<Event> s;
    for (const auto& e : evs)
      if (e.datapoint == "STATE") s.push_back(e);
    return s;
  }
  static in_addr loopback() {
    in_addr a{};
    a.s_addr = htonl(INADDR_LOOPBACK);
    return a;
  }
  // The id that ICMP messages for a channel carry, built from the serial and the channel. A serial
  // ending in 001 gives 1 * 16 + 5 + 0 = 21 for channel 1 and 22 for channel 2. It has to agree
  // with the logic under test, or the quoted messages below match no channel.
  static uint16_t id_of(const sys_ping_rec* p, int ch) { return static_cast<uint16_t>((p->serial % 1000) * 16 + 5 + ch - 1); }
};

TEST_F(SystemPing, TcpWatchOfALoopbackListener) {
  listener l;
  sys_ping_rec* p = watch("127.0.0.1", l.port);
  // The first tick starts the connect and sets a limit of ten ticks. The second one collects the
  // result, closes the socket and publishes STATE. Channel 1 is index 0 in the record's arrays.
  tick(p);
  EXPECT_GE(p->socket[0], 0) << "the connect is under way";
  EXPECT_EQ(p->probe_wait[0], 10);
  tick(p);
  EXPECT_EQ(p->socket[0], -1);
  EXPECT_EQ(p->unreach_ctr[0], 0);
  auto evs = events();
  ASSERT_EQ(states(evs).size(), 1u);
  EXPECT_EQ(states(evs)[0].value, v_bool(true));
  EXPECT_EQ(value(p, 1, "IP"), "127.0.0.1:" + std::to_string(l.port));
  ASSERT_TRUE(wait_children(5000));
  EXPECT_EQ(read_file(out("cmd")), "up\n");
  // Nothing happens until the next probe is due.
  tick(p);
  EXPECT_EQ(p->socket[0], -1);
  // The listener goes away: the next probe fails.
  l.close_now();
  // Makes the next probe due now instead of after the interval. Two ticks follow again, one to
  // connect and one to see the refusal. With a threshold of 1 that single failure already turns
  // STATE to false.
  p->next_probe[0] = 0;
  tick(p);
  tick(p);
  EXPECT_EQ(p->unreach_ctr[0], 1);
  evs = events();
  ASSERT_EQ(states(evs).size(), 1u);
  EXPECT_EQ(states(evs)[0].value, v_bool(false));
  ASSERT_TRUE(wait_children(5000));
  EXPECT_EQ(read_file(out("cmd")), "up\ndown\n");
}

TEST_F(SystemPing, AnUndecidedConnectRunsOutAfterTenSeconds) {
  // A listener that never accepts and whose queue is full leaves further
  // connects undecided.
  listener l(0);
  std::vector<int> fillers;
  for (int i = 0; i < 4; i++) {
    // Non-blocking, because a connect to a full queue would otherwise hold up the test itself.
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(l.port);
    connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    fillers.push_back(s);
  }
  usleep(100000);
  sys_ping_rec* p = watch("127.0.0.1", l.port);
  // One retry makes the cycle two attempts of ten ticks each, and a failure is counted when the
  // second has run out.
  p->max_retry[0] = 1;
  tick(p);
  ASSERT_GE(p->socket[0], 0);
  // A result of 0 means the connect is still undecided, which the rest of the test depends on.
  // Where the kernel has let it through after all, the timeout can't be observed, so the test is
  // skipped.
  if (check_connection(&p->socket[0]) != 0) {
    for (int s : fillers) close(s);
    GTEST_SKIP() << "the loopback queue took the connect";
  }
  // The tick above set the wait to 10, and nine more bring it down to 1. The tenth ends the first
  // attempt, uses up the retry and starts again at 10.
  for (int i = 0; i < 9; i++) tick(p);
  EXPECT_EQ(p->probe_wait[0], 1);
  tick(p);
  EXPECT_EQ(p->probe_wait[0], 10) << "the time ran out and the retry went out";
  EXPECT_EQ(p->probe_retries[0], 0);
  for (int i = 0; i < 10; i++) tick(p);
  EXPECT_EQ(p->unreach_ctr[0], 1) << "one failed cycle";
  EXPECT_EQ(p->socket[0], -1);
  for (int s : fillers) close(s);
}

TEST_F(SystemPing, UnresolvableHostsCountOneFailurePerCycle) {
  sys_ping_rec* p = watch("!a..b", 0, "3");  // "!": no error lines for this host
  // A new host starts as unreachable. Without setting the flag by hand there would be no change to
  // see at the threshold, and CMD_EXEC_FALSE would not run.
  p->chan_flags[0] |= SYS_PING_REACHABLE;
  for (int cycle = 1; cycle <= 3; cycle++) {
    p->next_probe[0] = 0;
    tick(p);
    // A failed lookup leaves the address at 0 and a wait of one tick, so the failure is counted on
    // the following tick. With a threshold of 3 the channel stays reachable through cycles 1 and 2
    // and drops in cycle 3.
    EXPECT_EQ(p->probe_wait[0], 1);
    EXPECT_EQ(p->ip_addr[0], 0u);
    tick(p);
    EXPECT_EQ(p->unreach_ctr[0], cycle);
    tick(p);
    EXPECT_EQ(p->unreach_ctr[0], cycle) << "the next cycle waits for the interval";
    EXPECT_EQ((p->chan_flags[0] & SYS_PING_REACHABLE) != 0, cycle < 3) << cycle;
  }
  ASSERT_TRUE(wait_children(5000));
  EXPECT_EQ(read_file(out("cmd")), "down\n") << "CMD_EXEC_FALSE once";
  EXPECT_EQ(value(p, 1, "INFO"), "a..b");
}

TEST_F(SystemPing, EchoRetriesAreFiveSecondsApart) {
  const int raw = socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
  if (raw < 0) GTEST_SKIP() << "no right to open raw ICMP sockets";
  close(raw);
  sys_ping_rec* p = watch("127.0.0.1", 0);
  put_master(p, 1, "MAX_RETRY", "2");
  std::vector<int> sent_at;
  // No reply is handed to the device here, so the retries run their full course. The limit of 20
  // ends the loop should the failure never be counted.
  for (int second = 0; second < 20 && p->unreach_ctr[0] == 0; second++) {
    const uint8_t before = p->probe_wait[0];
    tick(p);
    // A wait that jumps to 5 marks an echo going out. With two retries this happens at seconds 0,
    // 5 and 10, and the failure is counted after the last wait.
    if (p->probe_wait[0] == 5 && before != 5) sent_at.push_back(second);
  }
  EXPECT_EQ(sent_at, (std::vector<int>{0, 5, 10}));
  EXPECT_EQ(p->unreach_ctr[0], 1);
  EXPECT_EQ(p->ip_addr[0], htonl(INADDR_LOOPBACK));
}

TEST_F(SystemPing, IcmpMessagesEndTheProbe) {
  sys_ping_rec* p = watch("127.0.0.1", 0);
  const in_addr lo = loopback();
  // Sets up the state of a probe in progress by hand. No echo has to be sent, so this test needs
  // no right to raw sockets.
  p->ip_addr[0] = lo.s_addr;
  p->unreach_ctr[0] = 4;
  p->probe_wait[0] = 3;
  receive_icmp_packet(&lo, 0, 0, 0, 0);  // echo reply from the address
  EXPECT_EQ(p->unreach_ctr[0], 0);
  EXPECT_EQ(p->probe_wait[0], 0);
  auto evs = events();
  ASSERT_EQ(states(evs).size(), 1u);
  EXPECT_EQ(states(evs)[0].value, v_bool(true));
  receive_icmp_packet(&lo, 0, 0, 0, 0);
  EXPECT_TRUE(states(events()).empty());
  ASSERT_TRUE(wait_children(5000));
  EXPECT_EQ(read_file(out("cmd")), "up\n") << "CMD_EXEC_TRUE once";

  // A destination-unreachable message quoting the probe.
  in_addr other{};
  // A sender other than the watched host, as a router on the way would be. The message can then be
  // matched by its id but not by its address.
  other.s_addr = htonl(0x0A000001);
  const uint16_t id = id_of(p, 1);
  p->probe_retries[0] = 1;
  receive_icmp_packet(&other, id, static_cast<uint16_t>(id + 7), 3, 1);
  EXPECT_EQ(p->probe_wait[0], 1) << "retries left: probe again";
  EXPECT_EQ(p->unreach_ctr[0], 0);
  p->probe_retries[0] = 0;
  receive_icmp_packet(&other, id, static_cast<uint16_t>(id + 7), 3, 1);
  EXPECT_EQ(p->unreach_ctr[0], 1);
  EXPECT_FALSE(p->chan_flags[0] & SYS_PING_REACHABLE);
  // By address only: a first failure, no more.
  p->unreach_ctr[0] = 0;
  // The ids are foreign but the sender is the watched address. The first message raises the
  // counter from 0 to 1 and the second leaves it there.
  receive_icmp_packet(&lo, 1, 1, 11, 0);
  receive_icmp_packet(&lo, 1, 1, 11, 0);
  EXPECT_EQ(p->unreach_ctr[0], 1);
  // Messages for no channel: other ids, an echo request from elsewhere, no address.
  receive_icmp_packet(&other, static_cast<uint16_t>(id + 1), static_cast<uint16_t>(id + 8), 3, 1);
  receive_icmp_packet(&other, id, static_cast<uint16_t>(id + 7), 8, 0);
  in_addr none{};
  receive_icmp_packet(&none, id, static_cast<uint16_t>(id + 7), 0, 0);
  receive_icmp_packet(nullptr, id, static_cast<uint16_t>(id + 7), 0, 0);
  EXPECT_EQ(p->unreach_ctr[0], 1);
  // A TCP watch ignores ICMP.
  put_master(p, 1, "PORT", "80");
  // The address is set again so that it matches the sender, which leaves the port as the reason
  // the reply is ignored.
  p->ip_addr[0] = lo.s_addr;
  p->unreach_ctr[0] = 3;
  receive_icmp_packet(&lo, 0, 0, 0, 0);
  EXPECT_EQ(p->unreach_ctr[0], 3);
}

TEST_F(SystemPing, InactiveInhibitedAndShortHostsAreNotProbed) {
  sys_ping_rec* p = watch("127.0.0.1", 0);
  // Each channel has its own reason not to be probed: channel 1 is inhibited, the host name of
  // channel 2 has just two characters, and channel 3 is inactive. One tick must leave all three
  // waits at 0.
  put_master(p, 2, "IP_DNS_ADR", "ab");
  set_value(p, 1, "INHIBIT", "1");
  put_master(p, 3, "IP_DNS_ADR", "127.0.0.1");
  put_master(p, 3, "ACTIVE", "0");
  tick(p);
  for (int i = 0; i < 3; i++) EXPECT_EQ(p->probe_wait[i], 0) << i;
}

}  // namespace
