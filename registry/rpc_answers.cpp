// The fixed answers of the RPC server, system.listMethods and
// system.methodHelp, and the small methods that answer a constant.
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "core/config.h"
#include "core/log.h"
#include "registry/binrpc_internal.h"
#include "registry/rpc_methods_dispatch.h"
#include "registry/rpc_server.h"
#include "registry/rpc_server_internal.h"

const char* const rpc_methods[RPC_METHOD_COUNT] = {
    "system.listMethods", "system.methodHelp", "init",     "listDevices",           "deleteDevice",
    "getDeviceDescription", "getParamsetDescription", "getParamset", "putParamset", "getValue",
    "setValue",           "reportValueUsage",  "listReplaceableDevices", "ping"};

std::vector<unsigned char> rpc_frame(uint8_t type, uint32_t body) {
  std::vector<unsigned char> frame(RPC_HEADER_LEN + size_t(body));
  std::memcpy(frame.data(), binheader, RPC_HEADER_LEN);
  frame[3] = type;
  rpc_store_u32(frame.data() + 4, body);
  return frame;
}

void dump_rpc_message(char direction, int number, const unsigned char* bytes, size_t length) {
  if (par_num(P_XMLDEBUG_LOG) == 0) return;
  write_buffer2file(direction, number, bytes, static_cast<int>(std::min<size_t>(length, INT32_MAX)));
}

void send_rpc_bytes(const unsigned char* bytes, size_t length) {
  dump_rpc_message('s', 99, bytes, length);
  if (currentfd < 0) return;
  // The result is not checked beyond finishing the write: a dead peer costs
  // nothing but the answer.
  size_t done = 0;
  while (done < length) {
    ssize_t n = send(currentfd, bytes + done, length - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += size_t(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
}

static void send_frame(const std::vector<unsigned char>& frame) { send_rpc_bytes(frame.data(), frame.size()); }

static uint32_t text_size(const char* text) { return text ? static_cast<uint32_t>(std::strlen(text)) : 0; }

void send_answer_STR(const char* text) {
  auto frame = rpc_frame(BINRPC_RESPONSE, 8 + text_size(text));
  _putstring(frame.data(), RPC_HEADER_LEN, text);
  send_frame(frame);
}

void send_answer_BOOL(int wrap, int value) {
  auto frame = rpc_frame(BINRPC_RESPONSE, wrap ? 13 : 5);
  uint32_t at = RPC_HEADER_LEN;
  if (wrap) at = _putarraynum(frame.data(), at, 1);
  _putbool(frame.data(), at, value);
  send_frame(frame);
}

void send_answer_FAIL(int code, const char* text) {
  auto frame = rpc_frame(BINRPC_FAULT, 52 + text_size(text));
  uint32_t at = _putstructnum(frame.data(), RPC_HEADER_LEN, 2);
  at = _putstructelementlong(frame.data(), at, "faultCode", code);
  _putstructelementstring(frame.data(), at, "faultString", text ? text : "");
  send_frame(frame);
}

void process_sys_listMethods() {
  uint32_t body = 8;
  for (const char* name : rpc_methods) body += 8 + text_size(name);
  auto frame = rpc_frame(BINRPC_RESPONSE, body);
  uint32_t at = _putarraynum(frame.data(), RPC_HEADER_LEN, RPC_METHOD_COUNT);
  for (const char* name : rpc_methods) at = _putstring(frame.data(), at, name);
  send_frame(frame);
}

void process_sys_methodHelp(const char* name) {
  if (!name || !*name) {
    send_answer_FAIL(-1, "system.methodHelp: Invalid argument type");
    return;
  }
  for (const char* known : rpc_methods) {
    if (std::strcmp(known, name) == 0) {
      send_answer_STR(nullptr);
      return;
    }
  }
  send_answer_FAIL(-1, "system.methodHelp: Unknown method name");
}

void process_getLinks(const char* address, int flags) {
  auto frame = rpc_frame(BINRPC_RESPONSE, 8);
  _putarraynum(frame.data(), RPC_HEADER_LEN, 0);
  send_frame(frame);
  if (par_num(P_LOGLEVEL) >= 5)
    ddprintf("end process_getLinks(%s,%02X) (%d)\n", address ? address : "", static_cast<unsigned>(flags),
             static_cast<int>(frame.size()));
}

void process_reportValueUsage() { send_answer_BOOL(0, 1); }

void process_getParamsetId() { send_answer_STR(nullptr); }
