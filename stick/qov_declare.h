// The parameter declarations of the qov family as rows of a table, walked by
// the registry's declaration engine for a request (channel, part). Rows whose
// presence, flags or unit follow the device's settings name a condition or a
// unit selector, evaluated on the record at the moment of the call.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

#include "registry/param_decl.h"
#include "stick/qov_records.h"

// Conditions of rows.
enum qov_cond : uint8_t {
  QC_ALWAYS = 0,
  QC_GAS_METER,      // EM1000 meter type 3
  QC_SET_DP,         // ESA: SET_DP on
  QC_ESA_GAS,        // ESA mode 2 or more
  QC_ESA_ENERGY,     // ESA mode 0 or 1
  QC_ESA_SET_ENERGY, // ESA: SET_DP on and mode below 2
  QC_ESA_RAW,        // ESA: mode 0 and SET_DP off
  QC_STAT,           // a statistics block exists
  QC_HMS_TEMP,       // types 12, 13
  QC_HMS_TF,         // type 12
  QC_HMS_TF_STAT,    // type 12 with a statistics block
  QC_HMS_DEW,        // type 12 with the dew point on
  QC_HMS_OTHER,      // the alarm and contact types
  QC_HMS_CONTACT,    // type 16
  QC_HMS_ALARM,      // the alarm types
  QC_HMS_NAMED,      // MODE 0 or 1
  QC_HMS_CODED,      // MODE 0
  QC_HMS_SET_STATES, // MODE 2
};

// Units that follow the settings.
enum qov_unit : uint8_t {
  QU_TEXT = 0,   // the row's own text
  QU_EM_SUM,     // kWh, Wh, m3 by meter type
  QU_EM_MAX,     // kW, W, m3/h
  QU_EM_MEAN,    // kW, W, m3
  QU_EM_SETMETER,// kWh, Wh
  QU_ESA_SUM,    // by mode: "", kWh, m3
  QU_ESA_LAST,   // "", W, m3
  QU_ESA_WH,     // "Wh", empty in mode 0
  QU_ESA_W,      // "W", empty in mode 0
};

// The rows are the registry's declaration rows; a row's conditions are bits
// of qov_state, its unit selector a qov_unit. A BOOL row spells its limits.
using qov_decl = param_decl;

// The rows of a type (empty outside the family).
std::span<const qov_decl> qov_decls(int type);
std::span<const qov_decl> qov_decls_em();
std::span<const qov_decl> qov_decls_esa();
// FHT kinds (7 to 10) and the HMS100 types.
std::span<const qov_decl> qov_decls_sensors(int type);

// Evaluates a condition on the record.
bool qov_condition(device* dev, uint8_t cond);
// The conditions that hold on the record, bit 1 << cond each.
uint32_t qov_state(device* dev);
// The unit text of a selector on the record.
const char* qov_unit_text(device* dev, uint8_t unit_sel);

// Row modifiers for the tables.
constexpr uint32_t qov_bit(uint8_t cond) { return cond == QC_ALWAYS ? 0 : 1u << cond; }
constexpr qov_decl when(qov_decl d, uint8_t cond) { return pd_when(d, qov_bit(cond)); }
constexpr qov_decl flags_if(qov_decl d, uint8_t cond, uint8_t on, uint8_t off) {
  return pd_flags_if(d, qov_bit(cond), on, off);
}
constexpr qov_decl unit_by(qov_decl d, uint8_t sel) { return pd_unit_by(d, sel); }

// Shorthands of the tables.
namespace qd {
constexpr uint16_t DEV = QOV_DEVICE_LEVEL;
constexpr uint8_t M = PS_MASTER, V = PS_VALUES;
constexpr int16_t R = OP_READ, W = OP_WRITE, RW = OP_READ | OP_WRITE, RE = OP_READ | OP_EVENT,
                  RWE = OP_READ | OP_WRITE | OP_EVENT;
constexpr uint8_t VIS = PF_VISIBLE, INT = PF_INTERNAL, VS = PF_VISIBLE | PF_SERVICE;
constexpr const char* DEG = "&#176;C";
constexpr const char* M3 = "m&#179;";
constexpr qov_decl RSSI_PEER{0, 0, V, "RSSI_PEER", DP_INTEGER, RE, VIS, "-255", "0", "-255", "dBm"};
}  // namespace qd
