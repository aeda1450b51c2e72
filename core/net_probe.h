// Network probes that do not hold up the main loop: non-blocking TCP connects
// (port watches), a time-limited connect (RPC client) and ICMP echo requests
// whose replies the main loop reads from its ICMP socket.
#pragma once
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>

// Starts a non-blocking TCP connect; the socket goes into *slot and belongs to
// the caller. Result: the target's IPv4 address (network byte order) when a
// socket was made, else 0. The log flag switches the resolve error line.
uint32_t connect_port(int* slot, const char* host, uint16_t port, int16_t log_flag);
// 1 connected, -1 failed, 0 not decided yet or no socket; never waits.
int check_connection(const int* slot);
// Connects the socket within the time limit: 0 connected, -1 failed (errno
// set; ETIMEDOUT when the time ran out). The socket's file flags are kept.
int connect_to(int sock, const struct sockaddr_in* addr, socklen_t len, int seconds);
// Sends one ICMP echo request (identifier and sequence: low 16 bits). Result:
// the target's IPv4 address (network byte order) when sent, else 0.
uint32_t ping(const char* host, uint32_t identifier, uint32_t sequence, int16_t log_flag);

// The first IPv4 address of a host name or dotted address.
bool resolve_host_ipv4(const char* host, struct in_addr* out);
// The 64-byte echo request that ping sends.
constexpr size_t ICMP_ECHO_SIZE = 64;
void build_echo_request(uint8_t packet[ICMP_ECHO_SIZE], uint16_t identifier, uint16_t sequence);
// Internet checksum (RFC 1071) of the bytes.
uint16_t inet_checksum(const uint8_t* data, size_t length);
