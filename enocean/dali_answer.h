// One channel's share of a DALI gateway answer.
#pragma once
#include <cstdint>

struct dali_bus;
struct dali_device;

// The answered frame taken apart.
struct dali_answer {
  uint16_t frame;
  uint8_t address;  // byte 4 >> 1
  bool command;     // S bit: a command, else a direct arc power level
  uint8_t data;     // the command number or the level
  uint8_t retcode;  // 2: a backward frame came
  uint8_t value;    // the backward frame
};

inline bool dali_is_switching(const dali_answer& a) {
  return !a.command || a.data <= 8 || (a.data >= 0x10 && a.data <= 0x20);
}

// Steps the channel's state, the bus's request sets and the events for
// one answer to an address the channel uses; true when the answer was
// handled for the channel's own ballast.
bool dali_take_answer(dali_device* d, int index, dali_bus* bus, const dali_answer& a);
