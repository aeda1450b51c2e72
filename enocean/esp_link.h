// The link to EnOcean sticks and gateways: ESP3 packets with their CRC-8 and
// ESP2 frames with their checksum, read out of a port's receive ring,
// written to the port (or looped back into the ring), the waits for a
// module's answer and the start-up that reads the module's version and base
// ID. Every packet read goes on to the receive classification
// (enocean/esp_receive.h).
//
// IDs (base ID, chip ID, sender and destination IDs) are u32 values whose
// memory bytes are the four ID bytes in the order they stand on the wire;
// messages print them big-endian with "%08X" (esp_id_number).
//
// The port record keeps the gateway's IDs in the core's fields: base_id is
// the first four bytes of `housecode`, chip_id the first four of `module_id`.
#pragma once
#include <cstdint>
#include <vector>

struct serial_interface;

// ESP3 packet types.
enum esp3_packet_type : uint8_t {
  ESP3_RADIO_ERP1 = 0x01,
  ESP3_RESPONSE = 0x02,
  ESP3_EVENT = 0x04,
  ESP3_COMMON_COMMAND = 0x05,
  ESP3_SMART_ACK_COMMAND = 0x06,
  ESP3_REMOTE_MAN_COMMAND = 0x07,
};

// ESP2 headers.
enum esp2_header : uint8_t {
  ESP2_RADIO_RX = 0x0B,
  ESP2_RADIO_RX2 = 0x2B,
  ESP2_RADIO_TX = 0x6B,
  ESP2_MESSAGE = 0x8B,
  ESP2_COMMAND = 0xAB,
};

inline constexpr uint8_t ESP3_SYNC = 0x55;
inline constexpr uint8_t ESP2_SYNC1 = 0xA5;
inline constexpr uint8_t ESP2_SYNC2 = 0x5A;
inline constexpr int ESP2_FRAME_SIZE = 14;
// Largest packet the reader accepts: n + m + 7 must fit the ring's 2047 bytes.
inline constexpr int ESP3_MAX_PACKET = 2047;
// Time a packet's bytes may take beyond their time on the line (USB adapters
// hand bytes on in blocks) before a waiting packet is given up.
inline constexpr int ESP_FRAME_MARGIN_MS = 100;
// Polls of an answer wait, 50 ms apart.
inline constexpr int ESP_ANSWER_POLLS = 20;
inline constexpr unsigned ESP_POLL_MS = 50;

// A packet or frame as read from the ring, exactly as on the wire; empty = none.
using esp_packet = std::vector<uint8_t>;

// ---- IDs ----

uint32_t esp_id_from_bytes(const uint8_t* bytes);
void esp_id_to_bytes(uint32_t id, uint8_t* out);
// The big-endian reading of an ID, as messages print it.
uint32_t esp_id_number(uint32_t id);
// The ID of a big-endian number (inverse of esp_id_number).
uint32_t esp_id_of_number(uint32_t number);
uint32_t esp_base_id(const serial_interface* iface);
void set_esp_base_id(serial_interface* iface, uint32_t id);
uint32_t esp_chip_id(const serial_interface* iface);
void set_esp_chip_id(serial_interface* iface, uint32_t id);

// ---- Checksums ----

// The ESP3 CRC-8 (polynomial 0x07, no reflection) of the bytes continuing
// from crc; a count below 1 returns crc.
uint8_t calc_u8CRC(const uint8_t* bytes, int count, uint8_t crc);
// The 8-bit sum of the bytes; 0 for a count below 1.
uint8_t calc_CSUM(const uint8_t* bytes, int count);

// ---- ESP3 ----

// Builds one packet and writes it (direct) or appends it to the port's own
// receive ring (direct 0). Bytes written (n + m + 7), 0 when refused or the
// write failed (the port is then disconnected).
int send_esp3_packet(serial_interface* iface, uint8_t type, uint16_t n, const uint8_t* data, uint16_t m,
                     const uint8_t* optional, int direct);
// The next complete packet with good CRCs from the ring, or empty.
esp_packet read_esp3_packet(serial_interface* iface);
// Waits up to 20 polls for the module's RESPONSE; other packets that come
// meanwhile are processed. Empty when none came.
esp_packet read_esp3_response(serial_interface* iface);
// The return code of a RESPONSE packet (its first data byte), -1 without data.
int esp3_return_code(const esp_packet& response);
// Logs the return code of a RESPONSE packet by name.
void dispatch_esp3_ret(serial_interface* iface, const esp_packet& response, const char* context);
// One packet to the receive classification (and the sender record of a
// radio telegram); 0.
int process_esp3_packet(serial_interface* iface, const esp_packet& packet, int flag);
// The name of an ESP3 return code.
const char* esp3_ret_name(uint8_t code);
// The module's identification run: version, chip ID, base ID, then the
// devices are told that the port is up.
void init_esp3_gateway(serial_interface* iface);

// ---- ESP2 ----

// Builds one frame from the header and 1 to 10 bytes from ORG on (the rest
// 0) and writes it (direct) or appends it to the port's ring. 14 or 0.
int send_esp2_packet(serial_interface* iface, uint8_t header, int n, const uint8_t* bytes, int direct);
// The next frame with a good checksum from the ring (14 bytes), or empty.
esp_packet read_esp2_packet(serial_interface* iface);
// Waits up to 20 polls for a message telegram (header 0x8B).
esp_packet read_esp2_response(serial_interface* iface);
void dispatch_esp2_ret(serial_interface* iface, const esp_packet& frame, const char* context);
// One frame to the receive classification; the classifier's result for a
// radio telegram, else 0.
int process_esp2_packet(serial_interface* iface, const esp_packet& frame, int flag);
const char* esp2_ret_name(uint8_t code);
void init_esp2_gateway(serial_interface* iface);
// True for a bus gateway (version text "FGW14, ID ..."): radio telegrams
// sent through it get no answer.
bool esp2_bus_gateway(const serial_interface* iface);
