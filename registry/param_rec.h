// Parameter records: one parameter of one device channel, as a family
// declares it, with its limits, its last values and a packed word of
// operations, flags, paramset kind and type.
//
// Records live in the device's `params` list in declaration order, indexed
// per device by channel and name. Their texts (name, control, unit, value
// list, STRING limits) are the family's static texts and are never copied or
// freed by the registry; a definition is shared by all records declared
// alike, so a device holds only its records' values and state.
#pragma once
#include <cstdint>
#include <span>

struct device;

// Paramset kinds (bits 12-13).
constexpr uint8_t PS_MASTER = 1;
constexpr uint8_t PS_VALUES = 2;
constexpr uint8_t PS_LINKS = 3;

// Operations (bits 0-3).
constexpr int16_t OP_READ = 1;
constexpr int16_t OP_WRITE = 2;
constexpr int16_t OP_EVENT = 4;

// Flags as sent to the controller (bits 4-11); other values pass through.
constexpr uint8_t PF_VISIBLE = 1;
constexpr uint8_t PF_INTERNAL = 2;
constexpr uint8_t PF_SERVICE = 8;

// Type codes (bits 14-16), indexes into `dptype`.
constexpr uint32_t DP_INTEGER = 0;
constexpr uint32_t DP_FLOAT = 1;
constexpr uint32_t DP_BOOL = 2;
constexpr uint32_t DP_STRING = 3;
constexpr uint32_t DP_ACTION = 4;
constexpr uint32_t DP_ENUM = 5;

// Records one device holds at most.
constexpr uint32_t PARAM_RECORDS_LIMIT = 65000;

// Bit 17: getValue is answered by the family's _fget_parameter slot.
constexpr uint32_t PARAM_FGET = 1u << 17;

// Type names by code; codes 6 and 7 are never declared.
constexpr int DPTYPE_COUNT = 6;
extern const char* const dptype[DPTYPE_COUNT];
// The name of a type code; "" for the undeclared codes.
const char* dptype_name(uint32_t code);

// A limit or default: FLOAT holds a float, STRING the text reference itself,
// every other type an i32.
union param_cell {
  int32_t i;
  float f;
  const char* s;
};

// Hook around the description of one parameter (phase 0 before, 1 after).
using param_handler_fn = void (*)(device* dev, uint16_t channel, uint8_t set_kind,
                                  const char* name, int phase);

// A parameter's definition: what a family declared of it. Shared by every
// record declared alike (same texts, type, limits and hook), kept once for
// the whole daemon and never changed once made; its texts are the family's.
struct param_spec {
  const char* name = nullptr;        // e.g. "STATE", "LEVEL"
  const char* control = nullptr;     // controller hint, e.g. "DIMMER.LEVEL"
  const char* unit = nullptr;
  const char* value_list = nullptr;  // ENUM texts, ',' separated ('|' when it starts with one)
  param_handler_fn handler = nullptr;
  param_cell min{};
  param_cell max{};
  param_cell dflt{};                 // the default
  uint32_t type = 0;                 // the type code the limits were converted by
};

// One parameter of one device channel: the per-device part only. What the
// family declared lives in the shared definition (read it with the
// accessors below); the last values of the LEVEL filter live beside the
// device's records (param_level_memory).
struct param_rec {
  param_rec* next = nullptr;  // next record of the device, in declaration order
  uint32_t bits = 0;          // packed word, see the accessors
  uint32_t def = 0;           // the shared definition (registry's own)
  uint16_t channel = 0;       // 0 is the MAINTENANCE channel
  uint16_t slot = 0;          // place in the device's record table (registry's own)
  uint16_t prev = 0;          // slot of the record before it (registry's own)
};

// The definition behind a record, and its fields.
const param_spec& param_definition(const param_rec* p);
inline const char* param_name(const param_rec* p) { return param_definition(p).name; }
inline const char* param_control(const param_rec* p) { return param_definition(p).control; }
inline const char* param_unit(const param_rec* p) { return param_definition(p).unit; }
inline const char* param_value_list(const param_rec* p) { return param_definition(p).value_list; }
inline param_handler_fn param_handler(const param_rec* p) { return param_definition(p).handler; }
inline param_cell param_min(const param_rec* p) { return param_definition(p).min; }
inline param_cell param_max(const param_rec* p) { return param_definition(p).max; }
inline param_cell param_dflt(const param_rec* p) { return param_definition(p).dflt; }
// Sets the hook around the record's description (none removes it); false
// when memory is short (the record keeps its old hook).
bool set_param_handler(param_rec* p, param_handler_fn handler);

// The LEVEL filter's memory of one record: the last value set through
// setValue, the last DIMMER.LEVEL value read back and the time of either.
struct param_levels {
  float last_set = 0;
  uint32_t last_time = 0;
  float last_rcv = 0;
};
// The record's memory, made (all 0) when it has none yet; none only when
// memory is short. Kept while the record lives, re-declarations included.
param_levels* param_level_memory(device* dev, const param_rec* p);

inline int16_t param_operations(const param_rec* p) { return static_cast<int16_t>(p->bits & 15); }
inline uint8_t param_flags(const param_rec* p) { return static_cast<uint8_t>((p->bits >> 4) & 0xFF); }
inline uint8_t param_set_kind(const param_rec* p) { return static_cast<uint8_t>((p->bits >> 12) & 3); }
inline uint32_t param_type(const param_rec* p) { return (p->bits >> 14) & 7; }
inline bool param_fget(const param_rec* p) { return (p->bits & PARAM_FGET) != 0; }
// Readable or an event source: the value can be read.
inline bool param_readable(const param_rec* p) { return (p->bits & (OP_READ | OP_EVENT)) != 0; }

// Declares or updates one parameter (same channel and non-empty name: in
// place; else appended). Texts are kept by reference; min, max and default
// are converted by type (FLOAT strtod, STRING the reference, else strtol).
// Re-declaring clears the fget bit. A MASTER parameter without the read
// operation is logged and made readable. None when memory is short or the
// device already holds PARAM_RECORDS_LIMIT records. Declaring, finding and
// removing one record costs the same however many the device holds.
param_rec* set_device_paramset(device* dev, uint16_t channel, uint8_t set_kind, const char* name,
                               uint32_t type, const char* control, int16_t operations,
                               uint8_t flags, const char* min, const char* max,
                               const char* dflt, const char* unit, const char* value_list);

// Removes every matching record: channel 99 = all, set kind 0 = all, name
// none or empty = all; a record without a name matches any name.
void del_device_paramset(device* dev, uint16_t channel, uint8_t set_kind, const char* name);

// Removes these records of the device (each once, all of them its own): the
// same as removing each by its channel and name, at the cost of one walk of
// the list for them all.
void del_device_paramset_recs(device* dev, std::span<param_rec* const> recs);

// Moves these records of the device to the end of its list, in this order
// (a family that wants its parameters described in an order of its own).
// The list is the registry's: a family reorders it only through here.
void move_device_paramsets_to_end(device* dev, std::span<param_rec* const> recs);

// A name text kept in the family's own memory may be rewritten there at any
// time: the registry looks for rewritten names before every step. While one
// of these lives, the family promises to rewrite none of the device's name
// texts (a declaration of many records at once): the registry looks once,
// when it is made, and not on each step. One device at a time; made for
// another device while one lives, it changes nothing.
class param_names_steady {
 public:
  explicit param_names_steady(device* dev);
  ~param_names_steady();
  param_names_steady(const param_names_steady&) = delete;
  param_names_steady& operator=(const param_names_steady&) = delete;

 private:
  uint64_t epoch_ = 0;  // of the promise it holds, 0 none
};

// The first record with that name on that channel (99 = any channel); none
// for a missing device or an empty name.
param_rec* get_device_paramset_rec(const device* dev, int16_t channel, const char* name);
