// Neutral bodies until the RPC server lands.
#include "registry/rpc_server.h"

#include "registry/binrpc.h"
#include "registry/ccu_calls.h"

int currentfd = -1;

int process_rpc_request(int, const sockaddr_in&) { return -1; }
// Answers to the daemon's own calls are walked, so that a device-list answer
// reaches its collector.
void process_bin_request(uint8_t type, const unsigned char* buffer, uint32_t length, const char*, int fd) {
  currentfd = fd;
  if (type == BINRPC_RESPONSE && buffer) decode_bin_message(type, const_cast<unsigned char*>(buffer), length);
  if (rpc_length() == 0) set_rpc_source(nullptr, 0);
}

void send_answer_STR(const char* text) {
  init_rpc(0);
  putstring(text ? text : "");
  finish_rpc(0, nullptr, 0);
}

void send_answer_FAIL(int code, const char* text) {
  init_rpc(0);
  if (broot) broot[3] = BINRPC_FAULT;
  putstructnum(2);
  putstructelementlong("faultCode", code);
  putstructelementstring("faultString", text ? text : "");
  finish_rpc(0, nullptr, 0);
}
