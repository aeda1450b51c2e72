// The TCP handler table and the list of accepted RPC connections.
#include "core/tcp_handlers.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/config.h"
#include "core/daemon.h"
#include "core/log.h"
#include "core/strutil.h"

std::deque<tcp_handler> tcphd;
int max_handle_index = -1;
int last_handle_index = -1;

// drop_rpc_connection marks an entry free and leaves it in the list, so entries can be dropped
// while looping over it, and pointers to them stay valid when it grows.
std::list<rpc_connection> rpc_fds;

int httpfd = -1;
int rpcfd = -1;
sockaddr_in httpserv_addr{};
sockaddr_in rpcserv_addr{};
sockaddr_in httpcli_addr{};

std::string dotted_address(const sockaddr_in& addr) {
  char text[INET_ADDRSTRLEN] = {};
  if (!inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text)) return std::string();
  return text;
}

// The slot is not reserved: until the caller stores a descriptor in it, the next call returns the
// same one. With 5 slots all in use, the table grows to 10, index 5 is returned and
// max_handle_index becomes 9.
tcp_handler* find_free_tcphandler() {
  last_handle_index = -1;
  for (size_t i = 0; i < tcphd.size(); i++) {
    if (tcphd[i].fd < 0) {
      last_handle_index = static_cast<int>(i);
      return &tcphd[i];
    }
  }
  int entries = static_cast<int>(tcphd.size());
  if (entries >= TCPHANDLER_LIMIT) {
    ddprintf("find_free_tcphandler(%d) limit(%d) reached!\n", entries, TCPHANDLER_LIMIT);
    return nullptr;
  }
  try {
    tcphd.resize(static_cast<size_t>(entries + TCPHANDLER_STEP));
  } catch (const std::bad_alloc&) {
    // Back to the old size, so that a failed growth leaves the table as it was; last_handle_index
    // stays -1.
    tcphd.resize(static_cast<size_t>(entries));
    return nullptr;
  }
  max_handle_index = static_cast<int>(tcphd.size()) - 1;
  last_handle_index = entries;
  return &tcphd[static_cast<size_t>(entries)];
}

int rpc_connections_in_use() {
  int n = 0;
  for (const auto& c : rpc_fds)
    if (c.fd >= 0) n++;
  return n;
}

// May be called on an entry that is already free: its state is cleared again and nothing is
// closed.
void drop_rpc_connection(rpc_connection& conn) {
  conn.reading.reset();
  // Swapping with an empty vector gives the memory back, whereas clear() would keep it for as long
  // as the entry exists.
  std::vector<unsigned char>().swap(conn.out);
  conn.out_sent = 0;
  conn.messages = 0;
  conn.mid_message = false;
  conn.input_waiting = false;
  conn.read_on_pause = 0;
  conn.held = 0;
  // Copied before the reset because the choice of how to close comes further down, and the entry
  // must not pass the flag on to its next connection.
  const bool linger = conn.linger;
  conn.linger = false;
  if (conn.fd < 0) return;
  // Unwatched before the close, since the system may hand the same number to a new descriptor
  // right after it.
  unwatch_fd(conn.fd);
  unwatch_fd_write(conn.fd);
  if (linger)
    linger_close(conn.fd);
  else
    close(conn.fd);
  conn.fd = -1;
}

void touch_rpc_connection(rpc_connection& conn, time_t now) {
  // Shared by all connections and only counting up, so no two activities get the same order, even
  // within one second.
  static uint64_t activity = 0;
  conn.last = now;
  conn.order = ++activity;
}

void close_idle_handlers_at(int seconds, time_t now) {
  for (auto& c : rpc_fds) {
    if (c.fd < 0) continue;
    long idle = static_cast<long>(now - c.last);
    // Strictly longer: with 60 given, a connection idle for 60 s stays and one idle for 61 s is
    // closed. Only the idle time counts here, not busy().
    if (idle <= seconds) continue;
    write_syslog(LOG_NOTICE, "closing fd(%d) (%s:%d) idle(%lds)", c.fd, dotted_address(c.peer).c_str(),
                 ntohs(c.peer.sin_port), idle);
    drop_rpc_connection(c);
  }
}

void close_idle_handlers(int seconds) { close_idle_handlers_at(seconds, time(nullptr)); }

bool rpc_peer_admitted(const char* dotted) {
  if (!dotted || !*dotted) return false;
  if (std::strcmp(dotted, "127.0.0.1") == 0) return true;
  if (rpcaccess_list.empty()) return std::strncmp(dotted, "127.", 4) == 0;
  for (const auto& entry : rpcaccess_list) {
    if (entry.empty()) continue;
    if (entry.back() == '.') {
      if (std::strncmp(dotted, entry.c_str(), entry.size()) == 0) return true;
    } else if (entry == dotted) {
      return true;
    }
  }
  return false;
}

// Busy: a message half read, an answer queued or a call parked. A busy connection never
// gives way; its time limits end it.
static bool busy(const rpc_connection& c) {
  return c.mid_message || c.input_waiting || c.out_sent < c.out.size() || c.held;
}

// The idle connection that gives way to a new one: one that never sent a
// whole message, or one idle for RPC_IDLE_YIELD_SECONDS or more; of these
// the one that did least (fewest messages), then the one active least
// recently (within the same second the activity order tells them apart, so
// a burst of new connections pushes out each other and not a client that
// keeps calling). None when no connection may give way.
static rpc_connection* yielding_connection(time_t now) {
  rpc_connection* pick = nullptr;
  for (auto& c : rpc_fds) {
    if (c.fd < 0 || busy(c)) continue;
    // A connection that has sent a whole message is spared while idle for 9 s and may be picked
    // from 10 s on; one without any message may be picked at any age.
    if (c.messages > 0 && now - c.last < RPC_IDLE_YIELD_SECONDS) continue;
    // Message count decides before idle time: a connection with 0 messages idle for 1 s is picked
    // ahead of one with 3 messages idle for 60 s.
    if (!pick || c.messages < pick->messages ||
        (c.messages == pick->messages &&
         (c.last < pick->last || (c.last == pick->last && c.order < pick->order))))
      pick = &c;
  }
  return pick;
}

// Takes over the descriptor: it is either stored in an entry or closed here, so after false the
// caller must not use it.
bool keep_rpc_connection(int fd, const sockaddr_in& peer, time_t now) {
  if (fd < 0) return false;
  // An fd_set has room for descriptors below FD_SETSIZE only; setting a higher one would write
  // outside it.
  if (fd >= FD_SETSIZE) {
    write_syslog(LOG_WARNING, "RPC connection from %s:%d fd(%d) beyond select() limit, closed",
                 dotted_address(peer).c_str(), ntohs(peer.sin_port), fd);
    close(fd);
    return false;
  }
  const int in_use = rpc_connections_in_use();
  if (in_use >= RPC_CONNECTION_CEILING) {
    // Remembers the second of the last refusal, so a flood of connections logs one line a second
    // rather than one each.
    static time_t told = 0;
    if (now != told)
      write_syslog(LOG_WARNING, "RPC connections ceiling(%d) reached, connection from %s:%d refused",
                   RPC_CONNECTION_CEILING, dotted_address(peer).c_str(), ntohs(peer.sin_port));
    told = now;
    close(fd);
    return false;
  }
  if (in_use >= RPC_CONNECTION_LIMIT) {
    // When no connection may give way, the new one is added on top of the limit.
    if (rpc_connection* idle = yielding_connection(now)) {
      write_syslog(LOG_WARNING, "RPC connections limit(%d) reached, closing fd(%d) (%s:%d) idle(%lds)",
                   RPC_CONNECTION_LIMIT, idle->fd, dotted_address(idle->peer).c_str(), ntohs(idle->peer.sin_port),
                   static_cast<long>(now - idle->last));
      drop_rpc_connection(*idle);
    }
  }
  watch_fd(fd);
  rpc_connection* slot = nullptr;
  for (auto& c : rpc_fds) {
    // An entry just dropped above has fd -1 and can be taken again here.
    if (c.fd == -1) {
      slot = &c;
      break;
    }
  }
  if (!slot) slot = &rpc_fds.emplace_back();
  slot->fd = fd;
  slot->peer = peer;
  // The entry may have served another connection, so its reading state starts afresh. The answer
  // buffer needs no reset: drop_rpc_connection has emptied it, and a new entry starts empty.
  slot->reading.reset();
  slot->messages = 0;
  slot->mid_message = false;
  slot->input_waiting = false;
  slot->read_on_pause = 0;
  slot->linger = false;
  slot->held = 0;
  // Without this a reused entry would keep its old time and look idle from the start.
  touch_rpc_connection(*slot, now);
  return true;
}


void list_tcphandler_table(int sock) {
  int used = 0;
  // Counts the slots used at least once, including those free again (-1); the list below shows
  // only those in use.
  for (const auto& h : tcphd)
    if (h.fd >= -1) used++;
  send_st(0, sock, "  aktive TCPHANDLER max(%d:%d):\n", used, static_cast<int>(tcphd.size()));
  for (size_t i = 0; i < tcphd.size(); i++) {
    if (tcphd[i].fd < 0) continue;
    send_st(0, sock, "\t%2d. fd(%d) handler(%p)\n", static_cast<int>(i) + 1, tcphd[i].fd,
                     reinterpret_cast<void*>(tcphd[i].handler));
  }
  send_st(0, sock, "  aktive RPC FDs max(%d:%d)\n", rpc_connections_in_use(),
                   static_cast<int>(rpc_fds.size()));
  time_t now = time(nullptr);
  int pos = 0;
  for (const auto& c : rpc_fds) {
    // Counted before free entries are skipped, so the number shown is the entry's place in the
    // list and may have gaps.
    pos++;
    if (c.fd < 0) continue;
    send_st(0, sock, "\t%2d. fd(%d) (%s:%d) idle(%lds)\n", pos, c.fd, dotted_address(c.peer).c_str(),
                     ntohs(c.peer.sin_port), static_cast<long>(now - c.last));
  }
}
