// What the commands of the switch, dimmer and blind actuators (kinds 36.0
// to 36.2) share: one command with its channel, gateway and sender base,
// the telegram sender, and the telegram styles.
#pragma once
#include <cstdint>

#include "enocean/enocean_set.h"

struct serial_interface;

// Telegram styles (COMMAND, bits 0-2 of flags) by kind.
enum eno_switch_style : uint32_t {
  SW_RPS = 0, SW_RPS2 = 1, SW_1BS = 2, SW_4BS_38_08 = 3, SW_ELTAKO = 4, SW_4BS_38_09 = 5,
};
enum eno_dimmer_style : uint32_t { DIM_4BS_38_08 = 0, DIM_ELTAKO = 1, DIM_4BS_38_09 = 2 };
enum eno_blind_style : uint32_t { BL_RPS = 0, BL_4BS_38_08 = 1, BL_4BS_38_08_POS = 2, BL_ELTAKO = 3 };

constexpr uint32_t ACT_LOCK = ENO_LOCK;
constexpr uint32_t ACT_BLIND_INVERT = 1u << 16;
constexpr uint32_t ACT_DEV_TIMER = 1u << 19;

inline uint32_t eno_style(const eno_actuator_device& d) { return d.flags & 7; }
// The kind's "4BS-Eltako" style is in use.
bool eno_eltako(const eno_actuator_device& d);
// TEACH bit of channel index c.
inline uint32_t eno_teach_bit(int c) { return 1u << (c + 8); }

// One command of a channel: the gateway was found.
struct eno_act_cmd {
  eno_actuator_device& d;
  int c;                    // channel index 0..7
  serial_interface* iface;  // the gateway
  esp_sender_base base;     // sender base of this telegram
  const eno_set_args& a;
  int32_t now;
};

// A telegram from the channel's sender ID; 1 when the gateway took it.
int eno_act_send(const eno_act_cmd& k, uint8_t kind, uint8_t db3, uint8_t db2, uint8_t db1, uint8_t db0,
                 uint8_t status = 0);
// An RPS press of the rocker code, then its release.
int eno_act_press(const eno_act_cmd& k, uint8_t code);
int eno_act_release(const eno_act_cmd& k);

// The teach-in a command sends while the channel's TEACH bit is set; 1.
int eno_teach_channel(eno_act_cmd& k);

// The commands of the kinds; ENO_NOT_MINE for a name that is none.
int eno_switch_command(eno_act_cmd& k);
int eno_dimmer_command(eno_act_cmd& k);
int eno_blind_command(eno_act_cmd& k);
// Whether the name is a command of the kind (sent through the gateway).
bool eno_is_act_command(enocean_kind kind, const char* name);
