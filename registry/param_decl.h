// Parameter declarations as data: a family writes its parameters as rows of
// a table, and one engine turns the rows a request covers into parameter
// records through set_device_paramset.
//
// A row holds what set_device_paramset takes (channels, paramset kind, name,
// type, operations, flags, limits, unit, control, value list) and, where the
// device's state decides, the conditions of the row. The state is a word of
// bits the family computes for the device before the call: a row may need
// one of its bits set, all of some bits clear, take other flags while a bit
// is set, or ask the family's unit hook for its unit. A row without a name
// removes every parameter of its channel and paramset kind instead. The
// records keep the rows' texts by reference.
#pragma once
#include <cstdint>
#include <span>

#include "registry/param_rec.h"

// Row channels and requests.
constexpr uint16_t PD_DEVICE_LEVEL = 0xFFFF;  // the device's own MASTER parameters
constexpr uint16_t PD_EACH = 0xFFFE;          // whichever channel the family declares the row on
constexpr uint16_t PD_ALL_CHANNELS = 99;      // a request for every channel

// Request parts: both paramsets, MASTER only, VALUES only.
constexpr int PD_BOTH = 0;
constexpr int PD_MASTER = 1;
constexpr int PD_VALUES = 2;

struct param_decl {
  uint16_t first;      // channels first..last; PD_DEVICE_LEVEL the device level; PD_EACH see above
  uint16_t last;
  uint8_t set;         // PS_MASTER or PS_VALUES
  const char* name;    // none: the removal row
  uint32_t type = 0;
  int16_t ops = 0;
  uint8_t flags = 0;   // the flags; while flags_when holds (or always)
  const char* min = "";
  const char* max = "";
  const char* dflt = "";
  const char* unit = "";
  const char* control = "";
  const char* values = "";
  uint32_t when = 0;        // declared only while the state has one of these bits (0: always)
  uint32_t unless = 0;      // and none of these
  uint32_t flags_when = 0;  // flags while the state has one of these bits, else flags_else
  uint8_t flags_else = 0;
  uint8_t unit_sel = 0;     // not 0: the unit is the unit hook's text for this selector
};

// The unit text of a selector on that device; the record keeps the pointer,
// so the text is static or lives as long as the device.
using param_unit_fn = const char* (*)(device* dev, uint8_t unit_sel);

// What the engine knows of the device beyond its record.
struct param_decl_ctx {
  uint32_t state = 0;
  param_unit_fn unit = nullptr;  // none: every row's own unit
};

// Does the part (PD_BOTH, PD_MASTER, PD_VALUES) cover that paramset kind?
inline bool param_part_covers(int part, uint8_t set) {
  return part == PD_BOTH || (set == PS_MASTER ? part == PD_MASTER : part == PD_VALUES);
}

// Does the row's condition hold in that state?
bool param_decl_present(const param_decl& row, uint32_t state);

// Declares one row on that channel (the row's own channels are not looked
// at), its conditions evaluated; the record, or none (removal row, a
// condition that does not hold, memory short).
param_rec* param_decl_put(device* dev, uint16_t channel, const param_decl& row, const param_decl_ctx& ctx = {});

// Declares every row on that channel, in row order.
void param_decl_put_all(device* dev, uint16_t channel, std::span<const param_decl> rows,
                        const param_decl_ctx& ctx = {});

// Declares, in row order, the rows a request covers: the part by the rows'
// paramset kinds; channel PD_ALL_CHANNELS every row, PD_DEVICE_LEVEL the
// device-level rows, n the rows whose channels hold n (only on n). PD_EACH
// rows are left to param_decl_put_all.
void param_declare(device* dev, std::span<const param_decl> rows, uint16_t request, int part,
                   const param_decl_ctx& ctx = {});

// Row modifiers for the tables.
constexpr param_decl pd_when(param_decl d, uint32_t bits) {
  d.when = bits;
  return d;
}
constexpr param_decl pd_unless(param_decl d, uint32_t bits) {
  d.unless = bits;
  return d;
}
constexpr param_decl pd_flags_if(param_decl d, uint32_t bits, uint8_t on, uint8_t off) {
  d.flags_when = bits;
  d.flags = on;
  d.flags_else = off;
  return d;
}
constexpr param_decl pd_unit_by(param_decl d, uint8_t sel) {
  d.unit_sel = sel;
  return d;
}
