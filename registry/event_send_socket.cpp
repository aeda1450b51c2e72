// The BIN-RPC client: one message to a host and port, within the connect
// time-out; the answer, when one is wanted, is read later by the main loop
// through a tcp_handler slot.
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>

#include "core/config.h"
#include "core/daemon.h"
#include "core/log.h"
#include "core/net_probe.h"
#include "registry/binrpc.h"
#include "registry/device_upkeep.h"
#include "registry/events.h"
#include "registry/ccu_calls.h"
#include "registry/rpc_outgoing.h"

namespace {

void set_timeout(int sock, int option, const char* name, const char* host, int port) {
  timeval tv{SENDBINRPC_CONNECT_TIMEOUT, 0};
  if (setsockopt(sock, SOL_SOCKET, option, &tv, sizeof tv) != 0)
    write_syslog(LOG_ERR, "sendbinrpc(%s:%d) setsockopt(%s) %s", host, port, name, std::strerror(errno));
}

// The first bytes of the message as printable text.
std::string spawn_text(const unsigned char* message, uint32_t length) {
  std::string text;
  for (uint32_t i = 0; i < std::min<uint32_t>(length, 30); i++)
    text += message[i] >= 0x20 && message[i] <= 0x7E ? static_cast<char>(message[i]) : '.';
  return text;
}

long long steady_seconds() {
  using namespace std::chrono;
  return duration_cast<seconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

namespace {

// A call handed to the main loop's connections: its tcp_handler slot (none
// when the table was full) is filled once the connection is under way and
// freed by whichever of its ends comes first.
struct deferred_call {
  tcp_handler* slot = nullptr;
  bool ended = false;
  uint32_t arg = 0;
  std::string tag;
  long long started_ms = steady_ms();

  void end() {
    ended = true;
    if (!slot) return;
    slot->fd = -1;
    slot->data.reset();
    slot->owned = false;
    slot = nullptr;
  }
};

void sendbinrpc_deferred(const char* host, int port, const unsigned char* message, uint32_t length, bool answer,
                         const char* tag, int& rc) {
  tcp_handler* slot = nullptr;
  if (answer) {
    slot = find_free_tcphandler();
    if (!slot) write_syslog(LOG_WARNING, "sendbinrpc(%s:%d) no tcphandler!", host, port);
  }
  auto call = std::make_shared<deferred_call>();
  call->tag = tag ? tag : "";
  // The call that takes up a pending device update; given back when the
  // call cannot be made.
  if (slot && device_update_pending == 2) {
    call->arg = 1;
    device_update_pending = 1;
  }
  if (par_num(P_LOGLEVEL) >= 5 && answer) {
    ddprintf("sendbinrpc(%s:%d)\n", host, port);
    dump_data(message, static_cast<int>(std::min<uint32_t>(length, RPC_DUMP_LIMIT)));
  }
  outgoing_request req;
  req.host = host;
  req.port = port;
  req.message.assign(message, message + length);
  req.answer = slot ? outgoing_answer_mode::keep : outgoing_answer_mode::none;
  req.on_written = [call](const outgoing_end& end) {
    if (end.written) {
      if (!call->slot) call->ended = true;  // no answer is read: nothing more comes
      return;
    }
    call->end();
    if (call->arg == 1 && device_update_pending == 1) device_update_pending = 2;
    call_failed(call->tag.c_str());
  };
  req.on_answer = [call](std::vector<unsigned char>& bytes, bool) {
    const int fd = call->slot ? call->slot->fd : -1;
    call->end();
    if (bytes.empty())
      write_syslog(LOG_WARNING, "tcphandler fd(%d) '%s' no answer in %llds, closed", fd, call->tag.c_str(),
                   (steady_ms() - call->started_ms) / 1000);
    else
      take_call_answer(bytes, call->arg, call->tag.c_str(), fd);
  };
  const uint64_t id = start_outgoing(std::move(req));
  if (id == 0) {
    if (call->arg == 1) device_update_pending = 2;
    return;
  }
  rc = 0;  // handed to the network; a later failure undoes what it set up
  last_handle_index = -1;
  if (!slot || call->ended) return;
  slot->handler = rpc_handler;
  slot->arg = call->arg;
  slot->parked = time(nullptr);
  slot->owned = true;
  slot->data.reset();
  if (!call->tag.empty()) slot->data = call->tag;
  slot->fd = outgoing_fd(id);
  call->slot = slot;
  ddprintf("SPAWN RPC %s fd=%d\n", spawn_text(message, length).c_str(), slot->fd);
}

}  // namespace

void sendbinrpc(const char* host, int port, const unsigned char* message, uint32_t length, int* answer_length,
                tcp_handler_fn handler, const char* tag, int* result) {
  if (port == 0) return;
  int unused = 0;
  int& rc = result ? *result : unused;
  rc = 1;
  if (!host) host = "";
  if (tcp_io_deferred()) {
    sendbinrpc_deferred(host, port, message, length, handler && answer_length, tag, rc);
    return;
  }

  in_addr ip{};
  if (!resolve_host_ipv4(host, &ip) && !resolve_host_ipv4(host, &ip)) {
    write_syslog(LOG_ERR, "sendbinrpc(%s:%d) error resolving hostname!", host, port);
    return;
  }

  tcp_handler* slot = nullptr;
  if (handler && answer_length) {
    slot = find_free_tcphandler();
    if (slot) {
      slot->handler = handler;
      slot->arg = 0;
      slot->parked = 0;
      slot->data.reset();
      if (tag && *tag) slot->data = std::string(tag);
    } else {
      write_syslog(LOG_WARNING, "sendbinrpc(%s:%d) no tcphandler!", host, port);
    }
  }
  auto fail = [&](int sock) {
    if (sock >= 0) close(sock);
    if (slot) {
      slot->fd = -1;
      slot->data.reset();
    }
    last_handle_index = -1;
  };

  int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (sock < 0) {
    write_syslog(LOG_ERR, "sendbinrpc(%s:%d) socket() %s", host, port, std::strerror(errno));
    fail(-1);
    return;
  }
  int one = 1;
  if (setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0)
    write_syslog(LOG_ERR, "sendbinrpc(%s:%d) setsockopt(SO_REUSEADDR) %s", host, port, std::strerror(errno));
  set_timeout(sock, SO_RCVTIMEO, "SO_RCVTIMEO", host, port);
  // A receiver that accepts but does not read must not hold the loop either.
  set_timeout(sock, SO_SNDTIMEO, "SO_SNDTIMEO", host, port);

  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr = ip;
  const long long started = steady_seconds();
  int err = 0;
  if (connect_to(sock, &addr, sizeof addr, SENDBINRPC_CONNECT_TIMEOUT) != 0) err = errno;
  // A refused connect also ends the wait: its outcome is the socket's error.
  socklen_t err_len = sizeof err;
  if (err == 0 && getsockopt(sock, SOL_SOCKET, SO_ERROR, &err, &err_len) != 0) err = errno;
  if (err != 0) {
    write_syslog(LOG_ERR, "sendbinrpc(%s:%d) connect(%ds) %s", host, port,
                 static_cast<int>(steady_seconds() - started), std::strerror(err));
    fail(sock);
    return;
  }

  // Event deliveries (no answer wanted) were dumped by their sender, with
  // secret values masked.
  if (par_num(P_LOGLEVEL) >= 5 && answer_length) {
    ddprintf("sendbinrpc(%s:%d)\n", host, port);
    dump_data(message, static_cast<int>(std::min<uint32_t>(length, RPC_DUMP_LIMIT)));
  }
  const ssize_t n = send(sock, message, length, MSG_NOSIGNAL);
  if (n != static_cast<ssize_t>(length)) {
    write_syslog(LOG_ERR, "sendbinrpc(%s:%d) - write() %s", host, port, std::strerror(n < 0 ? errno : EIO));
    fail(sock);
    return;
  }
  rc = 0;

  if (!slot || !answer_length) {
    close(sock);
    return;
  }
  ddprintf("SPAWN RPC %s fd=%d\n", spawn_text(message, length).c_str(), sock);
  if (!watch_fd(sock)) {
    // The answer cannot be waited for; the message went out all the same.
    ddprintf("sendbinrpc(%s:%d) fd(%d) beyond select() limit, answer not read\n", host, port, sock);
    fail(sock);
    return;
  }
  slot->fd = sock;
  slot->parked = time(nullptr);
  if (device_update_pending == 2) {
    slot->arg = 1;
    device_update_pending = 1;
  }
}
