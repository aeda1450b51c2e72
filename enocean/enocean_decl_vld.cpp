// Declarations of the VLD devices and the Smart-Ack client (type 37).
#include "enocean/enocean_decl.h"

namespace {

// Describes eight device kinds as constant row tables, with parameters that are often shared
// between kinds. A row names its place (DEV, EACH or a channel number) and a parameter, then
// optionally a function for the flags and another for the unit. The functions cast the device
// record to the type of their own kind and read devtype or flags, so what a device shows follows
// its stored settings without a table of its own. Since shared parameters are reached by pointer,
// changing one, such as BAT_STATE, changes it in each table that lists it. The ENO_TABLE objects
// at the end give the arrays their outside names.
constexpr uint16_t DEV = ENO_ROW_DEV, EACH = ENO_ROW_EACH;
constexpr uint8_t V = ENO_V, I = ENO_I;

// ---- 37.0 switch with metering: TYPE 1 to 3 measure ----
const eno_vld_switch_device* sw(const enocean_device* d) { return static_cast<const eno_vld_switch_device*>(d); }
// The range matches the SW_TYPE list: 0 is the plain switch, 1 to 3 are the entries after it. The
// cast in sw() is unchecked, so d must be an eno_vld_switch_device.
bool measuring(const enocean_device* d) { return sw(d)->devtype >= 1 && sw(d)->devtype <= 3; }
uint8_t only_measuring(const enocean_device* d, int) { return measuring(d) ? V : 0; }
uint8_t when_measuring(const enocean_device* d, int) { return measuring(d) ? V : I; }
// Flags = 2 - entry, by TYPE - 1; other TYPEs take the fallback.
template <uint8_t A, uint8_t B, uint8_t C, uint8_t Other>
uint8_t by_type(const enocean_device* d, int) {
  // With by_type<1, 1, 0, V>, TYPE 1 and 2 give 2 - 1 = 1 and TYPE 3 gives 2 - 0 = 2. Entries must
  // stay within 0 to 2, as 2 - 3 would wrap to 255 in the uint8_t result.
  switch (sw(d)->devtype) {
    case 1: return 2 - A;
    case 2: return 2 - B;
    case 3: return 2 - C;
    default: return Other;
  }
}
// Bit 15 selects the unit, and the two texts are spelled as in the UNIT list. The returned
// pointers refer to string literals, so they stay valid and must not be freed.
const char* energy_unit(const enocean_device* d, int) { return sw(d)->flags & (1u << 15) ? "KWh" : "Wh"; }

constexpr eno_param SW_ID = eno_p(PS_MASTER, "ID", DP_INTEGER, ENO_RW, ENO_V, "0", "30", "1", "ch");
constexpr eno_param SW_TYPE = eno_p(PS_MASTER, "TYPE", DP_ENUM, ENO_RW, ENO_V, "0", "3", "0", "",
                                    "Schalter,Schalter+Messfunktion,Funktionsstecker,Smartplug");
constexpr eno_param POWERUP_ACTION =
    eno_p(PS_MASTER, "POWERUP_ACTION", DP_ENUM, ENO_RW, ENO_V, "0", "2", "0", "", "OFF,ON,LAST");
constexpr eno_param UNIT = eno_p(PS_MASTER, "UNIT", DP_ENUM, ENO_RW, ENO_V, "0", "1", "0", "", "Wh,KWh");
constexpr eno_param LEVEL_ON = eno_p(PS_MASTER, "LEVEL_ON", DP_INTEGER, ENO_RW, ENO_V, "0", "999999", "0", "W");
constexpr eno_param LEVEL_OFF = eno_p(PS_MASTER, "LEVEL_OFF", DP_INTEGER, ENO_RW, ENO_V, "0", "999999", "0", "W");
constexpr eno_param STATE_SWITCH = eno_bool(PS_VALUES, "STATE", ENO_RWE, ENO_V, "SWITCH.STATE");
constexpr eno_param NIGHT_MODE = eno_bool(PS_VALUES, "NIGHT_MODE", ENO_W);
constexpr eno_param INFO_LED = eno_p(PS_VALUES, "INFO_LED", DP_ENUM, ENO_W, ENO_V, "0", "3", "0", "", "OFF,GREEN,ORANGE,RED");
constexpr eno_param ERROR_OVERLOAD = eno_bool(PS_VALUES, "ERROR_OVERLOAD", ENO_RE, ENO_VS);
// The maximum is 2^32 - 1, the full range of an unsigned 32-bit number. A float parameter with
// this limit should be held in a double, since a 32-bit float cannot represent every whole number
// up to it.
constexpr eno_param POWER = eno_p(PS_VALUES, "POWER", DP_FLOAT, ENO_RE, ENO_V, "0", "4294967295", "0", "W");
// Declared without a unit because it varies by device: the row in metering supplies energy_unit.
// SUM_1H and SUM_24H work the same way, so a new energy value needs that fourth row member too.
constexpr eno_param ENERGY_COUNTER = eno_p(PS_VALUES, "ENERGY_COUNTER", DP_FLOAT, ENO_RE, ENO_V, "0", "4294967295", "0");
constexpr eno_param SUM_1H = eno_p(PS_VALUES, "SUM_1H", DP_FLOAT, ENO_RE, ENO_V, "0", "4294967295", "0");
constexpr eno_param SUM_24H = eno_p(PS_VALUES, "SUM_24H", DP_FLOAT, ENO_RE, ENO_V, "0", "4294967295", "0");
constexpr eno_param VOLTAGE = eno_p(PS_VALUES, "VOLTAGE", DP_FLOAT, ENO_RE, ENO_V, "0", "655", "0", "V");
// Read and event only, and without the SWITCH.STATE control, unlike STATE_SWITCH. On channel 3 the
// state is reported, while switching is done on channel 1.
constexpr eno_param STATE_PLAIN = eno_bool(PS_VALUES, "STATE", ENO_RE);

// Channel 1 switches, channel 2 meters, and channel 3 reports a state with LEVEL_ON and LEVEL_OFF
// as its settings. VOLTAGE uses by_type<0, 0, 1, I>, so TYPE 1 and 2 give 2 and TYPE 3 gives 1,
// whereas the other values of channel 2 treat the three types alike.
constexpr eno_decl metering[] = {
    {DEV, &P_DEVICE},
    {DEV, &P_CODE},
    {DEV, &SW_ID},
    {DEV, &P_CYCLIC_INFO_MSG},
    {DEV, &P_LEARN},
    {DEV, &SW_TYPE},
    {DEV, &P_INHIBIT_M},
    {1, &POWERUP_ACTION},
    {1, &P_BIDI},
    {2, &ENO_CLEAR_MASTER},
    {2, &P_RESET_M, only_measuring},
    {2, &UNIT, only_measuring},
    {3, &ENO_CLEAR_MASTER},
    {3, &LEVEL_ON, only_measuring},
    {3, &LEVEL_OFF, only_measuring},
    {3, &P_CMD_EXEC, only_measuring},
    {0, &P_RSSI_PEER},
    {0, &P_UNREACH},
    {0, &P_STICKY_UNREACH},
    {1, &STATE_SWITCH},
    {1, &P_ON_TIME_86400},
    {1, &P_WORKING_VI},
    {1, &P_TOGGLE},
    {1, &P_INHIBIT_V},
    {1, &NIGHT_MODE, by_type<1, 1, 0, V>},
    {1, &INFO_LED, by_type<0, 1, 0, I>},
    {1, &ERROR_OVERLOAD},
    {1, &P_INSTALL_TEST},
    {2, &POWER, when_measuring},
    {2, &ENERGY_COUNTER, when_measuring, energy_unit},
    {2, &SUM_1H, when_measuring, energy_unit},
    {2, &SUM_24H, when_measuring, energy_unit},
    {2, &VOLTAGE, by_type<0, 0, 1, I>},
    {3, &STATE_PLAIN, when_measuring},
};

// ---- 37.1 window handle: devtype bits show the groups the handle reports ----
template <int Bit>
uint8_t reports(const enocean_device* d, int) {
  // One function is generated for each bit number, so a row can name its bit without extra data.
  // With devtype 0x104, bits 2 and 8 are set: STATE_RHS and HANDLE_TEMPERATURE get V, while
  // ALARM_RE on bit 0 gets I.
  return static_cast<const eno_handle_device*>(d)->devtype & (1u << Bit) ? V : I;
}
template <int Bit>
uint8_t only_reported(const enocean_device* d, int) {
  // Differs from reports in the negative case, which is 0 instead of I. It serves the key rows of
  // channels 5 and 6.
  return static_cast<const eno_handle_device*>(d)->devtype & (1u << Bit) ? V : 0;
}

// Shared by the four MSG_FOR_POS parameters, so their stored indices mean the same for each
// position. Reordering it would change the meaning of stored values and of the four defaults.
constexpr const char* MSG_LIST = "NO_MSG,CLOSED,OPEN,TILTED";
constexpr eno_param UPDATE_INTERVAL =
    eno_p(PS_MASTER, "UPDATE_INTERVAL", DP_INTEGER, ENO_RW, ENO_V, "5", "65535", "900", "s");
constexpr eno_param VACATION_M = eno_bool(PS_MASTER, "VACATION", ENO_RW);
constexpr eno_param BLINK_INTERVAL =
    eno_p(PS_MASTER, "VACATION_BLINK_INTERVAL", DP_INTEGER, ENO_RW, ENO_V, "3", "255", "3", "s");
constexpr eno_param CLOSED_CLICK = eno_bool(PS_MASTER, "HANDLE_CLOSED_CLICK", ENO_RW);
constexpr eno_param BATTERY_CLICK = eno_bool(PS_MASTER, "BATTERY_LOW_CLICK", ENO_RW);
// Defaults as the record starts (flags 0xA7B: up 3, down 1, left 2, right 2),
// so that a reset to defaults keeps the meaning of the positions.
constexpr eno_param POS_UP = eno_p(PS_MASTER, "MSG_FOR_POS_UP", DP_ENUM, ENO_RW, ENO_V, "0", "3", "3", "", MSG_LIST);
// The defaults can be checked against 0xA7B: dropping its low four bits leaves 0xA7, whose bit
// pairs from the low end read 3, 1, 2, 2 for up, down, left, right. In MSG_LIST these are TILTED,
// CLOSED, OPEN, OPEN.
constexpr eno_param POS_DOWN = eno_p(PS_MASTER, "MSG_FOR_POS_DOWN", DP_ENUM, ENO_RW, ENO_V, "0", "3", "1", "", MSG_LIST);
constexpr eno_param POS_LEFT = eno_p(PS_MASTER, "MSG_FOR_POS_LEFT", DP_ENUM, ENO_RW, ENO_V, "0", "3", "2", "", MSG_LIST);
constexpr eno_param POS_RIGHT = eno_p(PS_MASTER, "MSG_FOR_POS_RIGHT", DP_ENUM, ENO_RW, ENO_V, "0", "3", "2", "", MSG_LIST);
// The order differs from MSG_LIST: here 1 is TILTED and 2 is OPEN, there 1 is CLOSED, 2 is OPEN
// and 3 is TILTED. An index from a MSG_FOR_POS setting must therefore be translated before it is
// used as a STATE.
constexpr eno_param STATE_RHS =
    eno_p(PS_VALUES, "STATE", DP_ENUM, ENO_RE, ENO_V, "0", "2", "0", "", "CLOSED,TILTED,OPEN", "RHS.STATE");
constexpr eno_param ALARM_RE = eno_bool(PS_VALUES, "ALARM", ENO_RE);
constexpr eno_param PLUS_ALARM = eno_bool(PS_VALUES, "PLUS_ALARM", ENO_RE);
// Index 0 means unknown, so a value of 0 must not be read as "not tilted"; that is index 1.
constexpr eno_param WINDOW_STATE =
    eno_p(PS_VALUES, "WINDOW_STATE", DP_ENUM, ENO_RE, ENO_V, "0", "2", "0", "", "TLT_UNKNOWN,TLT_NO,TLT_YES");
constexpr eno_param VACATION_V = eno_bool(PS_VALUES, "VACATION", ENO_RE);
// Also listed by the multisensor, d203 and smartack tables, so its range and unit must fit all of
// them.
constexpr eno_param BAT_STATE = eno_p(PS_VALUES, "BAT_STATE", DP_INTEGER, ENO_RE, ENO_V, "0", "100", "0", "%");
constexpr eno_param MOTION = eno_bool(PS_VALUES, "MOTION", ENO_RE);
constexpr eno_param HANDLE_TEMPERATURE =
    eno_p(PS_VALUES, "TEMPERATURE", DP_FLOAT, ENO_RE, ENO_V, "-20", "60", "0", ENO_DEG);
constexpr eno_param HUMIDITY_RE = eno_p(PS_VALUES, "HUMIDITY", DP_INTEGER, ENO_RE, ENO_V, "0", "100", "0", "%");
constexpr eno_param HANDLE_BRIGHTNESS = eno_p(PS_VALUES, "BRIGHTNESS", DP_INTEGER, ENO_RE, ENO_V, "0", "60000", "0", "lx");

// The key channels cross over: channel 5 depends on bit 5, but channel 6 on bit 4. The long-press
// settings of both channels have no function and are listed whatever devtype says, as are
// VACATION_V and BAT_STATE.
constexpr eno_decl handle[] = {
    {DEV, &P_DEVICE},
    {DEV, &P_CODE},
    {DEV, &P_CYCLIC_INFO_MSG},
    {DEV, &P_LEARN},
    {DEV, &UPDATE_INTERVAL},
    {DEV, &VACATION_M},
    {DEV, &BLINK_INTERVAL},
    {DEV, &CLOSED_CLICK},
    {DEV, &BATTERY_CLICK},
    {1, &POS_UP},
    {1, &POS_DOWN},
    {1, &POS_LEFT},
    {1, &POS_RIGHT},
    {4, &P_TEMP_OFFSET},
    {4, &P_HUM_OFFSET},
    {5, &P_LONGPRESS_TIME},
    {5, &P_INSTANT_LONGPRESS},
    {6, &P_LONGPRESS_TIME},
    {6, &P_INSTANT_LONGPRESS},
    {0, &P_RSSI_PEER},
    {0, &P_UNREACH},
    {0, &P_STICKY_UNREACH},
    {1, &STATE_RHS, reports<2>},
    {2, &ALARM_RE, reports<0>},
    {2, &PLUS_ALARM, reports<1>},
    {2, &WINDOW_STATE, reports<3>},
    {2, &VACATION_V},
    {2, &BAT_STATE},
    {3, &MOTION, reports<6>},
    {4, &HANDLE_TEMPERATURE, reports<8>},
    {4, &HUMIDITY_RE, reports<9>},
    {4, &HANDLE_BRIGHTNESS, reports<10>},
    {5, &P_PRESS_SHORT, only_reported<5>},
    {5, &P_PRESS_LONG, only_reported<5>},
    {5, &P_WORKING, only_reported<5>},
    {5, &P_KEYPRESS_TIME, only_reported<5>},
    {6, &P_PRESS_SHORT, only_reported<4>},
    {6, &P_PRESS_LONG, only_reported<4>},
    {6, &P_WORKING, only_reported<4>},
    {6, &P_KEYPRESS_TIME, only_reported<4>},
};

// ---- 37.2 and 37.3 switch and dimmer actuators ----
constexpr eno_param SWITCH_ID = eno_string(PS_MASTER, "ID", ENO_RW, ENO_V, "1..8");
constexpr eno_param DIMMER_ID = eno_string(PS_MASTER, "ID", ENO_RW, ENO_V, "1..2");
constexpr eno_param STATE_ALL = eno_bool(PS_VALUES, "STATE_ALL", ENO_W);
// The value is a fraction from 0 to 1 and "100%" is its unit, so 0.5 stands for 50 %. JAL_LEVEL
// and JAL_SLATS use the same scale.
constexpr eno_param DIMMER_LEVEL =
    eno_p(PS_VALUES, "LEVEL", DP_FLOAT, ENO_RWE, ENO_V, "0", "1", "0", "100%", "", "DIMMER.LEVEL");
// An action that can be written but not read, and it has no event flag. RAMP_TIME, too, is
// write-only.
constexpr eno_param OLD_LEVEL = eno_action("OLD_LEVEL", ENO_W, ENO_V, "DIMMER.OLD_LEVEL");
constexpr eno_param RAMP_TIME = eno_p(PS_VALUES, "RAMP_TIME", DP_FLOAT, ENO_W, ENO_V, "0", "7.5", "0", "s");

// EACH stands where other tables put a channel number, so the array itself fixes no channel count;
// the rows with 0 stay tied to channel 0. STATE_SWITCH is the same object that metering uses.
constexpr eno_decl vld_switch[] = {
    {DEV, &P_DEVICE},        {DEV, &P_CODE},          {DEV, &P_BIDI},          {DEV, &P_CYCLIC_INFO_MSG},
    {DEV, &P_LEARN},         {EACH, &SWITCH_ID},      {0, &P_RSSI_PEER},       {0, &P_UNREACH},
    {0, &P_STICKY_UNREACH},  {EACH, &STATE_SWITCH},   {EACH, &STATE_ALL},      {EACH, &P_ON_TIME_86400},
    {EACH, &P_WORKING_VI},   {EACH, &P_TOGGLE},       {EACH, &P_INSTALL_TEST},
};

// Follows vld_switch row for row, except that the level, the old level and the ramp time take the
// place of the two state rows.
constexpr eno_decl vld_dimmer[] = {
    {DEV, &P_DEVICE},        {DEV, &P_CODE},          {DEV, &P_BIDI},          {DEV, &P_CYCLIC_INFO_MSG},
    {DEV, &P_LEARN},         {EACH, &DIMMER_ID},      {0, &P_RSSI_PEER},       {0, &P_UNREACH},
    {0, &P_STICKY_UNREACH},  {EACH, &DIMMER_LEVEL},   {EACH, &OLD_LEVEL},      {EACH, &RAMP_TIME},
    {EACH, &P_ON_TIME_86400}, {EACH, &P_WORKING_VI},  {EACH, &P_TOGGLE},       {EACH, &P_INSTALL_TEST},
};

// ---- 37.4 blind actuator ----
constexpr eno_param BLIND_ID = eno_string(PS_MASTER, "ID", ENO_RW, ENO_V, "1..4");
constexpr eno_param RT_BOTTOM_TOP =
    eno_p(PS_MASTER, "REFERENCE_RUNNING_TIME_BOTTOM_TOP", DP_FLOAT, ENO_RW, ENO_V, "5", "300", "30", "s");
constexpr eno_param RT_SLATS = eno_p(PS_MASTER, "REFERENCE_RUNNING_TIME_SLATS", DP_FLOAT, ENO_RW, ENO_V, "0", "2.6", "2", "s");
constexpr eno_param ADJUST_SLATS = eno_bool(PS_MASTER, "ADJUST_SLATS", ENO_RW);
constexpr eno_param DRIVING_MODE = eno_p(PS_MASTER, "DRIVING_MODE", DP_ENUM, ENO_RW, ENO_V, "0", "2", "0", "",
                                         "DIRECT,VIA_UPPER_END,VIA_LOWER_END,VIA_NEXT_END");
constexpr eno_param JAL_LEVEL =
    eno_p(PS_VALUES, "LEVEL", DP_FLOAT, ENO_RWE, ENO_V, "0", "1", "0", "100%", "", "JALOUSIE.LEVEL");
constexpr eno_param JAL_SLATS =
    eno_p(PS_VALUES, "LEVEL_SLATS", DP_FLOAT, ENO_RWE, ENO_V, "0", "1", "0", "100%", "", "JALOUSIE.LEVEL_SLATS");
// A string, write-only, unlike the separate LEVEL and LEVEL_SLATS, which are floats that can also
// be read and raise events.
constexpr eno_param JAL_COMBINED = eno_string(PS_VALUES, "LEVEL_COMBINED", ENO_W, ENO_V, "", "JALOUSIE.LEVEL_COMBINED");
constexpr eno_param JAL_STOP = eno_action("STOP", ENO_W, ENO_V, "JALOUSIE.STOP");

// The running times and the driving mode are EACH rows, so they are set per channel, while
// P_INVERT is a device row and applies once.
constexpr eno_decl vld_blind[] = {
    {DEV, &P_DEVICE},       {DEV, &P_CODE},       {DEV, &P_INVERT},        {DEV, &P_BIDI},
    {DEV, &P_CYCLIC_INFO_MSG}, {DEV, &P_LEARN},   {EACH, &BLIND_ID},       {EACH, &RT_BOTTOM_TOP},
    {EACH, &RT_SLATS},      {EACH, &ADJUST_SLATS}, {EACH, &DRIVING_MODE},  {0, &P_RSSI_PEER},
    {0, &P_UNREACH},        {0, &P_STICKY_UNREACH}, {EACH, &JAL_LEVEL},    {EACH, &JAL_SLATS},
    {EACH, &JAL_COMBINED},  {EACH, &JAL_STOP},
};

// ---- 37.5 multisensor ----
uint8_t energy_shown(const enocean_device* d, int) {
  // Bit 5 of flags (value 32) decides whether BAT_STATE is shown. It is the table's single
  // device-dependent row.
  return static_cast<const eno_multisensor_device*>(d)->flags & (1u << 5) ? V : I;
}
constexpr eno_param MS_TEMPERATURE = eno_p(PS_VALUES, "TEMPERATURE", DP_FLOAT, ENO_RE, ENO_V, "-40", "60", "0", ENO_DEG);
constexpr eno_param MS_BRIGHTNESS = eno_p(PS_VALUES, "BRIGHTNESS", DP_INTEGER, ENO_RE, ENO_V, "0", "100000", "0", "lx");
constexpr eno_param MS_STATE = eno_bool(PS_VALUES, "STATE", ENO_RE);
constexpr eno_param ACC_X = eno_p(PS_VALUES, "ACCELERATION_X", DP_FLOAT, ENO_RE, ENO_V, "-2.5", "2.5", "0", "g");
constexpr eno_param ACC_Y = eno_p(PS_VALUES, "ACCELERATION_Y", DP_FLOAT, ENO_RE, ENO_V, "-2.5", "2.5", "0", "g");
constexpr eno_param ACC_Z = eno_p(PS_VALUES, "ACCELERATION_Z", DP_FLOAT, ENO_RE, ENO_V, "-2.5", "2.5", "0", "g");
// The index tells what the acceleration report stems from: 0 is periodic, 1 and 2 are the two
// thresholds.
constexpr eno_param ACC_STATUS =
    eno_p(PS_VALUES, "ACC_STATUS", DP_ENUM, ENO_RE, ENO_V, "0", "2", "0", "", "Periodic,Threshold 1,Threshold 2");

// HUMIDITY_RE and BAT_STATE come from the window handle's block above. Widening a range for the
// handle would widen it here as well.
constexpr eno_decl multisensor[] = {
    {DEV, &P_DEVICE},     {DEV, &P_CODE},     {DEV, &P_CYCLIC_INFO_MSG}, {DEV, &P_LEARN},
    {1, &P_TEMP_OFFSET},  {1, &P_HUM_OFFSET}, {0, &P_LOWBAT},            {0, &P_RSSI_PEER},
    {0, &P_UNREACH},      {1, &MS_TEMPERATURE}, {1, &HUMIDITY_RE},       {1, &P_HUMIDITYF},
    {1, &MS_BRIGHTNESS},  {1, &MS_STATE},     {1, &ACC_X},               {1, &ACC_Y},
    {1, &ACC_Z},          {1, &ACC_STATUS},   {1, &BAT_STATE, energy_shown},
};

// ---- 37.6 key / sensor ----
constexpr eno_param KEY_LOW_BAT = eno_p(PS_MASTER, "LOW_BAT_LIMIT", DP_INTEGER, ENO_RW, ENO_V, "1", "100", "10", "%");
// Five entries, so the maximum is 4. Release is a state of its own at the end, and 0 means no
// press.
constexpr eno_param KEY_STATE = eno_p(PS_VALUES, "STATE", DP_ENUM, ENO_RE, ENO_V, "0", "4", "0", "",
                                      "Press_None,Press_Simple,Press_Double,Press_Long,Press_Release");
// Declared apart from the shared working and inhibit parameters, with the flag fixed to ENO_I.
// INHIBIT_I can still be written, WORKING_I cannot.
constexpr eno_param WORKING_I = eno_bool(PS_VALUES, "WORKING", ENO_RE, ENO_I);
constexpr eno_param INHIBIT_I = eno_bool(PS_VALUES, "INHIBIT", ENO_RW, ENO_I);

constexpr eno_decl d203[] = {
    {DEV, &P_DEVICE},    {DEV, &P_CODE},    {DEV, &P_LEARN},    {DEV, &KEY_LOW_BAT},
    {DEV, &P_INHIBIT_M}, {1, &P_CMD_EXEC},  {0, &P_LOWBAT},     {0, &P_RSSI_PEER},
    {1, &KEY_STATE},     {1, &BAT_STATE},   {1, &P_KEYPRESS_TIME}, {1, &WORKING_I},
    {1, &INHIBIT_I},
};

// ---- 37.7 Smart-Ack client ----
constexpr eno_param CLIENT_LOW_BAT = eno_p(PS_MASTER, "LOW_BAT_LIMIT", DP_INTEGER, ENO_RW, ENO_V, "1", "100", "20", "%");
// A setting that can be read but not written, unlike the other master parameters declared for this
// kind.
constexpr eno_param SEND_CMD = eno_bool(PS_MASTER, "SEND_CMD", ENO_R, ENO_V, "", "1");
constexpr eno_param STATE_DOOR = eno_bool(PS_VALUES, "STATE", ENO_RE, ENO_V, "DOOR_SENSOR.STATE");
constexpr eno_param ALARM_ENABLED_RW = eno_bool(PS_VALUES, "ALARM_ENABLED", ENO_RW);
constexpr eno_param PRE_ALARM_ENABLED_RW = eno_bool(PS_VALUES, "PRE_ALARM_ENABLED", ENO_RW);
// Both PIR_SENS parameters take this one list, so index 1 means "Low" for the setting as well as
// for the reported value.
constexpr const char* PIR_LIST = "Normal,Low";
constexpr eno_param PIR_SENS_RW = eno_p(PS_VALUES, "PIR_SENS", DP_ENUM, ENO_RW, ENO_V, "0", "1", "0", "", PIR_LIST);
constexpr eno_param PRE_ALARM = eno_bool(PS_VALUES, "PRE_ALARM", ENO_RE);
// Same name as ALARM_ENABLED_RW but without write access. The pair separates what is requested on
// channel 1 from what is reported on channel 2; PRE_ALARM_ENABLED and PIR_SENS are split likewise.
constexpr eno_param ALARM_ENABLED_RE = eno_bool(PS_VALUES, "ALARM_ENABLED", ENO_RE);
constexpr eno_param PRE_ALARM_ENABLED_RE = eno_bool(PS_VALUES, "PRE_ALARM_ENABLED", ENO_RE);
// Here 1 is "Tilt" and 2 is "Not Tilt", the reverse of WINDOW_STATE, where 1 is TLT_NO and 2 is
// TLT_YES. Code handling both must not share the index.
constexpr eno_param TILT = eno_p(PS_VALUES, "TILT", DP_ENUM, ENO_RE, ENO_V, "0", "3", "0", "", "Unknown,Tilt,Not Tilt,Reserved");
constexpr eno_param PIR_SENS_RE = eno_p(PS_VALUES, "PIR_SENS", DP_ENUM, ENO_RE, ENO_V, "0", "1", "0", "", PIR_LIST);

// Names that occur twice are kept apart by channel, so moving a row between 1 and 2 would make it
// clash with its twin. CLIENT_LOW_BAT is a device row, although the BAT_STATE reading is on
// channel 2.
constexpr eno_decl smartack[] = {
    {DEV, &P_DEVICE},          {DEV, &P_CODE},         {DEV, &P_CYCLIC_INFO_MSG},
    {DEV, &P_LEARN},           {DEV, &CLIENT_LOW_BAT}, {DEV, &SEND_CMD},
    {0, &P_LOWBAT},            {0, &P_RSSI_PEER},      {0, &P_UNREACH},
    {0, &P_STICKY_UNREACH},    {1, &STATE_DOOR},       {1, &ALARM_ENABLED_RW},
    {1, &PRE_ALARM_ENABLED_RW}, {1, &PIR_SENS_RW},     {2, &ALARM_RE},
    {2, &PRE_ALARM},           {2, &ALARM_ENABLED_RE}, {2, &PRE_ALARM_ENABLED_RE},
    {2, &TILT},                {2, &BAT_STATE},        {2, &PIR_SENS_RE},
};

}  // namespace

// The number in each name follows the section headings, type then subtype. A pairing with the
// wrong array would still compile, and the row functions would then cast a record of another type.
constexpr eno_decl_table eno_decl_37_0 = ENO_TABLE(metering);
constexpr eno_decl_table eno_decl_37_1 = ENO_TABLE(handle);
constexpr eno_decl_table eno_decl_37_2 = ENO_TABLE(vld_switch);
constexpr eno_decl_table eno_decl_37_3 = ENO_TABLE(vld_dimmer);
constexpr eno_decl_table eno_decl_37_4 = ENO_TABLE(vld_blind);
constexpr eno_decl_table eno_decl_37_5 = ENO_TABLE(multisensor);
constexpr eno_decl_table eno_decl_37_6 = ENO_TABLE(d203);
constexpr eno_decl_table eno_decl_37_7 = ENO_TABLE(smartack);
