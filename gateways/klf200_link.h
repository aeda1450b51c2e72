// The link to a KLF 200 gateway: frames of its API on a raw serial port (SLIP
// framing, XOR checksum), the one request in flight, the send ring that holds
// the further requests, the connection state and the receive loop.
//
// A packet is a frame in memory: byte 0 = L (3 + number of data bytes),
// bytes 1-2 the command (high byte first), bytes 3..L-1 the data; a packet
// taken out of the receive ring carries the checksum in byte L.
//
// The link keeps its state in the port record (core/serial_iface.h) under
// the record's own names:
//   last_cmd        -> cmd_awaited (command of the request in flight, 0 none)
//   cmd_time        -> cmd_time    (when it was written, 0 none)
//   auth_flags      -> link_flags  (bit 0: the password was accepted)
//   scene_query     -> link_state  (scene being fetched, as u8; 0xFF none)
//   hsm_time        -> hsm_state   (house status monitoring confirmed, 0 off)
//   send ring       -> tx_rd, tx_wr, tx_buf
//   last_data_time  -> last_data,  tty_name -> tty
#pragma once
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "core/serial_iface.h"

// Commands of the API that the daemon sends or reads.
enum klf200_cmd : uint16_t {
  GW_ERROR_NTF = 0x0000,
  GW_REBOOT_REQ = 0x0001,
  GW_REBOOT_CFM = 0x0002,
  GW_GET_VERSION_REQ = 0x0008,
  GW_GET_VERSION_CFM = 0x0009,
  GW_GET_STATE_REQ = 0x000C,
  GW_GET_NODE_INFORMATION_REQ = 0x0200,
  GW_GET_NODE_INFORMATION_CFM = 0x0201,
  GW_GET_ALL_NODES_INFORMATION_REQ = 0x0202,
  GW_GET_ALL_NODES_INFORMATION_CFM = 0x0203,
  GW_GET_ALL_NODES_INFORMATION_NTF = 0x0204,
  GW_GET_ALL_NODES_INFORMATION_FINISHED_NTF = 0x0205,
  GW_NODE_INFORMATION_CHANGED_NTF = 0x020C,
  GW_GET_NODE_INFORMATION_NTF = 0x0210,
  GW_NODE_STATE_POSITION_CHANGED_NTF = 0x0211,
  GW_GET_GROUP_INFORMATION_CFM = 0x0221,
  GW_GROUP_INFORMATION_CHANGED_NTF = 0x0224,
  GW_DELETE_GROUP_CFM = 0x0226,
  GW_GET_ALL_GROUPS_INFORMATION_REQ = 0x0229,
  GW_GET_ALL_GROUPS_INFORMATION_CFM = 0x022A,
  GW_GET_ALL_GROUPS_INFORMATION_NTF = 0x022B,
  GW_GET_ALL_GROUPS_INFORMATION_FINISHED_NTF = 0x022C,
  GW_GET_GROUP_INFORMATION_NTF = 0x0230,
  GW_HOUSE_STATUS_MONITOR_ENABLE_REQ = 0x0240,
  GW_HOUSE_STATUS_MONITOR_ENABLE_CFM = 0x0241,
  GW_HOUSE_STATUS_MONITOR_DISABLE_CFM = 0x0243,
  GW_COMMAND_SEND_REQ = 0x0300,
  GW_COMMAND_SEND_CFM = 0x0301,
  GW_COMMAND_RUN_STATUS_NTF = 0x0302,
  GW_SESSION_FINISHED_NTF = 0x0304,
  GW_STATUS_REQUEST_REQ = 0x0305,
  GW_STATUS_REQUEST_CFM = 0x0306,
  GW_STATUS_REQUEST_NTF = 0x0307,
  GW_WINK_SEND_REQ = 0x0308,
  GW_WINK_SEND_CFM = 0x0309,
  GW_SET_LIMITATION_REQ = 0x0310,
  GW_SET_LIMITATION_CFM = 0x0311,
  GW_GET_LIMITATION_STATUS_REQ = 0x0312,
  GW_GET_LIMITATION_STATUS_CFM = 0x0313,
  GW_LIMITATION_STATUS_NTF = 0x0314,
  GW_MODE_SEND_REQ = 0x0320,
  GW_MODE_SEND_CFM = 0x0321,
  GW_GET_SCENE_LIST_REQ = 0x040C,
  GW_GET_SCENE_LIST_CFM = 0x040D,
  GW_GET_SCENE_LIST_NTF = 0x040E,
  GW_GET_SCENE_INFORMATION_REQ = 0x040F,
  GW_GET_SCENE_INFORMATION_CFM = 0x0410,
  GW_GET_SCENE_INFORMATION_NTF = 0x0411,
  GW_ACTIVATE_SCENE_REQ = 0x0412,
  GW_ACTIVATE_SCENE_CFM = 0x0413,
  GW_STOP_SCENE_REQ = 0x0415,
  GW_STOP_SCENE_CFM = 0x0416,
  GW_SCENE_INFORMATION_CHANGED_NTF = 0x0419,
  GW_ACTIVATE_PRODUCTGROUP_REQ = 0x0447,
  GW_ACTIVATE_PRODUCTGROUP_CFM = 0x0448,
  GW_GET_MULTIPLE_ACTIVATION_LOG_LINES_REQ = 0x0507,
  GW_GET_MULTIPLE_ACTIVATION_LOG_LINES_CFM = 0x0509,
  GW_SET_UTC_REQ = 0x2000,
  GW_SET_UTC_CFM = 0x2001,
  GW_PASSWORD_ENTER_REQ = 0x3000,
  GW_PASSWORD_ENTER_CFM = 0x3001,
};

// Trace marks of a frame: none, direction mark '-', 'T' (typed on the terminal).
constexpr int KLF200_NO_TRACE = 0;
constexpr int KLF200_TRACE = 1;
constexpr int KLF200_TRACE_TERMINAL = 2;

// Length of the password field of GW_PASSWORD_ENTER_REQ.
constexpr size_t KLF200_PASSWORD_LEN = 32;
// The most bytes a frame can take on the wire (both delimiters, the protocol
// byte and L, command, data and checksum all escaped): an opening delimiter
// with this many bytes behind it and no closing one is no frame.
constexpr uint32_t KLF200_MAX_WIRE_FRAME = 514;
// Time an opened frame may wait for its closing delimiter beyond its time on
// the line; then the delimiter is taken for noise.
constexpr int KLF200_FRAME_MARGIN_MS = 1000;

// The clock and the random source of the family (tests put their own here).
extern time_t (*klf200_clock)();
// Uniform in [0, 1).
extern double (*klf200_random)();

// ---- Packets ----

inline uint16_t klf200_command(const uint8_t* packet) { return static_cast<uint16_t>(packet[1] << 8 | packet[2]); }
inline uint16_t klf200_u16(const uint8_t* packet, int at) {
  return static_cast<uint16_t>(packet[at] << 8 | packet[at + 1]);
}
// XOR of packet bytes 0..L-1.
uint8_t klf200_checksum(const uint8_t* packet);
// A packet of that command and data (L = 3 + data size, at most 253).
std::vector<uint8_t> klf200_packet(uint16_t command, const std::vector<uint8_t>& data = {});
// The trace text of a packet: "%04X|" and the data as upper-case hex; the
// data of a password request is left out.
std::string klf200_trace_text(const uint8_t* packet);

// ---- Link state on the port record ----

inline bool klf200_pending(const serial_interface* p) { return p->cmd_awaited != 0 && p->cmd_time != 0; }
// A reopened port waits its settle time before the start-up logs in anew:
// until then the request in flight, the accepted password and the send ring
// on the record are the closed link's, and nothing may act on them.
inline bool klf200_link_started(const serial_interface* p) { return p->startup_step == 0; }
inline bool klf200_authenticated(const serial_interface* p) { return (p->link_flags & 1) != 0; }
inline uint8_t klf200_scene_query(const serial_interface* p) { return static_cast<uint8_t>(p->link_state); }
inline void set_klf200_scene_query(serial_interface* p, uint8_t id) { p->link_state = static_cast<int8_t>(id); }
inline void clear_klf200_pending(serial_interface* p) {
  p->cmd_awaited = 0;
  p->cmd_time = 0;
}
// The open KLF200 port, none without one.
serial_interface* klf200_interface();
// The same, only when the gateway accepted the password.
serial_interface* klf200_ready_interface();

// ---- Framing (klf200_frame.cpp) ----

// Writes one byte with the escapes C0 -> DB DC and DB -> DB DD; the
// advanced output pointer (NULL for NULL).
uint8_t* slip_encode(uint8_t* out, uint8_t byte);
// Encodes and writes one packet now, whatever is pending: the bytes written,
// 0 on failure. With send flag 0 the frame goes into the port's own receive
// ring instead (what write_ser_rawbuffer returns), state and trace untouched.
int send_klf200_packet(serial_interface* iface, const uint8_t* packet, int trace_mark, int send_flag);
// The next frame of the receive ring (L + 1 bytes, checksum last) with the
// pending-request rules applied; none when no complete frame is there.
std::optional<std::vector<uint8_t>> read_klf200_packet(serial_interface* iface);
// The trace line and ring record of a sent packet.
void trace_klf200_sent(serial_interface* iface, const uint8_t* packet, int trace_mark);

// ---- Send ring (klf200_sendring.cpp) ----

// Issues a request: queued while one is in flight (and the send flag is not
// 0), else sent at once. L, or the bytes written; 0 on failure.
int write_klf200(serial_interface* iface, const uint8_t* packet, int trace_mark, int send_flag);
// Appends an entry (L bytes, trace mark, 0); L, 0 when it does not fit.
int write_sendbuffer(serial_interface* iface, const uint8_t* packet, int trace_mark);
// The oldest entry inside the ring (valid until the next write), none when empty.
const uint8_t* read_sendbuffer(serial_interface* iface);
// Sends the oldest queued entry when nothing is pending (the receive loop's
// last step after each frame).
void drain_klf200_sendbuffer(serial_interface* iface);

// ---- The queue across a reconnect (klf200_queue.cpp) ----

// Seconds a queued command may wait for the gateway across reconnects;
// counted from when the ring last was empty.
constexpr time_t KLF200_QUEUE_KEEP = 300;
// When the send ring last went from empty to holding a request.
extern time_t klf200_queue_since;
// Requests that act on nodes (commands, scenes, groups), not queries.
bool klf200_node_command(uint16_t command);
// "CMD(0300) node 3 MP 38400 (level 0.250)": a request with its nodes and value.
std::string klf200_command_text(const uint8_t* packet);
// Logs a node command that will not be sent, with the reason.
void log_dropped_klf200(const serial_interface* iface, const uint8_t* packet, const char* reason);
// Empties the send ring, logging every node command in it.
void drop_klf200_queue(serial_interface* iface, const char* reason);
// Empties the send ring for a new start-up: the node commands in it (each
// its packet and trace mark), unless they waited longer than
// KLF200_QUEUE_KEEP, when they are logged and dropped.
std::vector<std::vector<uint8_t>> take_klf200_commands(serial_interface* iface, time_t now);

// ---- Hex command text (klf200_hex.cpp) ----

// Frames separated by ':', hex pairs each (command first); the sum of the
// per-frame results. A NULL port parses and issues nothing.
int write_klf200_hexstr(serial_interface* iface, const char* text, int trace_mark, int send_flag);

// ---- Connection (klf200_connect.cpp, klf200_receive.cpp) ----

// Start-up phase: 0 none, 1 waiting for the version after a TTYINIT start,
// 2 waiting for the first house-status message, 3 as 2 with the nodes known.
extern uint8_t TTY_KLF200_connecting;
// The port is not reopened before this time; 0 = no restriction.
extern time_t TTY_KLF200_reconnect_ts;
// Last session id handed out.
extern uint16_t SESSION_ID;
// When the gateway last refused the password, 0 once a log-in succeeded:
// the log-in is tried again KLF200_LOGIN_RETRY seconds later.
extern time_t klf200_login_refused;
constexpr time_t KLF200_LOGIN_RETRY = 30;
// The next session id (0 skipped).
uint16_t next_klf200_session();
// Hands a received packet to the dispatcher; 0 for NULL arguments.
int process_klf200_packet(serial_interface* iface, const uint8_t* packet, int trace_mark);
// Waits up to 1.5 s for a frame of that command: a copy of its L bytes.
// It holds the caller: nothing in the loop uses it (a GET_PARAMETER read
// parks its RPC call instead, klf200_get.cpp).
std::optional<std::vector<uint8_t>> read_klf200_response(serial_interface* iface, uint16_t command);
// The gateway-level handling of the receive loop for one frame (log-in,
// clock, version, reboot, house status and the node, scene and group lists).
void klf200_gateway_frame(serial_interface* iface, const uint8_t* packet);
