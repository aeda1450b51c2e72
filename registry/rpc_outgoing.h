// The daemon's outgoing BIN-RPC connections while the main loop serves
// them: a request to a peer (an event multicall to a receiver, a call to the
// controller) is queued on a connection of its own, connected and written
// when the socket takes it, and its answer handed to the owner's callback as
// it comes. A connection carries one message and is closed after it; an
// owner that keeps several messages in order for one peer starts the next
// from the callback of the one before. Nothing here waits on a peer: a
// connect that does not complete within 7 s, or a write that does not finish
// within 7 s, ends the connection as failed; the owner gets the unwritten
// message back to send again, and counts the failure.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// How a message went: written whole, or why not.
struct outgoing_end {
  bool written = false;
  std::string failure;  // as logged: "connect(7s) Connection timed out", "write() Broken pipe", ...
  // Not written: the message, handed back whole to its owner.
  std::vector<unsigned char> message;
};

// What comes back on the connection after the message.
enum class outgoing_answer_mode {
  none,   // closed after the write
  drain,  // read off and dropped, then closed (event deliveries)
  keep,   // read whole and handed to on_answer (calls)
  stream, // read until the peer closes, kept up to answer_limit (script calls over HTTP)
};

struct outgoing_request {
  std::string host;
  int port = 0;
  std::vector<unsigned char> message;
  outgoing_answer_mode answer = outgoing_answer_mode::none;
  // Once, when the message was written or could not be.
  std::function<void(outgoing_end&)> on_written;
  // Once the message was written, when the answer's reading ended: with the
  // answer (header and body as read in mode keep, the header in mode drain;
  // `whole` false when the peer ended it early or its time ran out), or with
  // nothing when no byte came in time. Not called for a message that was not
  // written (on_written reports that).
  std::function<void(std::vector<unsigned char>& answer, bool whole)> on_answer;
  // Limits of this request, 0 for the defaults below. In mode stream the
  // answer may be silent silence_ms at a time and last answer_ms in all.
  int connect_ms = 0;
  int write_ms = 0;
  int silence_ms = 0;
  int answer_ms = 0;
  size_t answer_limit = 0;
  // False: a failed connect or write is not logged here (the owner logs it
  // in its own words from on_written).
  bool log_failure = true;
};

// Time a connect and a write each may take, and the time an answer may keep
// the connection once the message is out (first byte; then RPC_ANSWER_TIMEOUT
// for the rest).
inline constexpr int OUTGOING_CONNECT_MS = 7000;
inline constexpr int OUTGOING_WRITE_MS = 7000;
inline constexpr int OUTGOING_DRAIN_MS = 7000;
// Mode stream without limits of its own: silence, whole answer, bytes kept.
inline constexpr int OUTGOING_STREAM_SILENCE_MS = 5000;
inline constexpr int OUTGOING_STREAM_MS = 30000;
inline constexpr size_t OUTGOING_STREAM_LIMIT = size_t(8) << 20;

// Starts a connection; its id, or 0 when none could even be made (the
// reason logged, on_written not called, the request left as it was). A
// connect refused at once is reported to on_written before this returns.
uint64_t start_outgoing(outgoing_request&& request);
// Closes a connection without any further call of its owner.
void cancel_outgoing(uint64_t id);
// The main loop's turn for a ready descriptor; false when it is none of these.
bool serve_outgoing(int fd, bool readable, bool writable);
// Ends the connections whose time is up.
void expire_outgoing(long long now_ms);
// At a stop: serves the connections, waiting, until every message is written
// or has failed, at most timeout_ms. While `more` says that an owner has
// further messages, which it starts as answers come, answers are waited
// for as well.
void flush_outgoing(int timeout_ms, const std::function<bool()>& more = {});
// Closes every connection without any further call of its owner (the stop).
void close_outgoing();
// Connections open.
size_t outgoing_count();
// The socket of a connection, -1 when it has ended.
int outgoing_fd(uint64_t id);
