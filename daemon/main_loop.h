// The main loop's steps, each callable on its own.
#pragma once
#include <netinet/in.h>
#include <sys/select.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <utility>

// State of the loop, all 0 at its start.
struct loop_state {
  time_t last_second = 0;
  int last_hour = 0;
  int last_day = 0;
  bool hour_work_done = false;  // the hour work ran at least once
  time_t next30 = 0;
  time_t next300 = 0;
  int select_errors = 0;
  time_t dutycycle_mtime = 0;
};

// One pass: pending requests, the per-second work, the wait and the service
// of every readable descriptor.
void loop_pass(loop_state& st);
// Serves every descriptor set in `ready`, in ascending order, by its owner;
// it stops after `count` of them (the number the wait reported).
void serve_descriptors(const fd_set& ready, int count = FD_SETSIZE);
// Serves every descriptor set in `writable`: queued answers and outgoing
// calls go on.
void serve_writable(const fd_set& writable, int limit = FD_SETSIZE);
// Whether a connection holds requests read ahead with its last message,
// to be served without a wait; serve_read_ahead serves them, but not those
// in `served` (NULL: none), which had their turn in this pass.
bool read_ahead_waiting();
void serve_read_ahead(const fd_set* served);
// Ends the TCP work whose time is up (answers not taken, lingering closes,
// outgoing calls).
void expire_tcp_io(long long now_ms);
// Accepts one connection on `rpcfd` and keeps it when ACCESS-RPC admits it.
void accept_rpc_connection();
// Accepts one connection on `httpfd` and hands it to the page server, which
// reads it from the loop as its request arrives.
void accept_http_connection();

// One ICMP message as the host watches see it.
struct icmp_message {
  in_addr address{};
  uint16_t identifier = 0;
  uint16_t sequence = 0;
  uint8_t type = 0;
  uint8_t code = 0;
};
// Decodes a datagram read from the raw socket (IP header first); none when it
// is too short for what its type needs.
std::optional<icmp_message> parse_icmp_message(const unsigned char* bytes, size_t length, in_addr sender);
// Reads one datagram from `pingfd` and passes it on.
void receive_icmp_message();
// Replays the oldest queued event buffer.
void replay_event_buffer();

// The per-second work.
void per_second_work(loop_state& st, time_t now);
// Storage stick mount retries (per-second step 5).
void automount_retry_step();
// Rotated system and controller server logs (per-second steps 6 and 7).
void watch_rotated_logs();
// Temperature and humidity files (per-second step 8).
void th_files_step();
// The hour work (per-second step 9) for the local time of now.
void hour_work(loop_state& st, time_t now);
// DEVLOGMOVE-HR as the hour interval of the device log move, 0 for none.
int hourly_move_interval(const char* text);
// The flags of the daily log move.
int daily_move_flags();
// Deletes the entries of the folder modified more than 7200 seconds before now.
void cleanup_work_dir(const std::string& dir, time_t now);
// The duty-cycle file (per-second step 16).
void dutycycle_step(loop_state& st);
// One duty-cycle line: name and value, or none for fewer than three fields.
std::optional<std::pair<std::string, std::string>> parse_dutycycle_line(const char* line);
// The daemon's own system values (per-second step 17).
void publish_system_values();
// The 30-second and 300-second work, when due.
void ticker_work(loop_state& st, time_t now);

// Moves the device log for the export and returns the export command line
// ("%s %s %s": DEVLOGEXPORT, DEVLOGMOVE, moved name; at most 499 characters);
// empty when no device log was moved or the line would be longer.
std::string devlog_export_command();
// Runs the export command with system() and logs the outcome; its exit code.
int run_devlog_export(const std::string& command);

// LOGLEVEL as a number, read at the point of use.
long trace_level();
