// Parked calls: a message whose reader waits for a peer's reply is kept with
// its connection and processed again when the reply is in or its time ran
// out.
#include "registry/rpc_parked.h"

#include <syslog.h>

#include <algorithm>
#include <list>
#include <new>
#include <string>
#include <vector>

#include "core/daemon.h"
#include "core/log.h"
#include "core/tcp_handlers.h"
#include "registry/binrpc.h"
#include "registry/rpc_server.h"

namespace {

struct parked_call {
  uint64_t id = 0;
  int fd = -1;
  uint8_t type = 0;
  std::vector<unsigned char> message;  // header and body
  std::string peer;
  std::vector<uint64_t> keys;          // replies still awaited
  long long deadline_ms = 0;
};

std::list<parked_call> parked;
uint64_t last_id = 0;

// The message being processed.
int processing_fd = -2;
bool resumed = false;
bool answered = false;
bool park_wanted = false;
std::vector<uint64_t> wanted_keys;
long long wanted_deadline = 0;

// Processes a parked message again on its connection, if that is still the
// one it came from.
void resume(parked_call& call) {
  rpc_connection* conn = find_rpc_connection(call.fd);
  if (!conn || conn->held != call.id) return;  // the connection went meanwhile
  conn->held = 0;
  const uint32_t length = static_cast<uint32_t>(call.message.size() - RPC_HEADER_LEN);
  resumed = true;
  process_bin_request(call.type, call.message.data(), length, call.peer.empty() ? nullptr : call.peer.c_str(),
                      call.fd);
  resumed = false;
  conn = find_rpc_connection(call.fd);
  if (!conn || conn->held || conn->out_sent < conn->out.size()) return;  // its answer is on the way
  watch_fd(call.fd);
  // A request read together with the parked one is served now: no further
  // bytes may come to wake the connection.
  if (conn->input_waiting) {
    const sockaddr_in peer = conn->peer;
    if (process_rpc_request(call.fd, peer) < 0)
      if (rpc_connection* c = find_rpc_connection(call.fd)) drop_rpc_connection(*c);
  }
}

}  // namespace

bool rpc_answer_may_wait() {
  if (resumed || answered || processing_fd < 0 || !tcp_io_deferred()) return false;
  if (parked.size() >= RPC_PARKED_LIMIT) return false;
  if (!cmp_mainrequest("getValue") && !cmp_mainrequest("getParamset")) return false;
  return find_rpc_connection(processing_fd) != nullptr;
}

bool rpc_answer_resumed() { return resumed; }

void rpc_wait_for(uint64_t key, int timeout_ms) {
  if (processing_fd < 0) return;
  park_wanted = true;
  if (std::find(wanted_keys.begin(), wanted_keys.end(), key) == wanted_keys.end()) wanted_keys.push_back(key);
  wanted_deadline = std::max(wanted_deadline, rpc_clock_ms() + timeout_ms);
}

void rpc_wake(uint64_t key) {
  for (parked_call& call : parked) call.keys.erase(std::remove(call.keys.begin(), call.keys.end(), key), call.keys.end());
}

void serve_parked_rpc(long long now_ms) {
  for (auto it = parked.begin(); it != parked.end();) {
    if (!it->keys.empty() && now_ms < it->deadline_ms) {
      ++it;
      continue;
    }
    parked_call call = std::move(*it);
    it = parked.erase(it);
    resume(call);
  }
}

size_t parked_rpc_count() { return parked.size(); }

void rpc_park_begin(int fd) {
  processing_fd = fd;
  answered = false;
  park_wanted = false;
  wanted_keys.clear();
  wanted_deadline = 0;
}

bool rpc_park_end(uint8_t type, const unsigned char* buffer, uint32_t length, const char* peer, int fd) {
  const bool wanted = park_wanted && fd == processing_fd;
  processing_fd = -2;
  park_wanted = false;
  if (!wanted) return false;
  rpc_connection* conn = find_rpc_connection(fd);
  if (!conn) return false;
  parked_call call;
  try {
    call.message.assign(buffer, buffer + RPC_HEADER_LEN + length);
    call.peer = peer ? peer : "";
  } catch (const std::bad_alloc&) {
    write_syslog(LOG_ERR, "RPC fd(%d) call not parked, no memory", fd);
    return false;
  }
  call.id = ++last_id;
  call.fd = fd;
  call.type = type;
  call.keys = std::move(wanted_keys);
  call.deadline_ms = wanted_deadline;
  wanted_keys.clear();
  conn->held = call.id;
  unwatch_fd(fd);
  parked.push_back(std::move(call));
  return true;
}

bool rpc_answer_dropped(int fd) {
  if (fd != processing_fd || fd < 0) return false;
  if (park_wanted) return true;
  answered = true;
  return false;
}
