// Script calls made from the main loop: the script is posted to the
// controller's script engine ("/tclrega.exe") on one of the loop's outgoing
// connections, written when the socket takes it, and the engine's reply
// handed to the caller's step when the engine has closed (or gone silent).
// A silent engine costs the call its own time-out and holds nothing else.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// The engine's raw reply (head, empty line, output, variable listing); none
// when no connection could be made (port 0, an unknown host, a connect
// refused or timed out). A reply cut by silence or by the time-out is what
// came before it, as for sendscript.
using script_reply_step = std::function<void(std::optional<std::string> reply)>;

// How long the engine may stay silent (also the limit of the connect and
// of the write; a silence that long ends the reply with what came), and how
// many such times the whole reply may take.
struct script_call_limits {
  int silence_ms;
  int tries;
};
// The script queries' limits (script_query_io_timeout_ms and
// script_query_max_timeouts, read when the call starts).
script_call_limits script_query_limits();

// At most this many calls are open at once; later calls wait their turn in
// the order they were made, up to SCRIPT_CALLS_WAITING of them (a call
// beyond is dropped, logged, and its step gets none).
inline constexpr size_t SCRIPT_CALLS_OPEN = 32;
inline constexpr size_t SCRIPT_CALLS_WAITING = 256;
// The most of a reply that is kept.
inline constexpr size_t SCRIPT_REPLY_LIMIT = size_t(8) << 20;

// Posts the script (host none: "127.0.0.1"). `then` runs exactly once,
// from the main loop's turn, or before this returns when the call fails at
// once. A silent engine is logged "sendscript() - read() ...". Where no loop
// serves the connections (tcp_io_deferred false: a forked child, a test
// without a loop) the call is made at once with sendscript and `then` runs
// before this returns.
void post_script_call(const char* host, uint16_t port, const std::string& script, script_reply_step then,
                      script_call_limits limits);
void post_script_call(const char* host, uint16_t port, const std::string& script, script_reply_step then);

// Calls open and waiting.
size_t script_calls_open();
size_t script_calls_waiting();
// Drops the waiting calls and forgets the open ones without running their
// steps (the stop; the connections themselves end with close_outgoing).
void drop_script_calls();
