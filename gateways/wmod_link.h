// The link to a wireless M-Bus radio module on a serial or USB port of type
// WMOD: the module's framed host messages ("module frames") with their
// CRC-16, sending them, taking them out of the port's receive ring, waiting
// for an answer, the start-up configuration, typed hex commands and the
// choice of a module port.
//
// Module frame (multi-byte values little-endian): A5, control (bits 0-3
// endpoint, 0x20 time stamp, 0x40 RSSI, 0x80 CRC present), message ID,
// payload length L, L payload bytes, then the optional 4-byte time stamp,
// 1-byte RSSI and 2-byte CRC (low byte first). Frames the daemon sends carry
// endpoint | 0x80: always a CRC, never a time stamp or RSSI.
//
// The port record's gateway-layer fields hold the module's state:
// `link_state` its own device mode ("cfg0"), `link_flags` its own radio link
// mode ("cfg1"), `link_word` the time it was switched to the polling
// configuration ("cfg_time", 0 = its own configuration), `req_time` the last
// radio request sent through it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/serial_iface.h"

using wmod_frame = std::vector<uint8_t>;

constexpr uint8_t WMOD_START = 0xA5;
constexpr uint8_t WMOD_CTRL_TIMESTAMP = 0x20;
constexpr uint8_t WMOD_CTRL_RSSI = 0x40;
constexpr uint8_t WMOD_CTRL_CRC = 0x80;

// Endpoints and message IDs.
constexpr uint8_t WMOD_DEVMGMT = 1;
constexpr uint8_t WMOD_RADIOLINK = 2;
constexpr uint8_t DEVMGMT_MSG_PING_REQ = 0x01;
constexpr uint8_t DEVMGMT_MSG_SET_CONFIG_REQ = 0x03;
constexpr uint8_t DEVMGMT_MSG_SET_CONFIG_RSP = 0x04;
constexpr uint8_t DEVMGMT_MSG_GET_CONFIG_REQ = 0x05;
constexpr uint8_t DEVMGMT_MSG_GET_CONFIG_RSP = 0x06;
constexpr uint8_t DEVMGMT_MSG_GET_DEVICEINFO_REQ = 0x0F;
constexpr uint8_t DEVMGMT_MSG_GET_DEVICEINFO_RSP = 0x10;
constexpr uint8_t RADIOLINK_MSG_WMBUSMSG_REQ = 0x01;
constexpr uint8_t RADIOLINK_MSG_WMBUSMSG_RSP = 0x02;
constexpr uint8_t RADIOLINK_MSG_WMBUSMSG_IND = 0x03;
constexpr uint8_t RADIOLINK_MSG_DATA_RSP = 0x05;

// CRC parameters: the module's CRC-16/X-25 and the EN 13757-4 block CRC.
constexpr uint16_t WMOD_CRC_POLY = 0x8408;  // 0x1021 reflected
constexpr uint16_t WMOD_CRC_START = 0xFFFF;
constexpr uint16_t WMBUS_BLOCK_POLY = 0x3D65;
constexpr uint16_t WMBUS_BLOCK_START = 0;

// A module frame that does not complete within this time is dropped.
constexpr int WMOD_PARTIAL_MS = 1000;
// Answer waits: attempts 50 ms apart.
constexpr int WMOD_ANSWER_ATTEMPTS = 10;
constexpr unsigned WMOD_ANSWER_PAUSE_MS = 50;

// Configuration request payloads: the start-up default (device mode 0, link
// mode T2, RSSI on), the polling configuration (device mode 0, link mode S2).
constexpr uint8_t WMOD_DEFAULT_CONFIG[10] = {0x00, 0x03, 0x00, 0x04, 0xF8, 0x00, 0x01, 0x00, 0x00, 0x00};
constexpr uint8_t WMOD_POLL_CONFIG[5] = {0x00, 0x03, 0x00, 0x02, 0x00};
// The modes of the polling configuration (wmod_modes).
constexpr uint16_t WMOD_POLL_MODES = 0x0200;

// ---- CRCs and names ----

// CRC over count bytes, bits least significant first, polynomial in
// reflected form; the inverted register.
uint16_t crc16(const uint8_t* bytes, uint16_t count, uint16_t poly, uint16_t start);
// The same with bits most significant first.
uint16_t crc16_(const uint8_t* bytes, uint16_t count, uint16_t poly, uint16_t start);
// A plain-text VIF name: its length, then its characters last first.
void smi_param_name(uint8_t* out, const char* name);

// ---- Frames ----

// The size of a frame from its first four bytes (start, control, ID, L).
int wmod_frame_size(const uint8_t* head);
// The readable text of a received frame: control and ID, payload, then
// time stamp, RSSI and CRC each after '|' when present.
std::string wmod_frame_text(const uint8_t* frame, size_t size);

// ---- Port state ----

inline uint8_t wmod_cfg0(const serial_interface* p) { return static_cast<uint8_t>(p->link_state); }
inline uint8_t wmod_cfg1(const serial_interface* p) { return p->link_flags; }
// Both modes as one 16-bit value, cfg1 << 8 | cfg0: 0x0200 is device mode 0
// with link mode S2.
inline uint16_t wmod_modes(const serial_interface* p) {
  return static_cast<uint16_t>(wmod_cfg1(p) << 8 | wmod_cfg0(p));
}
inline uint32_t& wmod_cfg_time(serial_interface* p) { return p->link_word; }

// ---- Sending ----

// Sends one frame (direct) or puts it into the port's own receive ring
// (direct 0, as if received). trace 0 none, 1 normal, 2 terminal. The bytes
// written; 0 on failure (a short write closes the port).
int send_wmod_packet(serial_interface* port, uint8_t endpoint, uint8_t id, uint8_t length,
                     const uint8_t* payload, int8_t trace, int8_t direct);
// A device-management request without payload, untraced.
void send_wmod_devmgmt_request(serial_interface* port, uint8_t id);
// Sends a configuration request directly (traced), waits for the answer and
// hands it to the decoder; logs when it is not SET_CONFIG_RSP. True when the
// request went out.
bool send_wmod_config(serial_interface* port, const uint8_t* payload, uint8_t length);
// The module's own configuration back: cfg_time is cleared first, then the
// request 00 03 cfg0 cfg1 00 goes out.
void restore_wmod_config(serial_interface* port);

// ---- Receiving ----

// The next complete frame out of the receive ring, or none. A frame still
// arriving stays in the ring for the next call, for at most WMOD_PARTIAL_MS.
std::optional<wmod_frame> read_wmod_packet(serial_interface* port);
// Waits for the module's answer (endpoint 1, or endpoint 2 with ID 2 or 5);
// other frames met meanwhile are decoded.
std::optional<wmod_frame> read_wmod_response(serial_interface* port);
// Every telegram in one frame: trace, received-line routing, the devices
// that take it; the number of devices that took it.
int process_wmod_packet(serial_interface* port, const uint8_t* frame, size_t size, int8_t trace);
// A device-management frame the start-up awaits: taken (true), or left to
// the normal processing.
bool wmod_startup_answer(serial_interface* port, const wmod_frame& f);
inline int process_wmod_packet(serial_interface* port, const wmod_frame& f, int8_t trace) {
  return process_wmod_packet(port, f.data(), f.size(), trace);
}

// ---- Ports ----

// With choose 0 or a name: get_interface(WMOD, name). Otherwise the
// connected module ports ranked: a DEFAULT port running the polling modes
// at once, else polling modes 3, DEFAULT 2, any 1.
serial_interface* get_wmod_interface(const char* name, uint16_t choose);
