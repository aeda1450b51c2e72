// The listing text of an EnOcean device, built item by item.
#pragma once
#include <cstdint>
#include <string>

#include "enocean/enocean_device.h"

// A text with <, >, &, ' and " as entities.
std::string eno_html(const std::string& text);

struct eno_list {
  std::string text;
  void add(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  // "\tdev('<interface>') <label>('<ID>')".
  void head(const device* d, const char* label, uint32_t id);
  // The text when the bit of flags is set.
  void flag(uint32_t flags, int bit, const char* text);
  // "<lead><X when inhibited>->(<command>)" for a command text.
  void command(const char* lead, uint32_t flags, int inhibit_bit, const std::string& cmd);
  void send(int sock) const;
};

void eno_list_keys(enocean_device* d, eno_list& out);        // 33, 34
void eno_list_sensors(enocean_device* d, eno_list& out);     // 35
void eno_list_actuators(enocean_device* d, eno_list& out);   // 36
void eno_list_vld(enocean_device* d, eno_list& out);         // 37
