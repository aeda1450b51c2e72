// Declarations of the room panels, multifunction sensors, dimming keys,
// meters and gas sensors (kinds 35.6 to 35.10). Most of them follow the
// EEP profile the user chose.
#include "enocean/enocean_decl.h"

namespace {

constexpr uint16_t DEV = ENO_ROW_DEV, EACH = ENO_ROW_EACH;

// ---- 35.6 room panel ----
// What a profile (by its TYPE number) has: humidity; the channel-2 set
// point's variant (0 write, 1 read, 2 percent) and flags; the flags of the
// channel-3 SETPOINT, VALUE, SETPOINT_DIFF(_C) and SPEED.
struct panel_profile {
  // The TYPE number of the EEP profile, not the position in the PANEL_EEP list.
  uint8_t type;
  bool hum;
  // Selects which of the three channel-2 SETPOINT rows exists; sp2 then gives the flags for that
  // row.
  uint8_t variant;
  uint8_t sp2, sp3, value, diff, speed;
};
constexpr uint8_t V = ENO_V, I = ENO_I;
constexpr panel_profile panel_profiles[] = {
    {0x01, false, 0, V, V, V, V, V}, {0x02, false, 0, V, V, V, V, V}, {0x03, false, 0, V, V, I, V, I},
    {0x04, false, 0, V, V, I, V, V}, {0x05, false, 0, V, V, V, V, I}, {0x06, false, 0, V, V, V, V, I},
    {0x07, false, 0, I, I, I, I, V}, {0x08, false, 0, I, I, V, I, V}, {0x09, false, 0, I, I, V, I, V},
    {0x0A, false, 0, V, V, V, V, I}, {0x0B, false, 0, I, I, V, I, I}, {0x0C, false, 0, I, I, V, I, I},
    {0x0D, false, 0, I, I, V, I, I}, {0x10, true, 0, V, V, V, V, I},  {0x11, true, 0, V, V, V, V, I},
    {0x12, true, 0, V, V, I, V, I},  {0x13, true, 0, I, I, V, I, I},  {0x14, true, 0, I, I, V, I, I},
    {0x15, false, 0, V, V, I, V, I}, {0x16, false, 0, V, V, V, V, I}, {0x17, false, 0, I, I, V, I, I},
    {0x18, false, 1, V, V, V, I, V}, {0x19, true, 1, V, V, V, I, V},  {0x1A, false, 1, V, V, V, I, V},
    {0x1B, false, 0, I, I, V, I, V}, {0x1C, false, 0, I, I, V, I, V}, {0x1D, true, 2, V, V, V, I, V},
    {0x1E, false, 0, I, I, V, I, I}, {0x1F, false, 0, V, V, V, V, V}, {0x20, false, 0, V, V, V, V, I},
    {0x21, true, 0, V, V, V, V, I},
};
// Any other TYPE: no humidity, a write set point shown internal.
constexpr panel_profile panel_other = {0, false, 0, I, I, V, I, I};

// The search is linear and falls back to panel_other, so the result is a valid reference for
// unknown numbers too. Both sources are constants, so the reference does not depend on the
// device's lifetime.
const panel_profile& panel_of(const enocean_device* d) {
  const uint8_t t = static_cast<const eno_panel_device*>(d)->eep;
  for (const panel_profile& p : panel_profiles)
    if (p.type == t) return p;
  return panel_other;
}
uint8_t panel_hum(const enocean_device* d, int) { return panel_of(d).hum ? V : I; }
uint8_t panel_hum_stat(const enocean_device* d, int ch) {
  // The humidity extremes need a profile with humidity and an existing statistics object. The
  // temperature extremes need just the latter and use eno_with_stat directly.
  return panel_of(d).hum && eno_with_stat(d, ch) == V ? V : I;
}
template <uint8_t Variant>
uint8_t panel_sp2(const enocean_device* d, int) {
  // Three rows named SETPOINT compete for channel 2, and the two whose variant does not match get
  // 0. For TYPE 0x1D the variant is 2, so the percent row gets V while the writable and the
  // read-only one drop to 0.
  const panel_profile& p = panel_of(d);
  return p.variant == Variant ? p.sp2 : 0;
}
uint8_t panel_sp3(const enocean_device* d, int) { return panel_of(d).sp3; }
uint8_t panel_value(const enocean_device* d, int) { return panel_of(d).value; }
// Serves both SETPOINT_DIFF and SETPOINT_DIFF_C, so the raw number and its value in degrees are
// shown or hidden together.
uint8_t panel_diff(const enocean_device* d, int) { return panel_of(d).diff; }
uint8_t panel_speed(const enocean_device* d, int) { return panel_of(d).speed; }

// The list skips 0E and 0F, so an index is not a TYPE: up to index 12 the TYPE is index + 1, from
// 13 on index + 3. Index 13 is 0x10 and index 30 is 0x21. The default 2 is 4BS-10-03.
constexpr eno_param PANEL_EEP = eno_p(
    PS_MASTER, "EEP", DP_ENUM, ENO_RW, ENO_V, "0", "30", "2", "",
    "4BS-10-01,4BS-10-02,4BS-10-03,4BS-10-04,4BS-10-05,4BS-10-06,4BS-10-07,4BS-10-08,4BS-10-09,4BS-10-0A,"
    "4BS-10-0B,4BS-10-0C,4BS-10-0D,4BS-10-10,4BS-10-11,4BS-10-12,4BS-10-13,4BS-10-14,4BS-10-15,4BS-10-16,"
    "4BS-10-17,4BS-10-18,4BS-10-19,4BS-10-1A,4BS-10-1B,4BS-10-1C,4BS-10-1D,4BS-10-1E,4BS-10-1F,4BS-10-20,"
    "4BS-10-21");
constexpr eno_param SETPOINT_RANGE = eno_p(PS_MASTER, "SETPOINT_RANGE", DP_INTEGER, ENO_RW, ENO_V, "1", "100", "8", ENO_DEG);
constexpr eno_param SETPOINT_STEP = eno_p(PS_MASTER, "SETPOINT_STEP", DP_FLOAT, ENO_RW, ENO_V, "0.1", "1", "0.5", ENO_DEG);
constexpr eno_param PANEL_TEMPERATURE = eno_p(PS_VALUES, "TEMPERATURE", DP_FLOAT, ENO_R, ENO_V, "-100", "200", "0", ENO_DEG);
constexpr eno_param PANEL_HUMIDITY = eno_p(PS_VALUES, "HUMIDITY", DP_INTEGER, ENO_R, ENO_V, "0", "100", "0", "%");
constexpr eno_param PANEL_DEW_POINT = eno_p(PS_VALUES, "DEW_POINT", DP_FLOAT, ENO_R, ENO_V, "-100", "100", "0", ENO_DEG);
constexpr eno_param PANEL_ABS_HUMIDITY = eno_p(PS_VALUES, "ABS_HUMIDITY", DP_FLOAT, ENO_R, ENO_V, "0", "500", "0", ENO_GM3);
// Internal by its own flags and listed without a condition, so unlike HUMIDITY it does not react
// to the profile.
constexpr eno_param PANEL_HUMIDITYF = eno_p(PS_VALUES, "HUMIDITYF", DP_FLOAT, ENO_R, ENO_I, "0", "100", "0", "%");
constexpr eno_param SETPOINT_WRITE =
    eno_p(PS_VALUES, "SETPOINT", DP_FLOAT, ENO_RWE, ENO_V, "5", "30", "20", ENO_DEG, "", "TEMP.SETPOINT");
constexpr eno_param SETPOINT_READ =
    eno_p(PS_VALUES, "SETPOINT", DP_FLOAT, ENO_RE, ENO_V, "0", "40", "20", ENO_DEG, "", "TEMP.SETPOINT");
constexpr eno_param SETPOINT_PERCENT =
    eno_p(PS_VALUES, "SETPOINT", DP_FLOAT, ENO_RE, ENO_V, "0", "100", "50", "%", "", "TEMP.SETPOINT");
// The channel-3 set point is a separate declaration without the TEMP.SETPOINT control that the
// channel-2 rows carry.
constexpr eno_param SETPOINT_CH3 = eno_p(PS_VALUES, "SETPOINT", DP_FLOAT, ENO_RE, ENO_V, "0", "40", "20", ENO_DEG);
constexpr eno_param PANEL_VALUE = eno_p(PS_VALUES, "VALUE", DP_INTEGER, ENO_RE, ENO_V, "0", "3", "0");
constexpr eno_param SETPOINT_DIFF = eno_p(PS_VALUES, "SETPOINT_DIFF", DP_INTEGER, ENO_RE, ENO_V, "0", "255", "128");
constexpr eno_param SETPOINT_DIFF_C = eno_p(PS_VALUES, "SETPOINT_DIFF_C", DP_FLOAT, ENO_RE, ENO_V, "-50", "50", "0", ENO_DEG);
constexpr eno_param SPEED = eno_p(PS_VALUES, "SPEED", DP_INTEGER, ENO_RE, ENO_V, "0", "7", "0");

// Statistics and offsets belong to channel 1, while the range and step of the set point are
// configured on channel 3. The set point itself appears on channel 2 in one of three forms and
// once more, read-only, on channel 3.
constexpr eno_decl panel[] = {
    {DEV, &P_DEVICE},
    {DEV, &P_CODE},
    {DEV, &PANEL_EEP},
    {DEV, &P_CYCLIC_INFO_MSG},
    {DEV, &P_LEARN},
    {1, &P_TEMP_OFFSET},
    {1, &P_HUM_OFFSET},
    {1, &P_STATISTIC},
    {1, &P_RESET_M, eno_with_stat},
    {3, &SETPOINT_RANGE},
    {3, &SETPOINT_STEP},
    {3, &P_CMD_EXEC_TRUE},
    {3, &P_CMD_EXEC_FALSE},
    {0, &P_LOWBAT},
    {0, &P_RSSI_PEER},
    {0, &P_UNREACH},
    {1, &PANEL_TEMPERATURE},
    {1, &PANEL_HUMIDITY, panel_hum},
    {1, &PANEL_DEW_POINT, panel_hum},
    {1, &PANEL_ABS_HUMIDITY, panel_hum},
    {1, &PANEL_HUMIDITYF},
    {1, &P_TEMP_MIN_24H, eno_with_stat},
    {1, &P_TEMP_MAX_24H, eno_with_stat},
    {1, &P_HUM_MIN_24H, panel_hum_stat},
    {1, &P_HUM_MAX_24H, panel_hum_stat},
    {2, &SETPOINT_WRITE, panel_sp2<0>},
    {2, &SETPOINT_READ, panel_sp2<1>},
    {2, &SETPOINT_PERCENT, panel_sp2<2>},
    {3, &SETPOINT_CH3, panel_sp3},
    {3, &PANEL_VALUE, panel_value},
    {3, &SETPOINT_DIFF, panel_diff},
    {3, &SETPOINT_DIFF_C, panel_diff},
    {3, &SPEED, panel_speed},
};

// ---- 35.7 multifunction sensor ----
// eep is the list index: 0 = 4BS-14-01 ... 9 = 4BS-14-0A.
const eno_multi_device* multi(const enocean_device* d) { return static_cast<const eno_multi_device*>(d); }
// Indexes 8 and 9 are 4BS-14-09 and 4BS-14-0A, the two profiles that can act as window handle or,
// with flag bit 11 set, as shutter contact.
bool handle_profile(const enocean_device* d) { return multi(d)->eep == 8 || multi(d)->eep == 9; }
bool shutter(const enocean_device* d) { return multi(d)->flags & (1u << 11); }
uint8_t only_handle(const enocean_device* d, int) { return handle_profile(d) ? V : 0; }
uint8_t only_0a(const enocean_device* d, int) { return multi(d)->eep == 9 ? V : 0; }
// Uses 0 where handle_shown uses I: the MSG_FOR_POS settings get no flags at all outside handle
// use, while the handle's values merely turn internal.
uint8_t handle_positions(const enocean_device* d, int) { return handle_profile(d) && !shutter(d) ? V : 0; }
uint8_t contact_shown(const enocean_device* d, int) {
  const uint8_t e = multi(d)->eep;
  // For the handle profiles this is the counterpart of handle_shown. At index 8 with bit 11 set
  // the door contact on channel 1 is V and the handle on channel 3 is I; with the bit clear it is
  // the other way round. Indexes 4 and 5 have neither.
  if (e <= 3 || e == 6 || e == 7) return V;
  if (e == 8 || e == 9) return shutter(d) ? V : I;
  return I;
}
uint8_t handle_shown(const enocean_device* d, int) { return handle_profile(d) && !shutter(d) ? V : I; }
uint8_t multi_brightness(const enocean_device* d, int) {
  const uint8_t e = multi(d)->eep;
  return e == 1 || e == 3 || e == 5 ? V : I;
}
uint8_t multi_motion(const enocean_device* d, int) {
  const uint8_t e = multi(d)->eep;
  // The profile must have motion and flag bit 12 must be clear. Index 9 with bit 12 set therefore
  // keeps MOTION internal, and so would index 2.
  const bool profile = (e >= 2 && e <= 5) || e == 7 || e == 9;
  return profile && !(multi(d)->flags & (1u << 12)) ? V : I;
}
uint8_t multi_lock(const enocean_device* d, int) {
  const uint8_t e = multi(d)->eep;
  // Indexes 6 and 7 are 4BS-14-07 and 4BS-14-08, which also show the door contact.
  return e == 6 || e == 7 ? V : I;
}

constexpr const char* MSG_LIST = "NO_MSG,CLOSED,OPEN,TILTED";
constexpr eno_param MULTI_EEP =
    eno_p(PS_MASTER, "EEP", DP_ENUM, ENO_RW, ENO_V, "0", "9", "0", "",
          "4BS-14-01,4BS-14-02,4BS-14-03,4BS-14-04,4BS-14-05,4BS-14-06,4BS-14-07,4BS-14-08,4BS-14-09,4BS-14-0A");
constexpr eno_param MULTI_LOW_BAT = eno_p(PS_MASTER, "LOW_BAT_LIMIT", DP_FLOAT, ENO_RW, ENO_V, "0", "5.0", "2.6", "V");
constexpr eno_param SHUTTER_CONTACT = eno_bool(PS_MASTER, "SHUTTER_CONTACT", ENO_RW);
constexpr eno_param MOTION_DETECTOR = eno_bool(PS_MASTER, "MOTION_DETECTOR", ENO_RW);
// Defaults as the record starts (flags 0x1B3: A 3, B 2, C 1), so that a
// reset to defaults keeps the meaning of the positions.
constexpr eno_param MULTI_POS_C = eno_p(PS_MASTER, "MSG_FOR_POS_C", DP_ENUM, ENO_RW, ENO_V, "0", "3", "1", "", MSG_LIST);
// In MSG_LIST 2 is OPEN, 1 CLOSED and 3 TILTED. Positions A and C have the opposite defaults of
// the RPS handle, where A is 1 and C is 3, so the declarations must not be shared.
constexpr eno_param MULTI_POS_B = eno_p(PS_MASTER, "MSG_FOR_POS_B", DP_ENUM, ENO_RW, ENO_V, "0", "3", "2", "", MSG_LIST);
constexpr eno_param MULTI_POS_A = eno_p(PS_MASTER, "MSG_FOR_POS_A", DP_ENUM, ENO_RW, ENO_V, "0", "3", "3", "", MSG_LIST);
constexpr eno_param STATE_DOOR = eno_bool(PS_VALUES, "STATE", ENO_RE, ENO_V, "DOOR_SENSOR.STATE");
constexpr eno_param MULTI_BAT = eno_p(PS_VALUES, "BAT_VOLTAGE", DP_FLOAT, ENO_RE, ENO_V, "0", "5.0", "0", "V");
constexpr eno_param MULTI_BRIGHTNESS = eno_p(PS_VALUES, "BRIGHTNESS", DP_INTEGER, ENO_RE, ENO_V, "0", "1000", "0", "lx");
constexpr eno_param MOTION = eno_bool(PS_VALUES, "MOTION", ENO_RE);
constexpr eno_param LOCK_V = eno_bool(PS_VALUES, "LOCK", ENO_RE);
// Counts CLOSED 0, TILTED 1, OPEN 2, an order different from MSG_LIST, so a configured message has
// to be translated by name and not by index.
constexpr eno_param STATE_RHS =
    eno_p(PS_VALUES, "STATE", DP_ENUM, ENO_RE, ENO_V, "0", "2", "0", "", "CLOSED,TILTED,OPEN", "RHS.STATE");

// Channels 1 to 3 start with the ENO_CLEAR_MASTER marker before their own settings. The INHIBIT
// rows use the condition of the STATE on their channel, so state and lock-out appear together; a
// change to one condition should cover both rows.
constexpr eno_decl multifunction[] = {
    {DEV, &P_DEVICE},
    {DEV, &P_CODE},
    {DEV, &MULTI_EEP},
    {DEV, &P_CYCLIC_INFO_MSG},
    {DEV, &P_LEARN},
    {DEV, &MULTI_LOW_BAT},
    {DEV, &P_CMD_EXEC},
    {1, &ENO_CLEAR_MASTER},
    {1, &SHUTTER_CONTACT, only_handle},
    {2, &ENO_CLEAR_MASTER},
    {2, &MOTION_DETECTOR, only_0a},
    {3, &ENO_CLEAR_MASTER},
    {3, &MULTI_POS_C, handle_positions},
    {3, &MULTI_POS_B, handle_positions},
    {3, &MULTI_POS_A, handle_positions},
    {0, &P_LOWBAT},
    {0, &P_RSSI_PEER},
    {0, &P_UNREACH},
    {1, &STATE_DOOR, contact_shown},
    {1, &P_INHIBIT_V, contact_shown},
    {2, &MULTI_BAT},
    {2, &MULTI_BRIGHTNESS, multi_brightness},
    {2, &MOTION, multi_motion},
    {2, &LOCK_V, multi_lock},
    {3, &STATE_RHS, handle_shown},
    {3, &P_INHIBIT_V, handle_shown},
};

// ---- 35.8 dimming key ----
constexpr eno_param DIM_LEVEL =
    eno_p(PS_VALUES, "LEVEL", DP_FLOAT, ENO_RE, ENO_V, "0", "1", "0", "100%", "", "DIMMER.LEVEL");

constexpr eno_decl dimkey[] = {
    {DEV, &P_DEVICE}, {DEV, &P_CODE},     {DEV, &P_LEARN},   {1, &P_CMD_EXEC},
    {0, &P_RSSI_PEER}, {1, &DIM_LEVEL}, {1, &P_INHIBIT_V},
};

// ---- 35.9 meter ----
const char* energy_unit(const enocean_device* d, int) {
  // The unit follows the chosen profile, so the declarations leave it empty and the fourth table
  // column supplies it. Indexes 2 and 3 count volume, with the cubed sign written as an HTML
  // entity. Index 0 counts without a unit.
  switch (static_cast<const eno_meter_device*>(d)->eep) {
    case 1: return "kWh";
    case 2:
    case 3: return "m&#179;";
    default: return "";
  }
}
// The flow rate is in liters while energy_unit counts cubic meters, so a steady 1 liter/s for 1000
// s corresponds to 1 m³ on the counter.
const char* power_unit(const enocean_device* d, int) {
  switch (static_cast<const eno_meter_device*>(d)->eep) {
    case 0: return "1/s";
    case 1: return "W";
    case 2:
    case 3: return "liter/s";
    default: return "";
  }
}

constexpr eno_param METER_EEP =
    eno_p(PS_MASTER, "EEP", DP_ENUM, ENO_RW, ENO_V, "0", "5", "0", "", "4BS-12-00,4BS-12-01,4BS-12-02,4BS-12-03");
constexpr eno_param ACTIVE = eno_bool(PS_MASTER, "ACTIVE", ENO_RW, ENO_V, "", "1");
constexpr eno_param RESET_MASTER = eno_bool(PS_MASTER, "RESET", ENO_RW);
// Takes the same unit and the same upper bound as METER, so a value entered here can be compared
// directly with the one shown.
constexpr eno_param SETMETER = eno_p(PS_MASTER, "SETMETER", DP_FLOAT, ENO_RW, ENO_V, "0", "999999999", "0");
constexpr eno_param POWER = eno_p(PS_VALUES, "POWER", DP_FLOAT, ENO_RE, ENO_V, "0", "4294967295", "0");
constexpr eno_param ENERGY_COUNTER = eno_p(PS_VALUES, "ENERGY_COUNTER", DP_FLOAT, ENO_RE, ENO_V, "0", "4294967295", "0");
constexpr eno_param SUM_1H = eno_p(PS_VALUES, "SUM_1H", DP_FLOAT, ENO_RE, ENO_V, "0", "4294967295", "0");
constexpr eno_param SUM_24H = eno_p(PS_VALUES, "SUM_24H", DP_FLOAT, ENO_RE, ENO_V, "0", "4294967295", "0");
constexpr eno_param METER = eno_p(PS_VALUES, "METER", DP_FLOAT, ENO_RE, ENO_V, "0", "999999999", "0");

// Rows with a unit function but no condition need the explicit nullptr in the third column,
// because the unit function is the fourth.
constexpr eno_decl meter[] = {
    {DEV, &P_DEVICE},
    {DEV, &P_CODE},
    {DEV, &METER_EEP},
    {DEV, &P_CYCLIC_INFO_MSG},
    {DEV, &P_LEARN},
    {EACH, &ACTIVE},
    {EACH, &RESET_MASTER},
    {EACH, &SETMETER, nullptr, energy_unit},
    {0, &P_RSSI_PEER},
    {0, &P_UNREACH},
    {EACH, &POWER, nullptr, power_unit},
    {EACH, &ENERGY_COUNTER, nullptr, energy_unit},
    {EACH, &SUM_1H, nullptr, energy_unit},
    {EACH, &SUM_24H, nullptr, energy_unit},
    {EACH, &METER, nullptr, energy_unit},
};

// ---- 35.10 gas and air quality ----
// eep holds the profile's TYPE number (2, 4..12).
const eno_gas_device* gas(const enocean_device* d) { return static_cast<const eno_gas_device*>(d); }
bool voc_profile(const enocean_device* d) { return gas(d)->eep == 0x05 || gas(d)->eep == 0x0C; }
// By TYPE - 2: bit 0 LOW_BAT_LIMIT, bit 1 TEMP_OFFSET, bit 2 HUM_OFFSET shown.
constexpr uint8_t gas_master[] = {0x1A, 0x00, 0x0E, 0x08, 0x08, 0x70, 0x08, 0x08, 0x0B, 0x09, 0x08};
// Guards the lookup in gas_master, whose eleven entries cover TYPE 2 to 12 at index 0 to 10. A
// smaller TYPE would give a negative index and a larger one would read past the end.
bool gas_typed(const enocean_device* d) { return gas(d)->eep >= 2 && gas(d)->eep <= 12; }
template <int Bit>
uint8_t gas_master_bit(const enocean_device* d, int) {
  return gas_typed(d) && (gas_master[gas(d)->eep - 2] & (1 << Bit)) ? V : I;
}
// Both VOC profiles, 5 and 12, lie inside the typed range, so the filter and VALUE_ID are visible
// for exactly the same devices.
uint8_t gas_filter(const enocean_device* d, int) { return gas_typed(d) && voc_profile(d) ? V : I; }
uint8_t gas_voc_id(const enocean_device* d, int) { return voc_profile(d) ? V : I; }
template <int Bit>
uint8_t reported(const enocean_device* d, int) {
  // These rows follow the dps bits of the device instead of the profile table. With dps 0x0A, bits
  // 1 and 3 are set, so TEMPERATURE and VALUE are visible and battery, humidity and the PM values
  // stay internal.
  return gas(d)->dps & (1 << Bit) ? V : I;
}
const char* gas_unit(const enocean_device* d, int) {
  const uint8_t t = gas(d)->eep;
  // The unit selector has a meaning only together with the TYPE. Selector 1 is "cpm" for 0x0B but
  // a mass concentration for 0x0C, and selectors 2 and 3 apply to 0x0B alone. Other combinations
  // give an empty string, so callers never get null.
  switch (gas(d)->unit) {
    case 0:
      if (t == 0x02 || t == 0x04 || t == 0x08 || t == 0x09 || t == 0x0A) return "ppm";
      if (t == 0x05 || t == 0x0C) return "ppb";
      if (t == 0x06) return "Bq/m&#179";
      if (t == 0x0B) return "&#181;Sv/h";
      return "";
    case 1: return t == 0x0B ? "cpm" : t == 0x0C ? "&#181;g/m&#179" : "";
    case 2: return t == 0x0B ? "Bq/L" : "";
    case 3: return t == 0x0B ? "Bq/kg" : "";
    default: return "";
  }
}

// List index and stored TYPE differ: index 0 is TYPE 2, and from index 1 on the TYPE is index + 3,
// because the list has no 03. The default 9 is therefore TYPE 12.
constexpr eno_param GAS_EEP =
    eno_p(PS_MASTER, "EEP", DP_ENUM, ENO_RW, ENO_V, "0", "9", "9", "",
          "4BS-09-02,4BS-09-04,4BS-09-05,4BS-09-06,4BS-09-07,4BS-09-08,4BS-09-09,4BS-09-0A,4BS-09-0B,4BS-09-0C");
// Index 0 is ALL, so the number in a name is not its index: names 0 to 20 sit one higher, at 1 to
// 21. As 21 is missing, 22 to 35 match their index, and 255 is the last at 36.
constexpr eno_param VALUE_FILTER = eno_p(
    PS_MASTER, "VALUE_FILTER", DP_ENUM, ENO_RW, ENO_V, "0", "36", "0", "",
    "ALL,0: VOCT,1: Formaldehyde,2: Benzene,3: Styrene,4: Toluene,5: Tetrachlorethylene,6: Xylene,7: n-Hexane,"
    "8: n-Octane,9: Cyclopentane,10: Methanol,11: Ethanol,12: 1-Pentanol,13: Acetone,14: ethylene Oxide,"
    "15: Acetaldehyde ue,16: Acetic Acid,17: Propionice Acid,18: Valeric Acid,19: Butyric Acid,20: Ammoniac,"
    "22: Hydrogen Solfide,23: Dimethylsulfide,24: 2-Butanol,25: 2-Methylpropanol,26: Diethyl ether,"
    "27: Naphtalene,28: 4-Phenylcylohexene,29: Limonene,30: Trichloroethylene,31: Isovaleric acid,32: Indolene,"
    "33: Cadaverine,34: Putrescine,35: Caproic acid,255: Ozone");
constexpr eno_param GAS_LOW_BAT = eno_p(PS_MASTER, "LOW_BAT_LIMIT", DP_FLOAT, ENO_RW, ENO_V, "0", "5.1", "2.6", "V");
constexpr const char* PM_UNIT = "&#181;g/m&#179;";
constexpr eno_param PM_1 = eno_p(PS_VALUES, "PM_1", DP_INTEGER, ENO_R, ENO_V, "0", "511", "0", PM_UNIT);
constexpr eno_param PM_25 = eno_p(PS_VALUES, "PM_25", DP_INTEGER, ENO_R, ENO_V, "0", "511", "0", PM_UNIT);
constexpr eno_param PM_10 = eno_p(PS_VALUES, "PM_10", DP_INTEGER, ENO_R, ENO_V, "0", "511", "0", PM_UNIT);
constexpr eno_param GAS_TEMPERATURE = eno_p(PS_VALUES, "TEMPERATURE", DP_FLOAT, ENO_R, ENO_V, "-100", "200", "0", ENO_DEG);
constexpr eno_param GAS_HUMIDITY = eno_p(PS_VALUES, "HUMIDITY", DP_INTEGER, ENO_R, ENO_V, "0", "100", "0", "%");
constexpr eno_param GAS_HUMIDITYF = eno_p(PS_VALUES, "HUMIDITYF", DP_FLOAT, ENO_R, ENO_I, "0", "100", "0", "%");
constexpr eno_param GAS_VALUE = eno_p(PS_VALUES, "VALUE", DP_FLOAT, ENO_R, ENO_V, "0", "655360000", "0");
// Has the same range as the VALUE_FILTER index, 0 to 36.
constexpr eno_param VALUE_ID = eno_p(PS_VALUES, "VALUE_ID", DP_INTEGER, ENO_R, ENO_V, "0", "36", "0");
constexpr eno_param GAS_BAT = eno_p(PS_VALUES, "BAT_VOLTAGE", DP_FLOAT, ENO_R, ENO_V, "0", "5.1", "0", "V");

// MASTER rows follow the profile while most value rows follow the reported data points, so a
// setting can be visible before its value is. HUMIDITYF has no condition and stays internal
// through its own flags.
constexpr eno_decl gas_sensor[] = {
    {DEV, &P_DEVICE},
    {DEV, &P_CODE},
    {DEV, &GAS_EEP},
    {DEV, &P_CYCLIC_INFO_MSG},
    {DEV, &P_LEARN},
    {1, &VALUE_FILTER, gas_filter},
    {1, &GAS_LOW_BAT, gas_master_bit<0>},
    {1, &P_TEMP_OFFSET, gas_master_bit<1>},
    {1, &P_HUM_OFFSET, gas_master_bit<2>},
    {0, &P_LOWBAT},
    {0, &P_RSSI_PEER},
    {0, &P_UNREACH},
    {1, &PM_1, reported<4>},
    {1, &PM_25, reported<5>},
    {1, &PM_10, reported<6>},
    {1, &GAS_TEMPERATURE, reported<1>},
    {1, &GAS_HUMIDITY, reported<2>},
    {1, &GAS_HUMIDITYF},
    {1, &GAS_VALUE, reported<3>, gas_unit},
    {1, &VALUE_ID, gas_voc_id},
    {1, &GAS_BAT, reported<0>},
};

}  // namespace

// Exported for the lookup in eno_decls(), while the row arrays and conditions stay local, so names
// such as SPEED or ACTIVE can recur in the other declaration files with different contents.
constexpr eno_decl_table eno_decl_35_6 = ENO_TABLE(panel);
constexpr eno_decl_table eno_decl_35_7 = ENO_TABLE(multifunction);
constexpr eno_decl_table eno_decl_35_8 = ENO_TABLE(dimkey);
constexpr eno_decl_table eno_decl_35_9 = ENO_TABLE(meter);
constexpr eno_decl_table eno_decl_35_10 = ENO_TABLE(gas_sensor);
