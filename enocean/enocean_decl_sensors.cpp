// Declarations of the tracker and the first 4BS sensors (kinds 35.0 to 35.5).
#include "enocean/enocean_decl.h"

namespace {

// Builds constant tables saying which parameters a device kind offers, where each one sits and
// when it is shown. A parameter is a constant with its set, name, type, access, flags, limits and
// default, and a row pairs DEV or a channel number with a pointer to one. A row may also carry a
// function that gets the device record and answers ENO_V or ENO_I, so one table can serve several
// profiles of a kind. These functions read the stored eep, flags or history size and change
// nothing. ENO_TABLE at the end makes the arrays reachable under names outside the unnamed
// namespace.
constexpr uint16_t DEV = ENO_ROW_DEV;

// ---- 35.0 tracker ----
constexpr eno_param AWAY_TIME = eno_p(PS_MASTER, "AWAY_TIME", DP_INTEGER, ENO_RW, ENO_V, "30", "900", "90", "s");
// The strings after the flags are minimum, maximum, default and unit, in that order: the limit
// runs from 2 to 3 V and starts at 2.6 V. They are text even for numeric types, so a mistyped
// number still compiles.
constexpr eno_param TRACKER_LOW_BAT = eno_p(PS_MASTER, "LOW_BAT_LIMIT", DP_FLOAT, ENO_RW, ENO_V, "2", "3", "2.6", "V");
constexpr eno_param STATE_SWITCH = eno_bool(PS_VALUES, "STATE", ENO_RE, ENO_V, "SWITCH.STATE");
// Carries the event flag alone, so it can be neither read nor written.
constexpr eno_param NOTIFICATION = eno_action("NOTIFICATION", ENO_E);
constexpr eno_param TRACKER_BAT = eno_p(PS_VALUES, "BAT_VOLTAGE", DP_FLOAT, ENO_RE, ENO_V, "0", "3", "0", "V");

// Channel 1 holds the key, channel 2 the presence state with its AWAY_TIME, and channel 3 the
// battery voltage with its limit. No row has a function, so the flags do not depend on the device
// record.
constexpr eno_decl tracker[] = {
    {DEV, &P_DEVICE},         {DEV, &P_CODE},           {DEV, &P_LEARN},
    {DEV, &P_INHIBIT_M},      {1, &P_LONGPRESS_TIME},   {1, &P_INSTANT_LONGPRESS},
    {1, &P_CMD_EXEC_TRUE},    {1, &P_CMD_EXEC_FALSE},   {2, &AWAY_TIME},
    {3, &TRACKER_LOW_BAT},    {0, &P_LOWBAT},           {0, &P_RSSI_PEER},
    {1, &P_PRESS_SHORT},      {1, &P_PRESS_LONG},       {1, &P_WORKING},
    {1, &P_KEYPRESS_TIME},    {1, &P_INHIBIT_V},        {2, &STATE_SWITCH},
    {2, &NOTIFICATION},       {3, &TRACKER_BAT},
};

// ---- 35.1 temperature sensor ----
// The list's index is the stored eep - 1.
constexpr eno_param TEMP_EEP = eno_p(
    PS_MASTER, "EEP", DP_ENUM, ENO_RW, ENO_V, "0", "24", "4", "",
    "4BS-02-01,4BS-02-02,4BS-02-03,4BS-02-04,4BS-02-05,4BS-02-06,4BS-02-07,4BS-02-08,4BS-02-09,4BS-02-0A,"
    "4BS-02-0B,4BS-02-10,4BS-02-11,4BS-02-12,4BS-02-13,4BS-02-14,4BS-02-15,4BS-02-16,4BS-02-17,4BS-02-18,"
    "4BS-02-19,4BS-02-1A,4BS-02-1B,4BS-02-20,4BS-02-30");

// The reset row and both 24-hour rows use the same eno_with_stat, so they show and hide together.
// Give a new statistics row the same function, or it stays visible when the others are hidden.
constexpr eno_decl temp[] = {
    {DEV, &P_DEVICE},          {DEV, &P_CODE},    {DEV, &TEMP_EEP},
    {DEV, &P_CYCLIC_INFO_MSG}, {DEV, &P_LEARN},   {1, &P_TEMP_OFFSET},
    {1, &P_STATISTIC},         {1, &P_RESET_M, eno_with_stat},
    {0, &P_RSSI_PEER},         {0, &P_UNREACH},   {1, &P_TEMPERATURE},
    {1, &P_TEMP_MIN_24H, eno_with_stat},          {1, &P_TEMP_MAX_24H, eno_with_stat},
};

// ---- 35.2 temperature and humidity ----
constexpr eno_param TEMPHUM_EEP =
    eno_p(PS_MASTER, "EEP", DP_ENUM, ENO_RW, ENO_V, "0", "3", "0", "", "4BS-04-01,4BS-04-02,4BS-04-03,4BS-04-04");
constexpr eno_param HUMIDITY_RE = eno_p(PS_VALUES, "HUMIDITY", DP_INTEGER, ENO_RE, ENO_V, "0", "100", "0", "%");
// ENO_R without the event flag, unlike HUMIDITY_RE: the value can be read but is not declared as
// an event. ABS_HUMIDITY follows the same rule.
constexpr eno_param DEW_POINT = eno_p(PS_VALUES, "DEW_POINT", DP_FLOAT, ENO_R, ENO_V, "-100", "100", "0", ENO_DEG);
constexpr eno_param ABS_HUMIDITY = eno_p(PS_VALUES, "ABS_HUMIDITY", DP_FLOAT, ENO_R, ENO_V, "0", "500", "0", ENO_GM3);

// Humidity appears twice on channel 1, as the integer HUMIDITY_RE and as P_HUMIDITYF. All five
// statistics rows hang on eno_with_stat.
constexpr eno_decl temphum[] = {
    {DEV, &P_DEVICE},          {DEV, &P_CODE},      {DEV, &TEMPHUM_EEP},
    {DEV, &P_CYCLIC_INFO_MSG}, {DEV, &P_LEARN},     {1, &P_TEMP_OFFSET},
    {1, &P_HUM_OFFSET},        {1, &P_STATISTIC},   {1, &P_RESET_M, eno_with_stat},
    {0, &P_RSSI_PEER},         {0, &P_UNREACH},     {1, &P_TEMPERATURE},
    {1, &HUMIDITY_RE},         {1, &DEW_POINT},     {1, &ABS_HUMIDITY},
    {1, &P_HUMIDITYF},         {1, &P_TEMP_MIN_24H, eno_with_stat},
    {1, &P_TEMP_MAX_24H, eno_with_stat},            {1, &P_HUM_MIN_24H, eno_with_stat},
    {1, &P_HUM_MAX_24H, eno_with_stat},
};

// ---- 35.3 occupancy sensor ----
// The stored eep is the list index + 1 (0 reads as index 1).
int occupancy_profile(const enocean_device* d) {
  // Turns the stored eep into an index of the OCC_EEP list. A stored 4 gives 3, 4BS-08-01 (FBH65),
  // and a stored 0 gives 1, 4BS-08-02, which is also the default of OCC_EEP. The cast is
  // unchecked, so d must be an eno_occupancy_device; the same holds for the other functions of
  // this table.
  const uint8_t e = static_cast<const eno_occupancy_device*>(d)->eep;
  return e == 0 ? 1 : e - 1;
}
// Brightness shows for indices 0 to 3 and for 6 (4BS-07-03), but not for 4 and 5. The && binds
// before the ||, and both before the ?:, so no brackets are needed around the whole test. A stored
// eep of 5 gives index 4 and so ENO_I.
uint8_t with_light(const enocean_device* d, int) {
  const int p = occupancy_profile(d);
  return (p >= 0 && p <= 3) || p == 6 ? ENO_V : ENO_I;
}
// Indices 0 to 2 are the plain 4BS-08 profiles. Index 3 is left out although its label also begins
// with 4BS-08-01, so an FBH65 shows light but no temperature. Reordering the OCC_EEP list would
// break this test and with_light.
bool has_temperature(const enocean_device* d) { return occupancy_profile(d) <= 2; }
uint8_t with_temperature(const enocean_device* d, int) { return has_temperature(d) ? ENO_V : ENO_I; }
// Both conditions must hold: the profile has a temperature and eno_with_stat answers ENO_V. The
// 24-hour rows need this because eno_with_stat alone would not look at the profile here.
uint8_t with_temperature_stat(const enocean_device* d, int ch) {
  return has_temperature(d) && eno_with_stat(d, ch) == ENO_V ? ENO_V : ENO_I;
}
// Tests bit 3 of flags (value 8), independent of the profile.
uint8_t with_supply(const enocean_device* d, int) {
  return static_cast<const eno_occupancy_device*>(d)->flags & 8 ? ENO_V : ENO_I;
}

// For an enum the limits and the default are list indices: seven entries make the maximum 6. A new
// entry needs a higher maximum, and placed anywhere but the end it shifts the indices that
// occupancy_profile's callers compare.
constexpr eno_param OCC_EEP = eno_p(
    PS_MASTER, "EEP", DP_ENUM, ENO_RW, ENO_V, "0", "6", "1", "",
    "4BS-08-01,4BS-08-02,4BS-08-03,4BS-08-01 (FBH65),4BS-07-01,4BS-07-02,4BS-07-03");
// The stored value is the index, one below its label: 0 means "1" and 14 means "15".
// BRIGHTNESS_FILTER counts the same way.
constexpr eno_param EVENT_FILTER = eno_p(PS_MASTER, "EVENT_FILTER_NUMBER", DP_ENUM, ENO_RW, ENO_V, "0", "14", "0", "",
                                         "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15");
constexpr eno_param TIMER_SET = eno_p(PS_MASTER, "TIMER_SET", DP_INTEGER, ENO_RW, ENO_V, "0", "86400", "0", "s");
constexpr eno_param BRIGHTNESS_FILTER =
    eno_p(PS_MASTER, "BRIGHTNESS_FILTER", DP_ENUM, ENO_RW, ENO_V, "0", "7", "0", "", "1,2,3,4,5,6,7,8");
constexpr eno_param RETAIN_BRIGHTNESS = eno_bool(PS_MASTER, "RETAIN_BRIGHTNESS", ENO_RW);
constexpr eno_param OCC_LOW_BAT = eno_p(PS_MASTER, "LOW_BAT_LIMIT", DP_FLOAT, ENO_RW, ENO_V, "0", "5.1", "2.6", "V");
constexpr eno_param OCC_BRIGHTNESS1 = eno_p(PS_VALUES, "BRIGHTNESS", DP_FLOAT, ENO_RE, ENO_V, "0", "9999", "0", "lx");
constexpr eno_param MOTION = eno_bool(PS_VALUES, "MOTION", ENO_RE);
// Same name as OCC_BRIGHTNESS1 but an integer, not a float. The two can coexist because they sit
// on different channels, 1 and 2.
constexpr eno_param OCC_BRIGHTNESS2 =
    eno_p(PS_VALUES, "BRIGHTNESS", DP_INTEGER, ENO_RE, ENO_V, "0", "9999", "0", "lx");
constexpr eno_param OCC_TEMPERATURE = eno_p(PS_VALUES, "TEMPERATURE", DP_FLOAT, ENO_RE, ENO_V, "0", "51", "0", ENO_DEG);
constexpr eno_param OCC_BAT = eno_p(PS_VALUES, "BAT_VOLTAGE", DP_FLOAT, ENO_RE, ENO_V, "0", "5.1", "3", "V");

// Channel 1 is motion with light, channel 2 light with temperature, channel 3 the supply voltage
// and its limit. The settings of channels 2 and 3 stay listed even where the matching values are
// hidden, except that P_RESET_M follows eno_with_stat.
constexpr eno_decl occupancy[] = {
    {DEV, &P_DEVICE},
    {DEV, &P_CODE},
    {DEV, &OCC_EEP},
    {DEV, &P_CYCLIC_INFO_MSG},
    {DEV, &P_LEARN},
    {1, &EVENT_FILTER},
    {1, &TIMER_SET},
    {1, &BRIGHTNESS_FILTER},
    {1, &RETAIN_BRIGHTNESS},
    {2, &P_TEMP_OFFSET},
    {2, &P_STATISTIC},
    {2, &P_RESET_M, eno_with_stat},
    {3, &OCC_LOW_BAT},
    {0, &P_LOWBAT},
    {0, &P_RSSI_PEER},
    {0, &P_UNREACH},
    {1, &OCC_BRIGHTNESS1, with_light},
    {1, &MOTION},
    {2, &OCC_BRIGHTNESS2, with_light},
    {2, &OCC_TEMPERATURE, with_temperature},
    {2, &P_TEMP_MIN_24H, with_temperature_stat},
    {2, &P_TEMP_MAX_24H, with_temperature_stat},
    {3, &OCC_BAT, with_supply},
};

// ---- 35.4 light sensor ----
uint8_t light_battery(const enocean_device* d, int) {
  // Compares eep as stored, without the shift made in occupancy_profile.
  return static_cast<const eno_light_device*>(d)->eep == 0 ? ENO_I : ENO_V;
}
// A median or mean needs at least two samples to say more than LUX itself, so a hist_size of 1
// hides both.
uint8_t light_history(const enocean_device* d, int) {
  return static_cast<const eno_light_device*>(d)->hist_size >= 2 ? ENO_V : ENO_I;
}
uint8_t light_temperature(const enocean_device* d, int) {
  return static_cast<const eno_light_device*>(d)->eep == 4 ? ENO_V : ENO_I;
}

constexpr eno_param LIGHT_EEP =
    eno_p(PS_MASTER, "EEP", DP_ENUM, ENO_RW, ENO_V, "0", "5", "0", "",
          "4BS-06-01 (FAH60),4BS-06-01,4BS-06-02,4BS-06-03,4BS-06-04,4BS-06-05");
constexpr eno_param HISTORY_BUFFER = eno_p(PS_MASTER, "HISTORY_BUFFER", DP_INTEGER, ENO_RW, ENO_V, "1", "30", "1");
constexpr eno_param LUX = eno_p(PS_VALUES, "LUX", DP_FLOAT, ENO_RE, ENO_V, "0", "60000", "0", "Lux");
// The flag is a fixed ENO_I, unlike LUX, which covers the same 0 to 60000 range as a visible
// float.
constexpr eno_param LIGHT_BRIGHTNESS =
    eno_p(PS_VALUES, "BRIGHTNESS", DP_INTEGER, ENO_RE, ENO_I, "0", "60000", "0", "lx");
constexpr eno_param LIGHT_BAT = eno_p(PS_VALUES, "BAT_VOLTAGE", DP_FLOAT, ENO_RE, ENO_V, "0", "5.1", "0", "V");
constexpr eno_param MEDIAN = eno_p(PS_VALUES, "MEDIAN", DP_FLOAT, ENO_R, ENO_V, "0", "60000", "0", "lux");
constexpr eno_param MEAN = eno_p(PS_VALUES, "MEAN", DP_FLOAT, ENO_R, ENO_V, "0", "60000", "0", "lux");

constexpr eno_decl light[] = {
    {DEV, &P_DEVICE},          {DEV, &P_CODE},           {DEV, &LIGHT_EEP},
    {DEV, &P_CYCLIC_INFO_MSG}, {DEV, &P_LEARN},          {1, &HISTORY_BUFFER},
    {0, &P_RSSI_PEER},         {0, &P_UNREACH},          {1, &LUX},
    {1, &LIGHT_BRIGHTNESS},    {1, &LIGHT_BAT, light_battery},
    {1, &MEDIAN, light_history},                          {1, &MEAN, light_history},
    {1, &P_TEMPERATURE, light_temperature},
};

// ---- 35.5 weather station ----
constexpr eno_param STATION_TEMPERATURE =
    eno_p(PS_VALUES, "TEMPERATURE", DP_FLOAT, ENO_RE, ENO_V, "-40", "80", "0", ENO_DEG);
constexpr eno_param STATION_BRIGHTNESS =
    eno_p(PS_VALUES, "BRIGHTNESS", DP_INTEGER, ENO_RE, ENO_V, "0", "150000", "0", "lx");
constexpr eno_param WIND_SPEED = eno_p(PS_VALUES, "WIND_SPEED", DP_FLOAT, ENO_RE, ENO_V, "0", "70", "0", "m/s");
constexpr eno_param RAINING = eno_bool(PS_VALUES, "RAINING", ENO_RE);
// Own minimum and maximum parameters are declared so that their range matches STATION_TEMPERATURE,
// -40 to 80. Change the three together.
constexpr eno_param STATION_MIN = eno_p(PS_VALUES, "TEMP_MIN_24H", DP_FLOAT, ENO_R, ENO_V, "-40", "80", "0", ENO_DEG);
constexpr eno_param STATION_MAX = eno_p(PS_VALUES, "TEMP_MAX_24H", DP_FLOAT, ENO_R, ENO_V, "-40", "80", "0", ENO_DEG);
constexpr eno_param WEST = eno_p(PS_VALUES, "BRIGHTNESS_WEST", DP_INTEGER, ENO_RE, ENO_V, "0", "150000", "0", "lx");
constexpr eno_param SOUTH = eno_p(PS_VALUES, "BRIGHTNESS_SOUTH", DP_INTEGER, ENO_RE, ENO_V, "0", "150000", "0", "lx");
constexpr eno_param EAST = eno_p(PS_VALUES, "BRIGHTNESS_EAST", DP_INTEGER, ENO_RE, ENO_V, "0", "150000", "0", "lx");

// Channel 2 holds the three directional brightness values, and the rest of the measurements are on
// channel 1. There is no EEP row, so no profile can be chosen here.
constexpr eno_decl station[] = {
    {DEV, &P_DEVICE},       {DEV, &P_CODE},          {DEV, &P_CYCLIC_INFO_MSG},
    {DEV, &P_LEARN},        {1, &P_TEMP_OFFSET},     {1, &P_STATISTIC},
    {1, &P_RESET_M, eno_with_stat},                  {0, &P_RSSI_PEER},
    {0, &P_UNREACH},        {1, &STATION_TEMPERATURE}, {1, &STATION_BRIGHTNESS},
    {1, &WIND_SPEED},       {1, &RAINING},           {1, &STATION_MIN, eno_with_stat},
    {1, &STATION_MAX, eno_with_stat},                {2, &WEST},
    {2, &SOUTH},            {2, &EAST},
};

}  // namespace

// A constexpr object at namespace scope has internal linkage unless an earlier declaration says
// extern, so other units depend on such a declaration being seen first. Being constant, the tables
// are ready before any run-time initialisation.
constexpr eno_decl_table eno_decl_35_0 = ENO_TABLE(tracker);
constexpr eno_decl_table eno_decl_35_1 = ENO_TABLE(temp);
constexpr eno_decl_table eno_decl_35_2 = ENO_TABLE(temphum);
constexpr eno_decl_table eno_decl_35_3 = ENO_TABLE(occupancy);
constexpr eno_decl_table eno_decl_35_4 = ENO_TABLE(light);
constexpr eno_decl_table eno_decl_35_5 = ENO_TABLE(station);
