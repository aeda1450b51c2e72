/*
 * Checks the ICMP echo request byte by byte, then sends one to the loopback address and waits for
 * its reply. The live part needs a raw socket and is skipped where that is not permitted.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/ip.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "core/net_probe.h"

namespace {

TEST(Ping, EchoRequestLayout) {
  uint8_t p[ICMP_ECHO_SIZE];
  build_echo_request(p, 0x1234, 7);
  EXPECT_EQ(p[0], 8);
  EXPECT_EQ(p[1], 0);
  EXPECT_EQ(p[4], 0x12);
  EXPECT_EQ(p[5], 0x34);
  EXPECT_EQ(p[6], 0x00);
  EXPECT_EQ(p[7], 0x07);
  for (int i = 0; i < 55; i++) EXPECT_EQ(p[8 + i], 0x30 + i);
  EXPECT_EQ(p[63], 0);
  // All 32 words with carries folded sum to 0xFFFF.
  uint32_t sum = 0;
  // Words are read high byte first, as they travel on the network.
  for (int i = 0; i < 64; i += 2) sum += static_cast<uint32_t>(p[i] << 8 | p[i + 1]);
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  EXPECT_EQ(sum, 0xFFFFu);
  EXPECT_EQ(inet_checksum(p, sizeof p), 0);
  // Odd lengths pad with a zero byte.
  const uint8_t odd[] = {0x01, 0x02, 0x03};
  EXPECT_EQ(inet_checksum(odd, 3), static_cast<uint16_t>(~(0x0102 + 0x0300)));
}

TEST(Ping, NoHostNoRequest) {
  EXPECT_EQ(ping("", 1, 2, 1), 0u);
  EXPECT_EQ(ping(nullptr, 1, 2, 1), 0u);
  EXPECT_EQ(ping("bad_host!", 1, 2, 0), 0u);
}

TEST(Ping, LoopbackAnswersTheRequest) {
  // Opened before the request is sent, so the reply queues here.
  int rx = socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
  if (rx < 0) {
    // Saved because ping may change errno.
    int err = errno;
    EXPECT_EQ(ping("127.0.0.1", 1, 2, 1), 0u);  // the socket() error path
    GTEST_SKIP() << "raw ICMP sockets not allowed here (" << std::strerror(err) << ")";
  }
  const uint16_t id = static_cast<uint16_t>(getpid() ^ 0x5A5A), seq = 7;
  // The upper 16 bits must not reach the packet.
  EXPECT_EQ(ping("127.0.0.1", 0xABCD0000u | id, seq, 1), htonl(INADDR_LOOPBACK));

  uint8_t sent[ICMP_ECHO_SIZE];
  build_echo_request(sent, id, seq);
  bool replied = false;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (!replied && std::chrono::steady_clock::now() < until) {
    pollfd p = {rx, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    uint8_t buf[1500];
    ssize_t n = recv(rx, buf, sizeof buf, 0);
    if (n < 20) continue;
    // The low nibble counts 32-bit words, so 5 means a 20-byte header.
    size_t ihl = (buf[0] & 0x0F) * 4u;
    if (static_cast<size_t>(n) != ihl + ICMP_ECHO_SIZE) continue;
    const uint8_t* icmp = buf + ihl;
    // The socket also sees other ICMP traffic. A reply has type 0 and a different checksum, so the
    // comparison starts at the id.
    if (icmp[0] != 0 || std::memcmp(icmp + 4, sent + 4, ICMP_ECHO_SIZE - 4) != 0) continue;
    replied = true;
  }
  close(rx);
  EXPECT_TRUE(replied);
}

}  // namespace
