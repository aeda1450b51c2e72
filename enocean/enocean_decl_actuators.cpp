// Declarations of the actuators driven with the daemon's own sender IDs
// (type 36). Every kind shows the gateway's base ID as ID_BASE, writable
// only while LOCK is on.
#include "enocean/enocean_decl.h"

namespace {

// The channel column of the tables holds either a plain channel number or one of these two
// markers: DEV for settings of the device itself, EACH for a row meant for the numbered channels
// alike. Signal strength and reachability sit on plain channel 0.
constexpr uint16_t DEV = ENO_ROW_DEV, EACH = ENO_ROW_EACH;
constexpr uint8_t V = ENO_V, I = ENO_I;

// ---- 36.0 to 36.2: COMMAND decides whether the channels learn ----
uint32_t command_of(const enocean_device* d) { return static_cast<const eno_actuator_device*>(d)->flags & 7; }
// The COMMAND index of "4BS-Eltako" per kind.
bool eltako(const enocean_device* d) {
  // COMMAND fills the low three flag bits and LOCK is the bit right above. Eight choices therefore
  // fit; an index of 8 would read back here as 0 and set LOCK instead.
  const uint32_t c = command_of(d);
  // The same protocol has a different index in each list: it is the fifth entry for switches, the
  // second for dimmers and the fourth for blinds. Inserting or reordering entries in a COMMAND
  // list means changing the matching case here, or the wrong channel settings appear.
  switch (d->kind) {
    case ENO_36_0: return c == 4;
    case ENO_36_1: return c == 1;
    case ENO_36_2: return c == 3;
    default: return false;
  }
}
uint8_t eep_shown(const enocean_device* d, int) { return eltako(d) ? I : V; }
uint8_t learn_shown(const enocean_device* d, int) { return eltako(d) ? V : I; }

// The minimum and maximum of a list parameter are the first and last index of its comma-separated
// choices, here 0 to 5 for six names. A new choice needs a higher maximum too, and its position is
// the number eltako() compares.
constexpr eno_param SWITCH_COMMAND = eno_p(PS_MASTER, "COMMAND", DP_ENUM, ENO_RW, ENO_V, "0", "5", "0", "",
                                           "RPS,RPS-2,1BS,4BS-38-08,4BS-Eltako,4BS-38-09");
constexpr eno_param DIMMER_COMMAND =
    eno_p(PS_MASTER, "COMMAND", DP_ENUM, ENO_RW, ENO_V, "0", "2", "0", "", "4BS-38-08,4BS-Eltako,4BS-38-09");
constexpr eno_param BLIND_COMMAND =
    eno_p(PS_MASTER, "COMMAND", DP_ENUM, ENO_RW, ENO_V, "0", "3", "0", "", "RPS,4BS-38-08,4BS-38-08-POS,4BS-Eltako");
constexpr eno_param DEV_TIMER = eno_bool(PS_MASTER, "DEV_TIMER", ENO_RW);
// Unlike DEV_TIMER, which the switches show unconditionally, this one is tied to learn_shown in
// the blinds table and so is visible just for "4BS-Eltako".
constexpr eno_param DEV_TIMER_MS = eno_bool(PS_MASTER, "DEV_TIMER_MS", ENO_RW);
constexpr eno_param CHANNEL_CODE = eno_string(PS_MASTER, "CODE", ENO_RW, ENO_V, "BiDi");
// Indexes 3 to 6 are the four RPS variants and 7 to 10 their inverted forms in the same order, so
// an inverted entry is its plain one plus 4: RPS-B is 4 and RPS-B-INV is 8.
constexpr eno_param SWITCH_EEP =
    eno_p(PS_MASTER, "EEP", DP_ENUM, ENO_RW, ENO_V, "0", "10", "0", "",
          "4BS-11-01,4BS-11-04,4BS-12-01,RPS-A,RPS-B,RPS-C,RPS-D,RPS-A-INV,RPS-B-INV,RPS-C-INV,RPS-D-INV");
constexpr eno_param DIMMER_EEP =
    eno_p(PS_MASTER, "EEP", DP_ENUM, ENO_RW, ENO_V, "0", "2", "0", "", "4BS-11-01,4BS-11-04,4BS-12-01");
constexpr eno_param STATE_SWITCH = eno_bool(PS_VALUES, "STATE", ENO_RWE, ENO_V, "SWITCH.STATE");
// ON_TIME has its own declaration per kind because the accepted range differs: up to 6553.5 s for
// switches, 86400 s for dimmers (the shared P_ON_TIME_86400) and 255 s for blinds.
constexpr eno_param SWITCH_ON_TIME = eno_p(PS_VALUES, "ON_TIME", DP_FLOAT, ENO_W, ENO_V, "0", "6553.5", "0", "s");
constexpr eno_param POWER = eno_p(PS_VALUES, "POWER", DP_FLOAT, ENO_RE, ENO_V, "0", "4294967295", "0", "W");
constexpr eno_param ENERGY_COUNTER =
    eno_p(PS_VALUES, "ENERGY_COUNTER", DP_FLOAT, ENO_RE, ENO_V, "0", "4294967295", "0", "Wh");

// The two ID_BASE rows carry the same name with different access rights. Their conditions are
// exact opposites, so one of them gets V and the other 0 in either LOCK state; keep them as a pair
// when copying this table.
constexpr eno_decl switches[] = {
    {DEV, &P_DEVICE},
    {DEV, &P_ID_BASE_R, eno_lock_off},
    {DEV, &P_ID_BASE_RW, eno_lock_on},
    {DEV, &P_LOCK},
    {DEV, &SWITCH_COMMAND},
    {DEV, &P_CYCLIC_INFO_MSG},
    {DEV, &DEV_TIMER},
    {EACH, &P_ID},
    {EACH, &P_TEACH},
    {EACH, &P_INVERT},
    {EACH, &CHANNEL_CODE},
    {EACH, &SWITCH_EEP, eep_shown},
    {EACH, &P_LEARN, learn_shown},
    {0, &P_RSSI_PEER},
    {0, &P_UNREACH},
    {0, &P_STICKY_UNREACH},
    {EACH, &STATE_SWITCH},
    {EACH, &SWITCH_ON_TIME},
    {EACH, &P_WORKING_VI},
    {EACH, &P_TOGGLE},
    {EACH, &POWER},
    {EACH, &ENERGY_COUNTER},
    {EACH, &P_INHIBIT_V},
    {EACH, &P_INSTALL_TEST},
};

// The level is a fraction with the unit "100%", so 0.5 means half brightness and not half a
// percent. The blind LEVEL uses the same scale.
constexpr eno_param DIMMER_LEVEL =
    eno_p(PS_VALUES, "LEVEL", DP_FLOAT, ENO_RWE, ENO_V, "0", "1", "0", "100%", "", "DIMMER.LEVEL");
constexpr eno_param OLD_LEVEL = eno_action("OLD_LEVEL", ENO_W, ENO_V, "DIMMER.OLD_LEVEL");
constexpr eno_param DIMMER_RAMP_TIME = eno_p(PS_VALUES, "RAMP_TIME", DP_FLOAT, ENO_W, ENO_V, "0", "65535", "0", "s");

// Dimmers follow the layout of the switches but have no INVERT and no DEV_TIMER. EEP and LEARN
// depend on COMMAND through the same two conditions, which look up the dimmer's own index in
// eltako().
constexpr eno_decl dimmers[] = {
    {DEV, &P_DEVICE},
    {DEV, &P_ID_BASE_R, eno_lock_off},
    {DEV, &P_ID_BASE_RW, eno_lock_on},
    {DEV, &P_LOCK},
    {DEV, &DIMMER_COMMAND},
    {DEV, &P_CYCLIC_INFO_MSG},
    {EACH, &P_ID},
    {EACH, &P_TEACH},
    {EACH, &CHANNEL_CODE},
    {EACH, &DIMMER_EEP, eep_shown},
    {EACH, &P_LEARN, learn_shown},
    {0, &P_RSSI_PEER},
    {0, &P_UNREACH},
    {0, &P_STICKY_UNREACH},
    {EACH, &DIMMER_LEVEL},
    {EACH, &OLD_LEVEL},
    {EACH, &DIMMER_RAMP_TIME},
    {EACH, &P_ON_TIME_86400},
    {EACH, &P_WORKING_VI},
    {EACH, &P_TOGGLE},
    {EACH, &POWER},
    {EACH, &ENERGY_COUNTER},
    {EACH, &P_INHIBIT_V},
    {EACH, &P_INSTALL_TEST},
};

constexpr eno_param RT_TOP_BOTTOM =
    eno_p(PS_MASTER, "REFERENCE_RUNNING_TIME_TOP_BOTTOM", DP_INTEGER, ENO_RW, ENO_V, "0", "255", "0", "s");
constexpr eno_param RT_BOTTOM_TOP =
    eno_p(PS_MASTER, "REFERENCE_RUNNING_TIME_BOTTOM_TOP", DP_INTEGER, ENO_RW, ENO_V, "0", "255", "0", "s");
constexpr eno_param RUN_COUNTER = eno_p(PS_MASTER, "REFERENCE_RUN_COUNTER", DP_INTEGER, ENO_RW, ENO_V, "0", "255", "0");
constexpr eno_param BLIND_LEVEL =
    eno_p(PS_VALUES, "LEVEL", DP_FLOAT, ENO_RWE, ENO_V, "0", "1", "0", "100%", "", "BLIND.LEVEL");
constexpr eno_param BLIND_STOP = eno_action("STOP", ENO_W, ENO_V, "BLIND.STOP");
constexpr eno_param BLIND_RAMP_TIME = eno_p(PS_VALUES, "RAMP_TIME", DP_FLOAT, ENO_W, ENO_V, "0", "25.5", "0", "s");
constexpr eno_param BLIND_ON_TIME = eno_p(PS_VALUES, "ON_TIME", DP_FLOAT, ENO_W, ENO_V, "0", "255", "0", "s");
// Declared internal from the start, without a condition, so it stays internal whatever COMMAND
// says.
constexpr eno_param DIRECTION =
    eno_p(PS_VALUES, "DIRECTION", DP_ENUM, ENO_RE, ENO_I, "0", "3", "0", "", "NONE,UP,DOWN,UNDEFINED");

// INVERT is a device setting here, whereas the switches have it per channel. There is no EEP row,
// so COMMAND affects just LEARN and DEV_TIMER_MS. The running times are kept separately for each
// direction, since the way up and the way down can take different times.
constexpr eno_decl blinds[] = {
    {DEV, &P_DEVICE},
    {DEV, &P_ID_BASE_R, eno_lock_off},
    {DEV, &P_ID_BASE_RW, eno_lock_on},
    {DEV, &P_LOCK},
    {DEV, &BLIND_COMMAND},
    {DEV, &P_INVERT},
    {DEV, &P_CYCLIC_INFO_MSG},
    {DEV, &DEV_TIMER_MS, learn_shown},
    {EACH, &P_ID},
    {EACH, &P_TEACH},
    {EACH, &RT_TOP_BOTTOM},
    {EACH, &RT_BOTTOM_TOP},
    {EACH, &RUN_COUNTER},
    {EACH, &CHANNEL_CODE},
    {EACH, &P_LEARN, learn_shown},
    {0, &P_RSSI_PEER},
    {0, &P_UNREACH},
    {0, &P_STICKY_UNREACH},
    {EACH, &BLIND_LEVEL},
    {EACH, &BLIND_STOP},
    {EACH, &BLIND_RAMP_TIME},
    {EACH, &BLIND_ON_TIME},
    {EACH, &P_WORKING_VI},
    {EACH, &DIRECTION},
    {EACH, &P_INHIBIT_V},
};

// ---- 36.3 air-conditioning gateway ----
constexpr eno_param AC_TEMPERATURE = eno_p(PS_VALUES, "TEMPERATURE", DP_FLOAT, ENO_RE, ENO_V, "0", "40", "0", ENO_DEG);
// The starting value of 21 differs from the valve's 20, and the valve declares its own set point
// for that reason, although range and control are the same.
constexpr eno_param AC_SETPOINT =
    eno_p(PS_VALUES, "SETPOINT", DP_FLOAT, ENO_RWE, ENO_V, "0", "40", "21", ENO_DEG, "", "TEMP.SETPOINT");
constexpr eno_param MODE = eno_p(PS_VALUES, "MODE", DP_INTEGER, ENO_RWE, ENO_V, "0", "14", "0");
constexpr eno_param VANE = eno_p(PS_VALUES, "VANE", DP_INTEGER, ENO_RWE, ENO_V, "0", "14", "0");
constexpr eno_param SPEED = eno_p(PS_VALUES, "SPEED", DP_INTEGER, ENO_RWE, ENO_V, "0", "14", "0");
constexpr eno_param ROOM =
    eno_p(PS_VALUES, "ROOM", DP_ENUM, ENO_RWE, ENO_V, "0", "3", "0", "", "Occupied,Standby,Unoccupied,Off");
constexpr eno_param AC_ERROR = eno_string(PS_VALUES, "ERROR", ENO_RE);
constexpr eno_param ALARM_IS = eno_bool(PS_VALUES, "ALARM", ENO_RE, ENO_IS);

// No row uses EACH, because the five channels have different jobs: temperature, set point, on/off,
// operating mode and error state. ID, LEARN and TEACH are device settings, so the whole gateway
// shares one sender ID, unlike the kinds above with one ID per channel.
constexpr eno_decl intesis[] = {
    {DEV, &P_DEVICE},         {DEV, &P_ID_BASE_R, eno_lock_off}, {DEV, &P_ID_BASE_RW, eno_lock_on},
    {DEV, &P_LOCK},           {DEV, &P_ID},                      {DEV, &P_LEARN},
    {DEV, &P_TEACH},          {DEV, &P_CYCLIC_INFO_MSG},         {0, &P_RSSI_PEER},
    {0, &P_UNREACH},          {0, &P_STICKY_UNREACH},            {1, &AC_TEMPERATURE},
    {2, &AC_SETPOINT},        {3, &STATE_SWITCH},                {4, &MODE},
    {4, &VANE},               {4, &SPEED},                       {4, &ROOM},
    {5, &AC_ERROR},           {5, &ALARM_IS},
};

// ---- 36.4 valve: channel 1 temperature source, channel 2 the controller ----
uint32_t valve_flags(const enocean_device* d) { return static_cast<const eno_valve_device*>(d)->flags; }
// Bit 7 chooses between two channel-1 settings. While it is clear TEMP_OFFSET is offered; once it
// is set temp_set_by_user offers ACTUAL_TEMPERATURE in its place. Both test the same bit and must
// change together.
uint8_t temp_from_valve_or_link(const enocean_device* d, int) { return valve_flags(d) & (1u << 7) ? 0 : V; }
// Bit 5 governs the link rows of channel 1 and bit 6, in setpoint_linked, those of channel 2. The
// channels can be linked independently, which is why the same three parameters appear twice in the
// table under different conditions.
uint8_t temp_linked(const enocean_device* d, int) { return valve_flags(d) & (1u << 5) ? V : 0; }
uint8_t temp_set_by_user(const enocean_device* d, int) { return valve_flags(d) & (1u << 7) ? V : 0; }
uint8_t setpoint_linked(const enocean_device* d, int) { return valve_flags(d) & (1u << 6) ? V : 0; }

constexpr eno_param VALVE_EEP = eno_p(PS_MASTER, "EEP", DP_ENUM, ENO_RW, ENO_V, "0", "1", "0", "", "4BS-20-01,4BS-20-04");
// Channel 1 has three choices for this name and channel 2 a plain boolean, hence two declarations
// with the same visible name. They do not collide, as each is listed under its own channel.
constexpr eno_param USE_HMDATAPT_1 = eno_p(PS_MASTER, "USE_HMDATAPT", DP_ENUM, ENO_RW, ENO_V, "0", "2", "0", "", "FTL,HM,OFF");
constexpr eno_param HMSERIAL = eno_string(PS_MASTER, "HMSERIAL", ENO_RW, ENO_V, "SERIAL:X");
constexpr eno_param HSS_TYPE = eno_string(PS_MASTER, "HSS_TYPE", ENO_R);
constexpr eno_param LINK_ERROR = eno_string(PS_MASTER, "ERROR", ENO_R);
// This is a writable MASTER setting, not a reading; the measured value is ROOM_TEMPERATURE in the
// VALUES set of channel 1.
constexpr eno_param ACTUAL_TEMPERATURE = eno_p(PS_MASTER, "ACTUAL_TEMPERATURE", DP_FLOAT, ENO_RW, ENO_V, "-50", "100", "0");
constexpr eno_param CONTROLLER = eno_bool(PS_MASTER, "CONTROLLER", ENO_RW);
constexpr eno_param XP = eno_p(PS_MASTER, "XP", DP_FLOAT, ENO_RW, ENO_V, "0", "30", "4");
constexpr eno_param TN = eno_p(PS_MASTER, "TN", DP_INTEGER, ENO_RW, ENO_V, "0", "5400", "1800", "s");
constexpr eno_param TZ = eno_p(PS_MASTER, "TZ", DP_INTEGER, ENO_RW, ENO_V, "0", "600", "30", "s");
constexpr eno_param HYSTERESIS = eno_p(PS_MASTER, "HYSTERESIS", DP_FLOAT, ENO_RW, ENO_V, "0", "100", "0");
constexpr eno_param USE_HMDATAPT_2 = eno_bool(PS_MASTER, "USE_HMDATAPT", ENO_RW);
constexpr eno_param ROOM_TEMPERATURE = eno_p(PS_VALUES, "TEMPERATURE", DP_FLOAT, ENO_RE, ENO_V, "-50", "100", "0", ENO_DEG);
constexpr eno_param VALVE_SETPOINT =
    eno_p(PS_VALUES, "SETPOINT", DP_FLOAT, ENO_RWE, ENO_V, "0", "40", "20", ENO_DEG, "", "TEMP.SETPOINT");
// VALVE_STATE is split by direction: this write-only form belongs to channel 2, and the readable
// one that raises events, VALVE_STATE_R, to channel 3. A value written on channel 2 is thus not
// read back under the same channel.
constexpr eno_param VALVE_STATE_W = eno_p(PS_VALUES, "VALVE_STATE", DP_INTEGER, ENO_W, ENO_V, "0", "100", "0");
constexpr eno_param SUMMER_MODE = eno_bool(PS_VALUES, "SUMMER_MODE", ENO_RW);
constexpr eno_param VALVE_STATE_R = eno_p(PS_VALUES, "VALVE_STATE", DP_INTEGER, ENO_RE, ENO_V, "0", "100", "0", "%");
constexpr eno_param SELFCONTROL = eno_bool(PS_VALUES, "SELFCONTROL", ENO_RE, ENO_IS);

// ENO_CLEAR_MASTER stands ahead of the own MASTER rows of channels 1 and 2, so new settings for
// these channels belong after it. Channel 3 reuses the air-conditioning temperature with its range
// of 0 to 40, narrower than the -50 to 100 of channel 1.
constexpr eno_decl valve[] = {
    {DEV, &P_DEVICE},
    {DEV, &P_ID_BASE_R, eno_lock_off},
    {DEV, &P_ID_BASE_RW, eno_lock_on},
    {DEV, &P_LOCK},
    {DEV, &P_ID},
    {DEV, &P_LEARN},
    {DEV, &VALVE_EEP},
    {DEV, &P_CODE},
    {DEV, &P_CYCLIC_INFO_MSG},
    {1, &ENO_CLEAR_MASTER},
    {1, &P_TEMP_OFFSET, temp_from_valve_or_link},
    {1, &USE_HMDATAPT_1},
    {1, &HMSERIAL, temp_linked},
    {1, &HSS_TYPE, temp_linked},
    {1, &LINK_ERROR, temp_linked},
    {1, &ACTUAL_TEMPERATURE, temp_set_by_user},
    {2, &ENO_CLEAR_MASTER},
    {2, &CONTROLLER},
    {2, &XP},
    {2, &TN},
    {2, &TZ},
    {2, &HYSTERESIS},
    {2, &USE_HMDATAPT_2},
    {2, &HMSERIAL, setpoint_linked},
    {2, &HSS_TYPE, setpoint_linked},
    {2, &LINK_ERROR, setpoint_linked},
    {0, &P_LOWBAT},
    {0, &P_RSSI_PEER},
    {0, &P_UNREACH},
    {0, &P_STICKY_UNREACH},
    {1, &ROOM_TEMPERATURE},
    {2, &VALVE_SETPOINT},
    {2, &VALVE_STATE_W},
    {2, &SUMMER_MODE},
    {3, &VALVE_STATE_R},
    {3, &AC_TEMPERATURE},
    {3, &ALARM_IS},
    {3, &SELFCONTROL},
};

// ---- 36.5 16-channel command sender ----
constexpr eno_param ACTIVE = eno_bool(PS_MASTER, "ACTIVE", ENO_RW, ENO_V, "", "1");
constexpr eno_param CMD = eno_string(PS_MASTER, "CMD", ENO_RW);
// The shared P_PRESS_SHORT and P_PRESS_LONG raise events but accept no writes. Here the daemon is
// the one that sends, so these versions are writable as well.
constexpr eno_param SEND_SHORT = eno_action("PRESS_SHORT", ENO_WE, ENO_V, "BUTTON.SHORT");
constexpr eno_param SEND_LONG = eno_action("PRESS_LONG", ENO_WE, ENO_V, "BUTTON.LONG");
constexpr eno_param SEND_CMD = eno_string(PS_VALUES, "SEND_CMD", ENO_RW);

// As a pure sender this kind has no LEARN and no signal strength or reachability rows. The one ID
// belongs to the device, and the channels differ by their CMD.
constexpr eno_decl sender[] = {
    {DEV, &P_DEVICE},   {DEV, &P_ID_BASE_R, eno_lock_off}, {DEV, &P_ID_BASE_RW, eno_lock_on},
    {DEV, &P_LOCK},     {DEV, &P_ID},                      {DEV, &P_TEACH},
    {EACH, &ACTIVE},    {EACH, &CMD},                      {EACH, &SEND_SHORT},
    {EACH, &SEND_LONG}, {EACH, &SEND_CMD},
};

}  // namespace

// The tables lie outside the unnamed namespace because eno_decls() takes their addresses from
// another source file. The row arrays stay private to this one.
constexpr eno_decl_table eno_decl_36_0 = ENO_TABLE(switches);
constexpr eno_decl_table eno_decl_36_1 = ENO_TABLE(dimmers);
constexpr eno_decl_table eno_decl_36_2 = ENO_TABLE(blinds);
constexpr eno_decl_table eno_decl_36_3 = ENO_TABLE(intesis);
constexpr eno_decl_table eno_decl_36_4 = ENO_TABLE(valve);
constexpr eno_decl_table eno_decl_36_5 = ENO_TABLE(sender);
