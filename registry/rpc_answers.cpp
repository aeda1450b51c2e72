// The fixed answers of the RPC server, system.listMethods and
// system.methodHelp, and the small methods that answer a constant.
#include <poll.h>
#include <sys/socket.h>
#include <syslog.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <unordered_set>

#include "core/config.h"
#include "core/log.h"
#include "core/tcp_handlers.h"
#include "registry/binrpc_internal.h"
#include "registry/ccu_calls.h"
#include "registry/rpc_methods_dispatch.h"
#include "registry/rpc_parked.h"
#include "registry/rpc_server.h"
#include "registry/rpc_server_internal.h"

// Builds complete RPC messages in one reused buffer and sends them on currentfd. An answer works
// out its body size first, has rpc_frame write the header, fills the body at running offsets and
// passes the frame to send_frame, which dumps and sends it. From there send_answer_bytes drops the
// message, queues it or writes it at once under a time limit. The name table feeds both
// system.listMethods and system.methodHelp, so a name added here is known to both.
const char* const rpc_methods[RPC_METHOD_COUNT] = {
    "system.listMethods", "system.methodHelp", "init",     "listDevices",           "deleteDevice",
    "getDeviceDescription", "getParamsetDescription", "getParamset", "putParamset", "getValue",
    "setValue",           "reportValueUsage",  "listReplaceableDevices", "ping"};

// The reference is to one static buffer that the next call overwrites, so a frame has to be sent
// before another is begun. The body size is final here: what the caller writes afterwards must add
// up to exactly that many bytes.
std::vector<unsigned char>& rpc_frame(uint8_t type, uint32_t body) {
  static std::vector<unsigned char> frame;
  frame.assign(RPC_HEADER_LEN + size_t(body), 0);
  std::memcpy(frame.data(), binheader, RPC_HEADER_LEN);
  frame[3] = type;
  rpc_store_u32(frame.data() + 4, body);
  return frame;
}

void dump_rpc_message(char direction, int number, const unsigned char* bytes, size_t length) {
  if (par_num(P_XMLDEBUG_LOG) == 0) return;
  // Capping the length at INT32_MAX keeps the cast to int from turning negative.
  write_buffer2file(direction, number, bytes, static_cast<int>(std::min<size_t>(length, INT32_MAX)));
}

namespace {

// Writes the whole message, waiting for a peer that is slow to take it at
// most RPC_ANSWER_TIMEOUT seconds; false when it could not.
bool write_bounded(int fd, const unsigned char* bytes, size_t length) {
  using clock = std::chrono::steady_clock;
  // Set once for the whole message, so partial progress does not restart it. It is checked only
  // when the socket takes nothing more.
  const auto deadline = clock::now() + std::chrono::seconds(RPC_ANSWER_TIMEOUT);
  for (size_t sent = 0; sent < length;) {
    // MSG_DONTWAIT keeps even a blocking socket from stalling here, and MSG_NOSIGNAL turns a
    // closed peer into an error instead of a SIGPIPE.
    const ssize_t n = send(fd, bytes + sent, length - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
    if (left <= 0) {
      // Lets the log line in write_now name the timeout instead of the EAGAIN left by send.
      errno = ETIMEDOUT;
      return false;
    }
    pollfd p{fd, POLLOUT, 0};
    if (poll(&p, 1, static_cast<int>(left)) < 0 && errno != EINTR) return false;
  }
  return true;
}

void write_now(int fd, const unsigned char* bytes, size_t length) {
  if (!write_bounded(fd, bytes, length))
    write_syslog(LOG_WARNING, "finish_rpc(0) fd(%d) send(%zu) %s", fd, length, std::strerror(errno));
}

}  // namespace

void send_answer_bytes(int fd, std::vector<unsigned char>&& message) {
  if (fd < 0 || rpc_answer_dropped(fd)) return;
  // The move is only a cast: when queue_rpc_answer returns false, the message must still be
  // intact, because write_now sends it next.
  if (queue_rpc_answer(fd, std::move(message))) return;
  write_now(fd, message.data(), message.size());
}

void send_answer_bytes(int fd, const unsigned char* bytes, size_t length) {
  if (fd < 0 || rpc_answer_dropped(fd)) return;
  if (queue_rpc_answer(fd, bytes, length)) return;
  write_now(fd, bytes, length);
}

void send_rpc_bytes(const unsigned char* bytes, size_t length) {
  dump_rpc_message('s', 99, bytes, length);
  send_answer_bytes(currentfd, bytes, length);
}

static void send_frame(const std::vector<unsigned char>& frame) {
  dump_rpc_message('s', 99, frame.data(), frame.size());
  send_answer_bytes(currentfd, frame.data(), frame.size());
}

static uint32_t text_size(const char* text) { return text ? static_cast<uint32_t>(std::strlen(text)) : 0; }

void send_answer_STR(const char* text) {
  auto& frame = rpc_frame(BINRPC_RESPONSE, 8 + text_size(text));
  _putstring(frame.data(), RPC_HEADER_LEN, text);
  send_frame(frame);
}

void send_answer_BOOL(int wrap, int value) {
  // A bare boolean takes 5 bytes; wrapping it in a one-element array adds 8 for the array head.
  auto& frame = rpc_frame(BINRPC_RESPONSE, wrap ? 13 : 5);
  uint32_t at = RPC_HEADER_LEN;
  if (wrap) at = _putarraynum(frame.data(), at, 1);
  _putbool(frame.data(), at, value);
  send_frame(frame);
}

void send_answer_FAIL(int code, const char* text) {
  if (!text) text = "";
  // The 52 bytes are 8 for the struct head, 4 + 9 for the name faultCode, 8 for its integer, 4 +
  // 11 for faultString and 8 ahead of the text itself.
  auto& frame = rpc_frame(BINRPC_FAULT, 52 + text_size(text));
  uint32_t at = _putstructnum(frame.data(), RPC_HEADER_LEN, 2);
  at = _putstructelementlong(frame.data(), at, "faultCode", code);
  _putstructelementstring(frame.data(), at, "faultString", text);
  send_frame(frame);
}

void process_sys_listMethods() {
  // Must match what the second loop writes: 8 bytes for the array head, then 8 plus the length per
  // name, so "ping" adds 12.
  uint32_t body = 8;
  for (const char* name : rpc_methods) body += 8 + text_size(name);
  auto& frame = rpc_frame(BINRPC_RESPONSE, body);
  uint32_t at = _putarraynum(frame.data(), RPC_HEADER_LEN, RPC_METHOD_COUNT);
  for (const char* name : rpc_methods) at = _putstring(frame.data(), at, name);
  send_frame(frame);
}

void process_sys_methodHelp(const char* name) {
  if (!name || !*name) {
    send_answer_FAIL(-1, "system.methodHelp: Invalid argument type");
    return;
  }
  // Every table entry must be non-null, since string_view measures each one; too few initialisers
  // for RPC_METHOD_COUNT would leave null entries.
  static const std::unordered_set<std::string_view> announced(std::begin(rpc_methods), std::end(rpc_methods));
  if (announced.count(name))
    send_answer_STR(nullptr);
  else
    send_answer_FAIL(-1, "system.methodHelp: Unknown method name");
}

void process_getLinks(const char* address, int flags) {
  auto& frame = rpc_frame(BINRPC_RESPONSE, 8);
  _putarraynum(frame.data(), RPC_HEADER_LEN, 0);
  const int size = static_cast<int>(frame.size());
  send_frame(frame);
  if (par_num(P_LOGLEVEL) >= 5)
    ddprintf("end process_getLinks(%s,%02X) (%d)\n", address ? address : "", static_cast<unsigned>(flags), size);
}

void process_reportValueUsage() { send_answer_BOOL(0, 1); }

void process_getParamsetId() { send_answer_STR(nullptr); }
