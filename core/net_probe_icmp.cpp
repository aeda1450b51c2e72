// ICMP echo requests for the ping and host watches.
#include <fcntl.h>
#include <netinet/ip.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/log.h"
#include "core/net_probe.h"

// Sends a single ICMP echo request per ping call through a raw socket opened and closed within
// that call. ping resolves the host, build_echo_request fills the packet and inet_checksum seals
// it. No reply is awaited, so a nonzero result says only that the request was sent.
uint16_t inet_checksum(const uint8_t* data, size_t length) {
  // Carries gather in the upper half and are folded back until none is left: bytes FF FF 00 02 sum
  // to 0x10001, fold to 0x0002 and give 0xFFFD.
  uint32_t sum = 0;
  for (size_t i = 0; i + 1 < length; i += 2) sum += static_cast<uint32_t>(data[i] << 8 | data[i + 1]);
  if (length & 1) sum += static_cast<uint32_t>(data[length - 1] << 8);
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(~sum);
}

void build_echo_request(uint8_t packet[ICMP_ECHO_SIZE], uint16_t identifier, uint16_t sequence) {
  std::memset(packet, 0, ICMP_ECHO_SIZE);
  packet[0] = 8;  // echo request, code 0
  packet[4] = static_cast<uint8_t>(identifier >> 8);
  packet[5] = static_cast<uint8_t>(identifier);
  packet[6] = static_cast<uint8_t>(sequence >> 8);
  packet[7] = static_cast<uint8_t>(sequence);
  for (size_t i = 0; i < 55; i++) packet[8 + i] = static_cast<uint8_t>(0x30 + i);
  // The sum must be taken while bytes 2 and 3 are still zero from the memset, and is then stored
  // high byte first, as the words were read.
  const uint16_t sum = inet_checksum(packet, ICMP_ECHO_SIZE);
  packet[2] = static_cast<uint8_t>(sum >> 8);
  packet[3] = static_cast<uint8_t>(sum);
}

uint32_t ping(const char* host, uint32_t identifier, uint32_t sequence, int16_t log_flag) {
  if (!host || !*host) return 0;
  struct sockaddr_in to {};
  if (!resolve_host_ipv4(host, &to.sin_addr)) {
    if (log_flag) write_syslog(3, "ping(%s) gethostbyname() error", host);
    return 0;
  }
  to.sin_family = AF_INET;
  // Raw sockets need root or CAP_NET_RAW. Failures from here on are logged whatever log_flag says.
  int sock = ::socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
  if (sock < 0) {
    write_syslog(3, "ping(%s) socket() %s", host, std::strerror(errno));
    return 0;
  }
  const int ttl = 255;
  if (::setsockopt(sock, IPPROTO_IP, IP_TTL, &ttl, sizeof ttl) != 0) {
    write_syslog(3, "ping(%s) set TTL option %s", host, std::strerror(errno));
    ::close(sock);
    return 0;
  }
  int flags = ::fcntl(sock, F_GETFL);
  if (flags < 0 || ::fcntl(sock, F_SETFL, flags | O_NONBLOCK) < 0) {
    write_syslog(3, "ping(%s) request nonblocking I/O %s", host, std::strerror(errno));
    ::close(sock);
    return 0;
  }
  uint8_t packet[ICMP_ECHO_SIZE];
  // Only the low 16 bits travel, so sequence 70000 goes out as 4464.
  const uint16_t id = static_cast<uint16_t>(identifier), seq = static_cast<uint16_t>(sequence);
  build_echo_request(packet, id, seq);
  if (::sendto(sock, packet, sizeof packet, MSG_NOSIGNAL, reinterpret_cast<struct sockaddr*>(&to), sizeof to) < 1) {
    write_syslog(3, "ping(%s) id(%d) seq(%d) sendto() %s", host, id, seq, std::strerror(errno));
    ::close(sock);
    return 0;
  }
  ::close(sock);
  return to.sin_addr.s_addr;
}
