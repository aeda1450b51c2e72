// The BIN-RPC server: reading requests from accepted connections and
// processing one BIN-RPC message.
#pragma once
#include <netinet/in.h>

#include <cstdint>

// Socket of the message being processed; -1 for a replayed event buffer.
extern int currentfd;

// Fixed answers on `currentfd`: one string (none: the empty string), and a
// fault {faultCode, faultString}.
void send_answer_STR(const char* text);
void send_answer_FAIL(int code, const char* text);

// Reads and processes one message from a readable connection; the body length
// read (0 or more), or -1 when the connection is to be closed.
int process_rpc_request(int fd, const sockaddr_in& peer);

// Decodes and processes one BIN-RPC message (buffer with its 8 header bytes):
// type byte, buffer, body length, peer text or none, socket or -1.
void process_bin_request(uint8_t type, const unsigned char* buffer, uint32_t length, const char* peer, int fd);
