// Telegram senders: everything the devices and the DALI queue send to an
// EnOcean stick or gateway. Each picks the ESP2 or ESP3 form from the port's
// type; those that wait for the module's answer process every telegram that
// arrives meanwhile, so device decoders may run inside a send.
//
// IDs are u32 values holding the four ID bytes in wire order (esp_link.h).
// Results: 1 or a byte count for success, 0 for failure.
#pragma once
#include <cstdint>
#include <vector>

struct serial_interface;

// The base of a classic telegram's sender ID: the gateway's base ID, or a
// base the user fixed for the device (LOCK). A sender from the gateway's
// base waits until the gateway reported it; a fixed one needs nothing of
// the gateway's and waits only while the module's start-up awaits an answer.
struct esp_sender_base {
  uint32_t id = 0;
  bool fixed = false;
};

// Telegram kinds of send_esp_command.
enum esp_command_kind : uint8_t { ESP_SEND_RPS = 1, ESP_SEND_1BS = 2, ESP_SEND_4BS = 3 };

// One packet (ESP3) or frame (ESP2, no optional data) with the send trace
// when flag and direct are both set; no answer awaited. Bytes written.
int send_esp_packet(serial_interface* iface, uint8_t type, int n, const uint8_t* data, int m,
                    const uint8_t* optional, int flag, int direct);
// A radio telegram: header 0x6B on ESP2, RADIO_ERP1 otherwise; no answer awaited.
int send_esp_radio_packet(serial_interface* iface, int n, const uint8_t* data, int m, const uint8_t* optional,
                          int flag, int direct);
// RADIO_ERP1 on an ESP3 port, written directly; 1 when the module answered RET_OK.
int send_esp3_radio_packet(serial_interface* iface, int n, const uint8_t* data, int m, const uint8_t* optional,
                           int flag);
// One classic radio telegram from the sender base with the offset ORed into
// its last byte; kind 1 RPS, 2 1BS (data byte = db3), 3 4BS. Refused (the
// value being set answers a fault) while the base cannot be sent from.
int send_esp_command(serial_interface* iface, esp_sender_base sender, uint8_t offset, uint8_t kind, uint8_t db3,
                     uint8_t db2, uint8_t db1, uint8_t db0, uint8_t status);
// A VLD telegram to one device from the module's chip ID: data holds RORG and
// the payload, with its last five bytes left for the chip ID and STATUS 00;
// the optional data address the destination. 1 when the module answered RET_OK.
int send_esp3_vld_telegram(serial_interface* iface, uint32_t destination, uint8_t* data, int n);
// VLD status query of a D2-01 device channel, sent from the module's chip ID.
int send_esp3_vld_status_query(serial_interface* iface, uint32_t destination, uint8_t channel);
// VLD measurement query: energy, or power with the power flag.
int send_esp3_vld_query_measurement(serial_interface* iface, uint32_t destination, uint8_t channel,
                                    int power_flag);
// VLD set-measurement pair (energy, then power); 1 only when both were acknowledged.
int send_esp3_vld_set_measurement(serial_interface* iface, uint32_t destination, uint8_t channel, int report_flag,
                                  int reset_flag, int kwh_flag, uint8_t min_seconds);
// The answer to a UTE teach-in request (its first 12 bytes used).
int send_ute_response(serial_interface* iface, const uint8_t* request);
// A remote management telegram: function and manufacturer, then the message.
int send_esp3_rmgmt_packet(serial_interface* iface, uint16_t function, uint16_t manufacturer, uint32_t destination,
                           int16_t length, const uint8_t* message);
// Waits up to 12 polls for a 4BS teach-in response: its 10 bytes from RORG
// (or ORG) to STATUS, or empty.
std::vector<uint8_t> read_esp_lrn_response(serial_interface* iface);
// The RESPONSE to a SA_CONFIRM_LEARN event (17 data bytes): bytes written.
int sa_confirmlearn_ret(serial_interface* iface, const uint8_t* event);
// The Smart-Ack learn confirmation after collecting the candidates: the
// chosen postmaster's ID (wire order), or 0.
uint32_t send_sa_learnconfirm(serial_interface* iface, const uint8_t* event);
