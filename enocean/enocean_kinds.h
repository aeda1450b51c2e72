// The EnOcean kinds as data: type and sub-kind, version text, channel count
// and the channels each kind describes to the controller.
#pragma once
#include <cstdint>

#include "enocean/enocean_device.h"

// Channel of a row that stands for every channel 1..channels.
constexpr int16_t ENO_EACH_CHANNEL = 0;

// One described channel: HomeMatic channel type and DIRECTION (0 none,
// 1 sender, 2 receiver).
struct eno_channel_row {
  int16_t channel;  // 1..n, or ENO_EACH_CHANNEL
  const char* type;
  uint8_t direction;
};

struct eno_kind_row {
  uint8_t type;
  uint8_t sub;
  const char* version;          // announced as FIRMWARE
  int16_t channels;             // 0: from the creation control
  const eno_channel_row* rows;  // described channels, in order
  uint8_t row_count;
  bool in_use_bits;             // bits 4-19 of flags mark the channels in use
};

extern const eno_kind_row eno_kinds[ENO_KINDS];

// The row of a kind; none for ENO_NONE.
const eno_kind_row* eno_kind_row_of(enocean_kind kind);
