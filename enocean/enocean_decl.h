// Parameter declarations as data: per kind one table of rows, walked by one
// engine (enocean_sync.cpp). A row names a channel, a declaration and,
// where the kind's state decides, the flags it gets (0: not declared) and
// its unit.
#pragma once
#include <cstddef>
#include <cstdint>

#include "enocean/enocean_device.h"
#include "registry/param_rec.h"

// What set_device_paramset gets; every text is static.
struct eno_param {
  uint8_t set;         // PS_MASTER or PS_VALUES; 0 marks the removal row
  const char* name;
  uint32_t type;       // DP_INTEGER ... DP_ENUM
  int16_t ops;
  uint8_t flags;
  const char* min;
  const char* max;
  const char* dflt;
  const char* unit;
  const char* list;
  const char* control;
};

// Flags to declare with on that channel; 0 leaves the row out.
using eno_shown_fn = uint8_t (*)(const enocean_device* d, int channel);
// The unit text on that channel (static).
using eno_unit_fn = const char* (*)(const enocean_device* d, int channel);

// Row channels besides 0..16.
constexpr uint16_t ENO_ROW_DEV = 0xFFFF;   // device level
constexpr uint16_t ENO_ROW_EACH = 0xFFFE;  // every channel 1..channels

struct eno_decl {
  uint16_t channel;
  const eno_param* p;
  eno_shown_fn shown = nullptr;  // none: p->flags
  eno_unit_fn unit = nullptr;    // none: p->unit
};

struct eno_decl_table {
  const eno_decl* rows;
  size_t count;
};

// The table of a kind; none for a kind without declarations.
const eno_decl_table* eno_decls(enocean_kind kind);

// ---- Building blocks of the tables ----
constexpr int16_t ENO_R = OP_READ, ENO_W = OP_WRITE, ENO_E = OP_EVENT;
constexpr int16_t ENO_RW = ENO_R | ENO_W, ENO_RE = ENO_R | ENO_E, ENO_RWE = ENO_R | ENO_W | ENO_E;
constexpr int16_t ENO_WE = ENO_W | ENO_E;
constexpr uint8_t ENO_V = PF_VISIBLE, ENO_I = PF_INTERNAL, ENO_VI = PF_VISIBLE | PF_INTERNAL,
                  ENO_VS = PF_VISIBLE | PF_SERVICE, ENO_IS = PF_INTERNAL | PF_SERVICE;

constexpr eno_param eno_p(uint8_t set, const char* name, uint32_t type, int16_t ops, uint8_t flags,
                          const char* min = "", const char* max = "", const char* dflt = "",
                          const char* unit = "", const char* list = "", const char* control = "") {
  return {set, name, type, ops, flags, min, max, dflt, unit, list, control};
}
// A BOOL of 0..1 with default 0 (or the given one).
constexpr eno_param eno_bool(uint8_t set, const char* name, int16_t ops, uint8_t flags = ENO_V,
                             const char* control = "", const char* dflt = "0") {
  return {set, name, DP_BOOL, ops, flags, "0", "1", dflt, "", "", control};
}
constexpr eno_param eno_string(uint8_t set, const char* name, int16_t ops, uint8_t flags = ENO_V,
                               const char* unit = "", const char* control = "") {
  return {set, name, DP_STRING, ops, flags, "", "", "", unit, "", control};
}
constexpr eno_param eno_action(const char* name, int16_t ops, uint8_t flags = ENO_V, const char* control = "") {
  return {PS_VALUES, name, DP_ACTION, ops, flags, "", "", "", "", "", control};
}

// The removal row: every MASTER parameter of the channel goes before the
// channel's rows are declared again.
extern const eno_param ENO_CLEAR_MASTER;

// Unit texts.
inline constexpr const char* ENO_DEG = "&#176;C";
inline constexpr const char* ENO_GM3 = "g/m&#179;";

// Recurring declarations.
extern const eno_param P_DEVICE, P_CODE, P_LEARN, P_CYCLIC_INFO_MSG, P_INHIBIT_M, P_CMD_EXEC_TRUE,
    P_CMD_EXEC_FALSE, P_CMD_EXEC, P_LONGPRESS_TIME, P_INSTANT_LONGPRESS, P_TEMP_OFFSET, P_HUM_OFFSET,
    P_STATISTIC, P_RSSI_PEER, P_UNREACH, P_STICKY_UNREACH, P_LOWBAT, P_INHIBIT_V, P_PRESS_SHORT,
    P_PRESS_LONG, P_WORKING, P_KEYPRESS_TIME, P_RESET_M, P_TEMP_MIN_24H, P_TEMP_MAX_24H, P_HUM_MIN_24H,
    P_HUM_MAX_24H, P_TEMPERATURE, P_HUMIDITYF, P_INVERT, P_BIDI, P_ON_TIME_86400, P_WORKING_VI, P_TOGGLE,
    P_INSTALL_TEST, P_ID_BASE_R, P_ID_BASE_RW, P_LOCK, P_ID, P_TEACH;

// Shared conditions.
uint8_t eno_with_stat(const enocean_device* d, int channel);  // V with a statistics block, else I
uint8_t eno_lock_off(const enocean_device* d, int channel);   // type 36: V while LOCK is off
uint8_t eno_lock_on(const enocean_device* d, int channel);    // type 36: V while LOCK is on
// The statistics block of a kind that keeps one, else none.
const weather_stat* eno_stat_of(const enocean_device* d);

// The kinds' tables.
extern const eno_decl_table eno_decl_33, eno_decl_34;
extern const eno_decl_table eno_decl_35_0, eno_decl_35_1, eno_decl_35_2, eno_decl_35_3, eno_decl_35_4,
    eno_decl_35_5;
extern const eno_decl_table eno_decl_35_6, eno_decl_35_7, eno_decl_35_8, eno_decl_35_9, eno_decl_35_10;
extern const eno_decl_table eno_decl_36_0, eno_decl_36_1, eno_decl_36_2, eno_decl_36_3, eno_decl_36_4,
    eno_decl_36_5;
extern const eno_decl_table eno_decl_37_0, eno_decl_37_1, eno_decl_37_2, eno_decl_37_3, eno_decl_37_4,
    eno_decl_37_5, eno_decl_37_6, eno_decl_37_7;

#define ENO_TABLE(rows) \
  { rows, sizeof(rows) / sizeof((rows)[0]) }
