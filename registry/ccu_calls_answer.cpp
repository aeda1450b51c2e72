// Answers to the daemon's own calls: read from the parked socket when the
// main loop finds it readable, and the follow-up that the call's tag selects.
#include <poll.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "core/ccu_interfaces.h"
#include "core/config.h"
#include "core/log.h"
#include "registry/binrpc.h"
#include "registry/ccu_calls.h"
#include "registry/device.h"
#include "registry/device_upkeep.h"
#include "registry/rpc_server.h"

namespace {

using steady = std::chrono::steady_clock;

// Bytes of the body taken with one read.
constexpr size_t ANSWER_PIECE = 100;

// Reads up to n bytes before the deadline; the number read (less at the end
// of the stream, on a read error or when the time ran out).
size_t read_until(int fd, unsigned char* into, size_t n, steady::time_point deadline) {
  size_t got = 0;
  while (got < n) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady::now()).count();
    if (left <= 0) break;
    pollfd p{fd, POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    const ssize_t r = read(fd, into + got, std::min(n - got, ANSWER_PIECE));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  return got;
}

uint32_t load_u32(const unsigned char* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// The listDevices answer: its FIRMWARE members become the devices' firmware texts.
void take_device_list(std::vector<unsigned char>& message, uint32_t body, int fd) {
  ddprintf("listdeviceactive=%d => 1\n", listdeviceactive);
  listdeviceactive = 1;
  reset_collect_data();
  const int saved_fd = currentfd;
  process_bin_request(BINRPC_RESPONSE, message.data(), body, nullptr, fd);
  currentfd = saved_fd;
  reset_collect_data();
  ddprintf("listdeviceactive=%d => 0\n", listdeviceactive);
  listdeviceactive = 0;
  firmwareversioncurrent = 1;
}

// deleteDevices and replaceDevice answered: the device named behind the
// tag's first two characters goes.
void delete_answered_device(const char* tag) {
  if (std::strlen(tag) <= 11) return;
  int16_t type = 0;
  int32_t serial = 0;
  if (std::sscanf(tag + 2, "QOV%02hd%05d", &type, &serial) != 2) return;
  if (internal_delete_device(type, serial) == 1)
    ddprintf("delete_device(QOV%02hd%05d)\n", type, serial);
  else
    ddprintf("delete_device(QOV%02hd%05d) not found!\n", type, serial);
  delete_autoconf();
}

// Every answer read ends the states that waited for the controller.
void clear_pending_states(uint32_t arg) {
  if (device_update_pending == 1 && arg == 1) device_update_pending = 0;
  if (post_create_pending >= 2) post_create_pending = 1;
  if (post_delete_pending >= 2) post_delete_pending = 1;
}

}  // namespace

void rpc_handler(int fd, uint32_t arg, const char* tag) {
  const auto deadline = steady::now() + std::chrono::seconds(RPC_ANSWER_TIMEOUT);
  std::vector<unsigned char> message;
  try {
    message.resize(RPC_HEADER_LEN);
  } catch (const std::bad_alloc&) {
    write_syslog(LOG_ERR, "rpc_handler() - malloc(%d) failed!", RPC_HEADER_LEN);
    return;
  }
  const size_t head = read_until(fd, message.data(), RPC_HEADER_LEN, deadline);
  message.resize(head);
  if (head == static_cast<size_t>(RPC_HEADER_LEN) && std::memcmp(message.data(), "Bin", 3) == 0 &&
      message[3] == BINRPC_RESPONSE && load_u32(message.data() + 4) < RPC_ANSWER_LIMIT) {
    const uint32_t declared = load_u32(message.data() + 4);
    try {
      message.resize(RPC_HEADER_LEN + size_t(declared));
    } catch (const std::bad_alloc&) {
      write_syslog(LOG_ERR, "rpc_handler() - realloc(%d) failed!", static_cast<int>(RPC_HEADER_LEN + declared));
      return;
    }
    message.resize(RPC_HEADER_LEN + read_until(fd, message.data() + RPC_HEADER_LEN, declared, deadline));
  }
  take_call_answer(message, arg, tag, fd);
}

void take_call_answer(std::vector<unsigned char>& message, uint32_t arg, const char* tag, int fd) {
  if (!tag) tag = "";
  if (message.size() < static_cast<size_t>(RPC_HEADER_LEN)) {
    write_syslog(LOG_WARNING, "rpc_handler() - len(%d) read error!", static_cast<int>(message.size()));
    return;
  }
  if (std::memcmp(message.data(), "Bin", 3) != 0 || message[3] != BINRPC_RESPONSE) {
    write_syslog(LOG_WARNING, "rpc_handler() - only bin-response allowed!");
    return;
  }
  const uint32_t declared = load_u32(message.data() + 4);
  if (declared >= RPC_ANSWER_LIMIT) {
    write_syslog(LOG_WARNING, "rpc_handler() - len(%d) overflow!", static_cast<int>(declared));
    return;
  }
  const uint32_t body = static_cast<uint32_t>(std::min<size_t>(message.size() - RPC_HEADER_LEN, declared));
  if (body < declared)
    write_syslog(LOG_WARNING, "rpc_handler() - read(%d) < len(%d) [%d]", static_cast<int>(body),
                 static_cast<int>(declared), 0);
  const long loglevel = par_num(P_LOGLEVEL);
  if (loglevel >= 1)
    ddprintf("rpc_handler(%d,%d,'%s') len:%d answerlength:%d\n", fd, static_cast<int>(arg), tag,
             static_cast<int>(declared), static_cast<int>(body));
  if (loglevel >= 3) dump_buffer(message.data(), static_cast<int>(RPC_HEADER_LEN + body), BINRPC_RESPONSE);

  if (tag[0] == '5') {
    take_device_list(message, body, fd);
  } else if (tag[0] == '3' || tag[0] == '6') {
    delete_answered_device(tag);
  }
  clear_pending_states(arg);
}
