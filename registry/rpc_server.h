// The BIN-RPC server: reading requests from accepted connections, processing
// one BIN-RPC message, dispatching its calls by method name and the fixed
// answers written on the connection of the request.
#pragma once
#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "registry/binrpc.h"

// Socket of the message being processed; -1 for a replayed event buffer.
extern int currentfd;

// Bytes of a message body read at most; a longer body is read up to here.
inline constexpr uint32_t RPC_BODY_CAP = 1000000;
// Time a message has to arrive whole, counted from its first byte.
inline constexpr int RPC_MESSAGE_TIMEOUT_MS = 2000;

// Reads from a readable connection what has arrived of its current message
// and processes the message once it is complete. The body length of a
// processed message, 0 while a message is still incomplete, or -1 when the
// connection is to be closed. Never waits for data.
int process_rpc_request(int fd, const sockaddr_in& peer);
// Ends the messages on the RPC connections that did not arrive within their
// time (measured against a steady-clock time in milliseconds), as a time-out
// of the read; the connections concerned are closed. Called by the main loop
// after every wait.
void expire_rpc_reads_at(long long now_ms);
// Steady-clock milliseconds, the time base of the read deadlines.
long long rpc_clock_ms();

// Decodes and processes one BIN-RPC message (buffer with its 8 header bytes):
// type byte, buffer, body length, peer text or none, socket or -1. The type
// 0x14 (a replayed event multicall) is taken only without a socket.
void process_bin_request(uint8_t type, const unsigned char* buffer, uint32_t length, const char* peer, int fd);

// 1 when there is no request table, else run_parsed_request.
int exec_request(const char* peer);
// Runs the request table's calls in order, up to the first without
// parameters; the result of the last call run, 1 when none ran.
int run_parsed_request(const char* peer);
// Dispatches one call by method name: 0 handled, 1 refused (unknown method,
// unknown instance, too few parameters).
int handle_requests(const char* peer, const rpc_request& call);

// Hands a complete answer to the connection of fd: queued there and written
// as the socket takes it while the main loop serves the connections (a peer
// that does not read holds its own connection only), else written at once
// within RPC_ANSWER_TIMEOUT seconds (in a forked child, in tests). Without a
// socket (-1) nothing is sent.
void send_answer_bytes(int fd, std::vector<unsigned char>&& message);
void send_answer_bytes(int fd, const unsigned char* bytes, size_t length);

// Fixed answers, each one complete message sent at once on currentfd.
// A response with one string (none: the empty string).
void send_answer_STR(const char* text);
// A response with one boolean (byte 1 for a non-zero value), inside a
// one-element array when wrap is non-zero.
void send_answer_BOOL(int wrap, int value);
// A fault response {faultCode, faultString} (no text: the empty string).
void send_answer_FAIL(int code, const char* text);

// The method names announced by system.listMethods, in their order.
inline constexpr int RPC_METHOD_COUNT = 14;
extern const char* const rpc_methods[RPC_METHOD_COUNT];
// system.listMethods: an array of the names.
void process_sys_listMethods();
// system.methodHelp: the empty string for a known name, else a fault.
void process_sys_methodHelp(const char* name);
