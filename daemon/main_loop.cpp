// The loop: one pass waits for ready descriptors and serves each by its
// owner; the periodic work runs once per second of wall-clock time.
#include "daemon/main_loop.h"
#include "daemon/families.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/children.h"
#include "core/config.h"
#include "daemon/daemon.h"
#include "core/log.h"
#include "core/loop_later.h"
#include "core/loop_wait.h"
#include "core/serial_iface.h"
#include "core/tcp_handlers.h"
#include "registry/events.h"
#include "registry/rpc_outgoing.h"
#include "registry/rpc_parked.h"
#include "registry/rpc_server.h"
#include "webpages/webpages.h"

long trace_level() { return par_num(P_LOGLEVEL); }

static bool no_fds(const fd_set& set) {
  static const fd_set none = [] {
    fd_set empty;
    FD_ZERO(&empty);
    return empty;
  }();
  return std::memcmp(&set, &none, sizeof none) == 0;
}

void main_loop() {
  loop_state st;
  // From here on the loop writes the answers and calls as the sockets take
  // them; nothing waits on a peer.
  defer_tcp_io();
  for (;;) loop_pass(st);
}

void loop_pass(loop_state& st) {
  if (signals_pending()) handle_pending_signals();
  if (sw_restart) {
    qovd_restart(sw_restart, 0);
    // Only a restart returns, when the new image could not be started; every
    // descriptor is closed by now, so the daemon ends.
    write_syslog(LOG_ERR, "restart failed, stopping");
    qovd_restart(2, 1);
  }
  if (check_child_status_flag) check_child_status();
  time_t now = time(nullptr);
  if (now != st.last_second) {
    per_second_work(st, now);
    loop_wait_check();
  }

  fd_set ready, writable;
  // Mostly no answer or call waits for its socket: then the write set is
  // not walked.
  const bool writes = !no_fds(active_wfd_set);
  long wait_ms = eventbuffer_len ? 1 : 200;
  if (read_ahead_waiting()) wait_ms = 0;
  const long step_ms = later_steps_waiting() ? ms_until_next_step(steady_ms()) : -1;
  if (step_ms >= 0 && step_ms < wait_ms) wait_ms = step_ms;
  const int limit = watched_fd_limit();
  int n = loop_wait(ready, writable, wait_ms);
  if (n < 0) {
    int err = errno;
    if (err == EINTR) return;
    st.select_errors++;
    write_syslog(LOG_ERR, "select error(%d) [%d] %s", err, st.select_errors, std::strerror(err));
    loop_wait_reset();
    if (err == ENOMEM || st.select_errors > 5) qovd_restart(2, 1);
    return;
  }
  st.select_errors = 0;
  // Messages that did not arrive in time, answers not taken, lingering
  // closes and outgoing calls whose time is up end now, whether or not
  // anything else is ready. One clock reading serves all of them.
  const long long now_ms = steady_ms();
  expire_rpc_reads_at(now_ms);
  expire_tcp_io(now_ms);
  expire_page_connections();
  // Frames that wait in a port's ring past their time are given up and what
  // follows them decoded, also when the port brings no new byte.
  expire_waiting_frames(now_ms);
  port_startup_pass();
  run_due_steps(now_ms);
  serve_parked_rpc(now_ms);
  if (n == 0) {
    if (eventbuffer_len) replay_event_buffer();
    serve_read_ahead(nullptr);
    return;
  }
  if (trace_level() > 4) ddprintf("selectanswer(%d)\n", n);
  if (writes) serve_writable(writable, limit);
  serve_descriptors(ready, n);
  serve_read_ahead(&ready);
  // Calls whose reply came in this pass are answered in it.
  if (parked_rpc_count() > 0) serve_parked_rpc(steady_ms());
}

void expire_tcp_io(long long now_ms) {
  expire_rpc_writes(now_ms);
  expire_lingering(now_ms);
  expire_outgoing(now_ms);
}

static void serve_rpc_connection(rpc_connection& conn);

void serve_writable(const fd_set& writable, int limit) {
  for (int fd = 0; fd < limit && fd < FD_SETSIZE; fd++) {
    if (!FD_ISSET(fd, &writable)) continue;
    if (serve_outgoing(fd, false, true)) {
      // a call or event delivery went on
    } else if (rpc_connection* conn = find_rpc_connection(fd)) {
      if (!flush_rpc_answers(*conn))
        drop_rpc_connection(*conn);
      else if (conn->out_sent >= conn->out.size() && conn->input_waiting)
        serve_rpc_connection(*conn);  // its next request was read already
    } else {
      unwatch_fd_write(fd);  // nobody writes to it any more
    }
  }
}

static serial_interface* interface_of(int fd) {
  for (serial_interface* p = usbroot; p; p = p->next)
    if (p->fd == fd) return p;
  return nullptr;
}

static rpc_connection* rpc_connection_of(int fd) {
  for (auto& c : rpc_fds)
    if (c.fd == fd) return &c;
  return nullptr;
}

static tcp_handler* tcp_handler_of(int fd) {
  for (int i = 0; i <= max_handle_index && i < static_cast<int>(tcphd.size()); i++) {
    tcp_handler& slot = tcphd[static_cast<size_t>(i)];
    if (slot.fd == fd && !slot.owned) return &slot;
  }
  return nullptr;
}

// Messages (and their bytes) one connection may have served in a row
// before the others get their turn again.
constexpr int MESSAGES_IN_A_ROW = 16;
constexpr long BYTES_IN_A_ROW = 65536;
// A client on the same processor as the daemon (a single-core controller)
// has mostly sent its next request by the time the answer is written: the
// connection is then read on at once, without a wait in between. Where
// such a read finds nothing, the connection's next messages come through
// the wait again, this many before the next try.
constexpr uint8_t READ_ON_PAUSE = 8;

static void serve_rpc_connection(rpc_connection& conn) {
  int fd = conn.fd;
  if (trace_level() > 1) ddprintf("RPC start incoming request(%d)\n", fd);
  touch_rpc_connection(conn, time(nullptr));
  sockaddr_in peer = conn.peer;
  bool open = true;
  // A client that sent its next request already is served on: without a
  // wait per message. The entry is looked up again each time: a request
  // may change the list.
  long bytes = 0;
  bool reading_on = false;
  for (int served = 0; open && served < MESSAGES_IN_A_ROW && bytes < BYTES_IN_A_ROW; served++) {
    rpc_connection* c = rpc_connection_of(fd);
    if (!c) break;
    const uint32_t before = c->messages;
    const int rc = process_rpc_request(fd, peer);
    c = rpc_connection_of(fd);
    if (rc < 0) {
      if (c) drop_rpc_connection(*c);
      open = false;
      break;
    }
    if (!c) break;
    if (c->messages == before) {
      // Not whole yet; a read on that found nothing pauses the reading on.
      if (reading_on && !c->mid_message) c->read_on_pause = READ_ON_PAUSE;
      break;
    }
    if (c->out_sent < c->out.size() || c->held) break;  // its answer waits for the socket or a reply
    bytes += rc + 8;
    if (c->input_waiting) {
      reading_on = false;  // the next request was read with this one
    } else if (c->read_on_pause > 0) {
      c->read_on_pause--;
      break;
    } else {
      reading_on = true;
    }
  }
  if (trace_level() > 1) ddprintf("RPC end incoming request(%d) conn(%s)\n", fd, open ? "open" : "closed");
}

// A connection whose next requests were read with its last message, but
// which gave way to the others after its row: no byte may come to wake it,
// so the loop does not wait while one is there.
static bool has_read_ahead(const rpc_connection& c) {
  return c.fd >= 0 && c.input_waiting && !c.held && c.out_sent >= c.out.size();
}

bool read_ahead_waiting() {
  for (const auto& c : rpc_fds)
    if (has_read_ahead(c)) return true;
  return false;
}

// Serves such connections their next row; those served from the wait in
// this pass (in `served`) wait for the next one.
void serve_read_ahead(const fd_set* served) {
  int fds[FD_SETSIZE];
  int count = 0;
  for (const auto& c : rpc_fds)
    if (has_read_ahead(c) && count < FD_SETSIZE && !(served && c.fd < FD_SETSIZE && FD_ISSET(c.fd, served)))
      fds[count++] = c.fd;
  // Looked up again for each: a request may change the list.
  for (int i = 0; i < count; i++)
    if (rpc_connection* conn = rpc_connection_of(fds[i]); conn && has_read_ahead(*conn)) serve_rpc_connection(*conn);
}

static void serve_tcp_handler(tcp_handler& slot) {
  int fd = slot.fd;
  ddprintf("SPAWN finish fd=%d\n", fd);
  if (slot.handler) slot.handler(fd, slot.arg, slot.data ? slot.data->c_str() : nullptr);
  unwatch_fd(fd);
  close(fd);
  slot.fd = -1;
  slot.data.reset();
}

void serve_descriptors(const fd_set& ready, int count) {
  for (int fd = 0; fd < FD_SETSIZE && count > 0; fd++) {
    if (!FD_ISSET(fd, &ready)) continue;
    count--;
    if (serial_interface* iface = interface_of(fd)) {
      interface_receive_step(iface);
    } else if (serve_outgoing(fd, true, false)) {
      // the answer to a call or an event delivery
    } else if (fd == rpcfd) {
      accept_rpc_connection();
    } else if (rpc_connection* conn = rpc_connection_of(fd)) {
      serve_rpc_connection(*conn);
    } else if (tcp_handler* slot = tcp_handler_of(fd)) {
      serve_tcp_handler(*slot);
    } else if (fd == httpfd) {
      accept_http_connection();
    } else if (serve_page_descriptor(fd)) {
      // a page connection or its controller query
    } else if (fd == pingfd) {
      receive_icmp_message();
    } else if (!serve_lingering(fd)) {
      // Nobody owns it: watching it further would only spin the loop.
      ddprintf("select: fd(%d) without owner dropped from the set\n", fd);
      unwatch_fd(fd);
    }
  }
}

void accept_rpc_connection() {
  sockaddr_in peer{};
  socklen_t len = sizeof peer;
  int fd = accept(rpcfd, reinterpret_cast<sockaddr*>(&peer), &len);
  if (fd < 0) {
    write_syslog(LOG_ERR, "accept(RPC) %s", std::strerror(errno));
    return;
  }
  std::string addr = dotted_address(peer);
  int port = ntohs(peer.sin_port);
  if (!rpc_peer_admitted(addr.c_str())) {
    close(fd);
    write_syslog(LOG_WARNING, "%s denied RPC connection from %s:%d", "ACCESS-RPC", addr.c_str(), port);
    return;
  }
  if (trace_level() > 0)
    ddprintf("RPC incoming connection(%d) from %s:%d fd(%d)\n", rpcfd, addr.c_str(), port, fd);
  keep_rpc_connection(fd, peer, time(nullptr));
}

void accept_http_connection() {
  if (trace_level() > 5) ddprintf("HTTP request start(%d)\n", httpfd);
  socklen_t len = sizeof httpcli_addr;
  int fd = accept4(httpfd, reinterpret_cast<sockaddr*>(&httpcli_addr), &len, SOCK_CLOEXEC);
  if (fd < 0) {
    write_syslog(LOG_ERR, "accept(HTTP) %s", std::strerror(errno));
  } else if (fd >= FD_SETSIZE) {
    write_syslog(LOG_WARNING, "HTTP connection fd(%d) beyond select() limit, closed", fd);
    close(fd);
  } else {
    process_http_request(fd, httpcli_addr);
  }
  if (trace_level() > 5) ddprintf("HTTP request end(%d)\n", httpfd);
}

static uint16_t be16(const unsigned char* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

std::optional<icmp_message> parse_icmp_message(const unsigned char* bytes, size_t length, in_addr sender) {
  if (!bytes || length < 1) return std::nullopt;
  size_t ihl = static_cast<size_t>(bytes[0] & 0x0F) * 4;
  if (length < ihl + 8) return std::nullopt;
  icmp_message msg;
  msg.type = bytes[ihl];
  msg.code = bytes[ihl + 1];
  if (msg.type == 3) {
    // Destination unreachable quotes the IP header and the ICMP header of the
    // echo request it answers; both headers are taken to be of the same length.
    size_t quoted = 8 + 2 * ihl;
    if (length < quoted + 8 || length < ihl + 28) return std::nullopt;
    std::memcpy(&msg.address, bytes + ihl + 24, sizeof msg.address);
    msg.identifier = be16(bytes + quoted + 4);
    msg.sequence = be16(bytes + quoted + 6);
  } else {
    msg.address = sender;
    msg.identifier = be16(bytes + ihl + 4);
    msg.sequence = be16(bytes + ihl + 6);
  }
  return msg;
}

void receive_icmp_message() {
  unsigned char buf[64];
  sockaddr_in from{};
  socklen_t len = sizeof from;
  ssize_t n = recvfrom(pingfd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
  if (n < 1) return;
  auto msg = parse_icmp_message(buf, static_cast<size_t>(n), from.sin_addr);
  if (!msg) {
    ddprintf("ICMP message of %d bytes too short, dropped\n", static_cast<int>(n));
    return;
  }
  if (trace_level() > 0) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &msg->address, text, sizeof text);
    ddprintf("ICMP type(%d) code(%d) from [%s] id[%d] seq[%d]\n", msg->type, msg->code, text, msg->identifier,
             msg->sequence);
  }
  if (family_icmp_receiver)
    family_icmp_receiver(&msg->address, msg->identifier, msg->sequence, msg->type, msg->code);
}

void replay_event_buffer() {
  if (eventbuffer.empty()) {
    eventbuffer_len = 0;
    return;
  }
  std::vector<unsigned char> request = std::move(eventbuffer.back());
  eventbuffer.pop_back();
  int before = eventbuffer_len;
  eventbuffer_len = static_cast<int>(eventbuffer.size());
  if (request.size() < 8) {
    write_syslog(LOG_ERR, "eventhandler buffer(%d) size(%d) invalid, dropped", before, static_cast<int>(request.size()));
    return;
  }
  uint32_t length = (uint32_t{request[4]} << 24) | (uint32_t{request[5]} << 16) | (uint32_t{request[6]} << 8) |
                    uint32_t{request[7]};
  if (length > request.size() - 8) {
    write_syslog(LOG_ERR, "eventhandler buffer(%d) len(%u) size(%d) invalid, dropped", before, length,
                 static_cast<int>(request.size()));
    return;
  }
  if (trace_level() > 5) ddprintf("eventhandler start buffer(%d) len(%u)\n", before, length);
  process_bin_request(20, request.data(), length, nullptr, -1);
  if (trace_level() > 5) ddprintf("eventhandler end buffer(%d)\n", eventbuffer_len);
}
