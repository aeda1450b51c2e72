// The receive side of the ESP link: one classifier for every ESP3 packet and
// ESP2 frame, the sender record of radio telegrams, the receivers that the
// radio telegrams and the DALI gateway's answers go to, and the hex input
// of telegram texts.
#pragma once
#include <cstdint>

struct serial_interface;

// Telegram kinds handed to the EnOcean decoder.
enum esp_telegram_kind : uint8_t {
  ESP_KIND_RPS = 1,
  ESP_KIND_1BS = 2,
  ESP_KIND_4BS = 3,
  ESP_KIND_VLD = 4,
  ESP_KIND_MSC = 5,
  ESP_KIND_UTE = 6,
  ESP_KIND_SIGNAL = 8,
  ESP_KIND_SA_CONFIRM_LEARN = 9,
};

// Sorts one packet (ESP3 type) or frame (ESP2 header, bytes from ORG on):
// traces it, offers its text to the line routing, logs teach-in requests and
// Smart-Ack signals, answers Smart-Ack learn events, and hands radio
// telegrams to the EnOcean receiver and DALI gateway answers to the DALI
// receiver. Their result, else 0.
int _process_esp_received(serial_interface* iface, uint8_t type, int n, const uint8_t* data, int m,
                          const uint8_t* optional, int flag);

// The kind of a radio telegram by its first byte (ESP3 RORG or ESP2 ORG); 0
// for another first byte or a telegram shorter than that kind reads.
uint8_t esp_radio_kind(const uint8_t* data, int n);

// The sender record after a radio telegram: its trace and the entry in the
// address list. iface_kind 4 (ESP2) or 5 (ESP3); type: the packet type or
// ESP2 header; taken: devices that took it. Nothing for a telegram of
// another first byte or one too short for its kind.
void esp_record_sender(serial_interface* iface, uint8_t iface_kind, uint8_t type, const uint8_t* data, int n,
                       const uint8_t* optional, int m, int taken);

// Receivers of the classified telegrams. They point at the decoder and the
// DALI family; tests put recording ones in their place.
// sender: the ID in wire order; dbm: the signal strength as a negative dBm, 0 unknown.
using enocean_receiver_fn = int (*)(serial_interface* iface, uint8_t type, uint8_t kind, uint32_t sender, int n,
                                    const uint8_t* data, int m, const uint8_t* optional, int dbm);
using dali_receiver_fn = int (*)(serial_interface* iface, uint32_t source, int n, const uint8_t* data, int dbm);
struct esp_receivers {
  enocean_receiver_fn enocean;
  dali_receiver_fn dali;
};
extern esp_receivers esp_telegram_receivers;
// What `esp_telegram_receivers` starts with.
esp_receivers esp_family_receivers();

// The EnOcean telegram decoder: the number of devices that took the telegram.
int process_enocean_received(serial_interface* iface, uint8_t type, uint8_t kind, uint32_t sender, int n,
                             const uint8_t* data, int m, const uint8_t* optional, int dbm);
// An answer of an EnOcean-to-DALI gateway (remote management, manufacturer 0x0047).
int process_dali_esp_received(serial_interface* iface, uint32_t source, int n, const uint8_t* data, int dbm);

// The module's identification for a status listing: one line per ESP port
// with its version text and base ID, written with write_st.
void list_esp_gateways(int is_socket, int fd);
