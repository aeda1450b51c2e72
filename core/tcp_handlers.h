// TCP: the HTTP and RPC listeners, the list of accepted RPC connections and
// the table of handlers that wait for the answers to the daemon's own calls.
#pragma once
#include <netinet/in.h>

#include <cstdint>
#include <ctime>
#include <deque>
#include <list>
#include <memory>
#include <optional>
#include <string>

// Called by the loop once, when the slot's descriptor became readable; the
// loop then closes the descriptor and frees the slot's data.
using tcp_handler_fn = void (*)(int fd, uint32_t arg, const char* data);

struct tcp_handler {
  tcp_handler_fn handler = nullptr;
  int fd = -2;                      // -2 never used, -1 free, 0 or more in use
  uint32_t arg = 0;
  std::optional<std::string> data;  // such as a copy of the call's tag text
  time_t parked = 0;                // when the call was parked (0: not yet seen by the sweep)
};

// The handler table; grows by TCPHANDLER_STEP entries up to TCPHANDLER_LIMIT.
// A deque keeps slots in place when the table grows.
inline constexpr int TCPHANDLER_STEP = 5;
inline constexpr int TCPHANDLER_LIMIT = 50;
extern std::deque<tcp_handler> tcphd;
extern int max_handle_index;   // highest valid index, -1 while empty
extern int last_handle_index;  // index last returned, -1 when none

// The message being read on a connection; kept by the RPC server, which
// reads each message a piece at a time as its bytes arrive.
struct rpc_read_state;
// Seconds a parked call may wait for its answer.
inline constexpr int TCPHANDLER_TIMEOUT = 30;
// Closes the parked calls whose answer did not come within
// TCPHANDLER_TIMEOUT seconds (unwatched, closed, slot freed, its handler not
// called); a slot without a parking time gets now. Called once a second.
void expire_tcp_handlers(time_t now);

struct rpc_connection {
  int fd = -1;  // -1 = free for reuse
  sockaddr_in peer{};
  time_t last = 0;
  uint64_t order = 0;                      // activity order: higher = more recent
  std::shared_ptr<rpc_read_state> reading;  // message in progress, none between messages
};

// Accepted RPC connections in order of creation.
extern std::list<rpc_connection> rpc_fds;
// Open RPC connections kept at most; the most idle one gives way to a new one.
inline constexpr int RPC_CONNECTION_LIMIT = 32;

extern int httpfd;
extern int rpcfd;
extern sockaddr_in httpserv_addr;
extern sockaddr_in rpcserv_addr;
extern sockaddr_in httpcli_addr;

// A free slot (fd below 0), or none at the limit or when the table cannot grow.
tcp_handler* find_free_tcphandler();
// The handler table and the connection list as status page text.
void list_tcphandler_table(int sock);
// Closes the RPC connections idle for longer than the given seconds.
void close_idle_handlers(int seconds);
// Same, measured against the given time.
void close_idle_handlers_at(int seconds, time_t now);

// Opens the HTTP listener on LISTENPORT; false (logged, nothing watched) when
// it cannot, and the daemon's start-up decides to stop.
bool init_httpd_listen_socket();
// Opens the RPC listener on RPCPORT; on failure only logs.
void init_rpc_listen_socket();

// Whether ACCESS-RPC admits a peer (dotted IPv4 text). "127.0.0.1" always;
// with an empty list only loopback peers (127.x.x.x).
bool rpc_peer_admitted(const char* dotted);
// Keeps an accepted RPC connection: watched, stored in the first free entry
// (or a new one) with its peer and the time. A descriptor the select set
// cannot hold is closed; at RPC_CONNECTION_LIMIT the most idle connection is
// closed first. False when the descriptor was closed instead.
bool keep_rpc_connection(int fd, const sockaddr_in& peer, time_t now);
// Closes one RPC connection entry (unwatched, closed, marked free, its
// partial message dropped).
void drop_rpc_connection(rpc_connection& conn);
// Records activity on a connection: `last` = now and the next activity order,
// which tells apart connections active within the same second.
void touch_rpc_connection(rpc_connection& conn, time_t now);
// Number of RPC connections in use.
int rpc_connections_in_use();

// Dotted text of an IPv4 socket address.
std::string dotted_address(const sockaddr_in& addr);
