// TCP: the HTTP and RPC listeners, the list of accepted RPC connections and
// the table of handlers that wait for the answers to the daemon's own calls.
#pragma once
#include <netinet/in.h>
#include <sys/select.h>

#include <cstdint>
#include <ctime>
#include <deque>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Called by the loop once, when the slot's descriptor became readable; the
// loop then closes the descriptor and frees the slot's data.
using tcp_handler_fn = void (*)(int fd, uint32_t arg, const char* data);

struct tcp_handler {
  tcp_handler_fn handler = nullptr;
  int fd = -2;                      // -2 never used, -1 free, 0 or more in use
  uint32_t arg = 0;
  std::optional<std::string> data;  // such as a copy of the call's tag text
  time_t parked = 0;                // when the call was parked (0: not yet seen by the sweep)
  // Served by its owner (a call whose connection the registry serves by
  // itself): the loop neither calls its handler nor expires it; the owner
  // frees the slot.
  bool owned = false;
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
  uint32_t messages = 0;                   // messages read whole on it
  bool mid_message = false;                // bytes of a message arrived, not all of it yet
  bool input_waiting = false;              // the next message's bytes were read with the last one
  uint8_t read_on_pause = 0;               // messages served through the wait before reading on again
  // Answers not yet taken by the socket; while any wait, the connection is
  // watched for writing and no further request is read from it.
  std::vector<unsigned char> out;
  size_t out_sent = 0;
  long long out_progress_ms = 0;  // when the socket last took bytes (or the first were queued)
  bool linger = false;            // refused: read off what is left before the close
  // A parked call's id while its answer waits for a peer of the daemon (a
  // gateway's reply); the connection is not read meanwhile. 0: none.
  uint64_t held = 0;
};

// Accepted RPC connections in order of creation.
extern std::list<rpc_connection> rpc_fds;
// RPC connections kept before idle ones give way to new ones: beyond it a
// new connection makes an idle one give way, one that never sent a whole
// message or that has been idle for RPC_IDLE_YIELD_SECONDS (of these the one
// that did least: fewest messages, then least recently active). A client
// that keeps calling, a message half read or an answer queued never gives
// way; when nothing may, the new connection is kept all the same, up to
// RPC_CONNECTION_CEILING, beyond which it is refused. Half-read messages and
// queued answers are bounded by their own time limits.
inline constexpr int RPC_CONNECTION_LIMIT = 32;
inline constexpr int RPC_IDLE_YIELD_SECONDS = 10;
inline constexpr int RPC_CONNECTION_CEILING = 600;
// Listen backlog of the RPC port.
inline constexpr int RPC_LISTEN_BACKLOG = 128;

// ---- I/O served by the main loop -------------------------------------------
// The descriptors the main loop waits on for writing (beside active_fd_set
// for reading).
extern fd_set active_wfd_set;
bool watch_fd_write(int fd);
void unwatch_fd_write(int fd);
// From now on this process's main loop serves the queued writes of TCP
// connections, the outgoing calls and the lingering closes; until then (and
// always in forked children) they are done at once, waiting as the write
// needs. Off again with false (tests).
void defer_tcp_io(bool on = true);
bool tcp_io_deferred();
// Steady-clock milliseconds, the time base of the I/O deadlines.
long long steady_ms();

// Time an answer may wait without the socket taking any of it; then the
// connection is closed and its unread input dropped.
inline constexpr int RPC_WRITE_TIMEOUT_MS = 7000;
// The connection record of an accepted RPC socket, or none.
rpc_connection* find_rpc_connection(int fd);
// Queues a complete answer on the RPC connection of fd and writes what the
// socket takes at once. False when nothing was queued (no connection
// record, or writes are not deferred): the caller writes it itself.
bool queue_rpc_answer(int fd, std::vector<unsigned char>&& bytes);
bool queue_rpc_answer(int fd, const unsigned char* bytes, size_t length);
// Writes what the socket takes of the queued answers; false when the
// connection is to be closed (the peer is gone).
bool flush_rpc_answers(rpc_connection& conn);
// Closes the connections whose answers did not move within RPC_WRITE_TIMEOUT_MS.
void expire_rpc_writes(long long now_ms);

// Closes a socket politely: the sending side is shut down at once, what the
// peer still sends is read off and dropped until it closes or `ms` have
// passed (served by the main loop), so that it gets all that was written
// to it. Without deferred I/O it is closed at once.
inline constexpr int LINGER_CLOSE_MS = 1000;
void linger_close(int fd, int ms = LINGER_CLOSE_MS);
// A readable lingering socket: read off (closed at its end); false when fd
// is none.
bool serve_lingering(int fd);
// Closes the lingering sockets whose time is up.
void expire_lingering(long long now_ms);
// Lingering sockets (for the status page and tests).
size_t lingering_count();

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
// Opens the RPC listener on RPCPORT; when it cannot, the failure is logged and
// the daemon runs on while retry_rpc_listen_socket tries again.
void init_rpc_listen_socket();
// While the RPC listener could not be opened, tries again every 10 s (never
// waits); the loop calls it once a second.
void retry_rpc_listen_socket(time_t now);

// Whether ACCESS-RPC admits a peer (dotted IPv4 text). "127.0.0.1" always;
// with an empty list only loopback peers (127.x.x.x).
bool rpc_peer_admitted(const char* dotted);
// Keeps an accepted RPC connection: watched, stored in the first free entry
// (or a new one) with its peer and the time. A descriptor the select set
// cannot hold is closed, and so is one beyond RPC_CONNECTION_CEILING; at
// RPC_CONNECTION_LIMIT an idle connection gives way first (see above).
// False when the descriptor was closed instead.
bool keep_rpc_connection(int fd, const sockaddr_in& peer, time_t now);
// Closes one RPC connection entry (unwatched, closed, marked free, its
// partial message and queued answers dropped); a refused one lingers.
void drop_rpc_connection(rpc_connection& conn);
// Records activity on a connection: `last` = now and the next activity order,
// which tells apart connections active within the same second.
void touch_rpc_connection(rpc_connection& conn, time_t now);
// Number of RPC connections in use.
int rpc_connections_in_use();

// Dotted text of an IPv4 socket address.
std::string dotted_address(const sockaddr_in& addr);
