// Parameter declarations of the FHT kinds (types 7 to 10) and the HMS100
// sensors.
#include "stick/qov_declare.h"

namespace {

using namespace qd;

// CODE has six digits: the receiver compares the first four as the house code and the last two as
// the valve's address. VALVE_STATE allows 100, though received positions are capped at 99.
const qov_decl fht8v[] = {
    // The watched valve keeps its settings on channel 1.
    {1, 1, M, "DEVICE", DP_STRING, RW, VIS},
    {1, 1, M, "CODE", DP_STRING, RW, VIS, "", "", "", "CCCCAA"},
    RSSI_PEER,
    {1, 1, V, "VALVE_STATE", DP_INTEGER, RE, VIS, "0", "100", "0", "%"},
    {1, 1, V, "VALVE_OFFSET_VALUE", DP_FLOAT, RE, VIS, "-50", "50", "0", "%"},
};

// The four digits of CODE are the house code that follows the 'T' of a frame. The row without a
// name is no parameter but marks its block as declared anew, so it must stay ahead of the channel
// 1 rows. Rows in when() exist only while the condition holds, whereas flags_if keeps RESET
// declared and only changes its visibility. The regulator temperatures are in degrees here, while
// reports carry half degrees and the device keeps tenths: 21 degrees arrives as 42 and is stored
// as 210.
const qov_decl fht80b[] = {
    {DEV, DEV, M, "DEVICE", DP_STRING, RW, VIS},
    {DEV, DEV, M, "CODE", DP_STRING, RW, VIS, "", "", "", "CCCC"},
    {DEV, DEV, M, "RESYNC", DP_BOOL, RW, VIS, "0", "1", "0"},
    {DEV, DEV, M, "CLOCKSYNC", DP_BOOL, RW, VIS, "0", "1", "0"},
    {DEV, DEV, M, "STATISTIC", DP_BOOL, RW, VIS, "0", "1", "0"},
    flags_if({DEV, DEV, M, "RESET", DP_BOOL, RW, 0, "0", "1", "0"}, QC_STAT, VIS, INT),
    {DEV, DEV, M, "CYCLIC_INFO_MSG", DP_BOOL, RW, VIS, "0", "1", "0"},
    {0, 0, V, "LOWBAT", DP_BOOL, RE, VS, "0", "1", "0"},
    {0, 0, V, "UNREACH", DP_BOOL, RE, VS, "0", "1", "0"},
    RSSI_PEER,
    // The statistics datapoints go with the block.
    {1, 1, V, nullptr},
    {1, 1, V, "TEMPERATURE", DP_FLOAT, RE, VIS, "-100", "100", "0", DEG},
    when({1, 1, V, "MISS_24H", DP_INTEGER, RE, VIS, "0", "65535", "0"}, QC_STAT),
    when({1, 1, V, "TEMP_MIN_24H", DP_FLOAT, RE, VIS, "-40", "80", "0", DEG}, QC_STAT),
    when({1, 1, V, "TEMP_MAX_24H", DP_FLOAT, RE, VIS, "-40", "80", "0", DEG}, QC_STAT),
    {2, 2, V, "SETPOINT", DP_FLOAT, RWE, VIS, "6", "30", "21", DEG, "TEMP.SETPOINT"},
    {2, 2, V, "STATE", DP_BOOL, W, VIS, "0", "1", "0"},
    {2, 2, V, "MODE_TEMPERATUR_REGULATOR", DP_ENUM, RWE, VIS, "0", "2", "0", "", "", "AUTO,MANUAL,PARTY"},
    {2, 2, V, "TEMPERATUR_COMFORT_VALUE", DP_FLOAT, RWE, VIS, "6", "30", "21", DEG},
    {2, 2, V, "TEMPERATUR_LOWERING_VALUE", DP_FLOAT, RWE, VIS, "6", "30", "18", DEG},
    {2, 2, V, "TEMPERATUR_WINDOW_OPEN_VALUE", DP_FLOAT, RWE, VIS, "6", "30", "18", DEG},
    {2, 2, V, "PARTY_END_TIME", DP_STRING, RW, VIS},
};

// One row with the range 1 to 8 declares the parameter on each of the eight valve channels. LEVEL
// runs from 0 to 1 with the unit "100%", so 0.5 stands for half open.
const qov_decl fht8v_drv[] = {
    {DEV, DEV, M, "DEVICE", DP_STRING, RW, VIS},
    {DEV, DEV, M, "CODE", DP_STRING, RW, VIS, "", "", "", "CCCC"},
    {DEV, DEV, M, "QOV_HOUSE_CODE", DP_STRING, R, VIS},
    {1, 8, M, "PAIR", DP_BOOL, RW, VIS, "0", "1", "0"},
    RSSI_PEER,
    {1, 8, V, "LEVEL", DP_FLOAT, RWE, VIS, "0", "1", "0", "100%", "DIMMER.LEVEL"},
    {1, 8, V, "OLD_LEVEL", DP_ACTION, W, VIS, "0", "1", "0", "", "DIMMER.OLD_LEVEL"},
};

// Both channels share one six-digit code; the top bit of a frame's fourth byte tells the receiver
// which of the two STATE values it reports.
const qov_decl contact[] = {
    {DEV, DEV, M, "DEVICE", DP_STRING, RW, VIS},
    {DEV, DEV, M, "CODE", DP_STRING, RW, VIS, "", "", "", "CCCCAA"},
    RSSI_PEER,
    {1, 2, V, "STATE", DP_BOOL, RE, VIS, "0", "1", "0", "", "DOOR_SENSOR.STATE"},
};

// One table serves the HMS kinds, and the conditions choose the rows for a device. MODE and STATE
// appear twice with different limits or types, so their conditions must exclude each other or a
// device would get the name twice. SET_STATES is offered as a third MODE to the temperature kinds
// only, and there it makes MISS_24H internal. The nameless rows must stay ahead of the rows they
// renew. The unit of ABS_HUMIDITY holds an HTML entity, which a page shows as a superscript three.
const qov_decl hms[] = {
    // The device level is declared anew with the MODE.
    {DEV, DEV, M, nullptr},
    when({DEV, DEV, M, "MODE", DP_ENUM, RW, VIS, "0", "2", "0", "", "", "TTY_CODE,TTY_ALL,SET_STATES"}, QC_HMS_TEMP),
    when({DEV, DEV, M, "MODE", DP_ENUM, RW, VIS, "0", "1", "0", "", "", "TTY_CODE,TTY_ALL"}, QC_HMS_OTHER),
    when({DEV, DEV, M, "DEVICE", DP_STRING, RW, VIS}, QC_HMS_NAMED),
    when({DEV, DEV, M, "CODE", DP_STRING, RW, VIS}, QC_HMS_CODED),
    when({DEV, DEV, M, "LEARN", DP_BOOL, RW, VIS, "0", "1", "0"}, QC_HMS_CODED),
    when({DEV, DEV, M, "TEMP_OFFSET", DP_FLOAT, RW, VIS, "-50", "50", "0", "K"}, QC_HMS_TEMP),
    when({DEV, DEV, M, "HUM_OFFSET", DP_FLOAT, RW, VIS, "-50", "50", "0", "%"}, QC_HMS_TF),
    when({DEV, DEV, M, "DEW_POINT", DP_BOOL, RW, VIS, "0", "1", "0"}, QC_HMS_TF),
    when({DEV, DEV, M, "STATISTIC", DP_BOOL, RW, VIS, "0", "1", "0"}, QC_HMS_TEMP),
    when(flags_if({DEV, DEV, M, "RESET", DP_BOOL, RW, 0, "0", "1", "0"}, QC_STAT, VIS, INT), QC_HMS_TEMP),
    {0, 0, V, "LOWBAT", DP_BOOL, RE, VS, "0", "1", "0"},
    RSSI_PEER,
    when({1, 1, V, "STATE", DP_BOOL, RE, VIS, "0", "1", "0", "", "DOOR_SENSOR.STATE"}, QC_HMS_CONTACT),
    when({1, 1, V, "STATE", DP_BOOL, RE, VIS, "0", "1", "0", "", "DANGER.STATE"}, QC_HMS_ALARM),
    when({1, 1, V, "COUNTER", DP_INTEGER, RE, VIS, "0", "255", "0"}, QC_HMS_OTHER),
    // The temperature kinds declare channel 1 anew by their settings.
    when({1, 1, V, nullptr}, QC_HMS_TEMP),
    when({1, 1, V, "TEMPERATURE", DP_FLOAT, RE, VIS, "-166", "166", "0", DEG}, QC_HMS_TEMP),
    when(flags_if({1, 1, V, "MISS_24H", DP_INTEGER, R, 0, "0", "65535", "0"}, QC_HMS_SET_STATES, INT, VIS), QC_STAT),
    when({1, 1, V, "HUMIDITY", DP_INTEGER, RE, VIS, "0", "100", "0", "%"}, QC_HMS_TF),
    when({1, 1, V, "HUMIDITYF", DP_FLOAT, RE, INT, "0", "100", "0", "%"}, QC_HMS_TF),
    when({1, 1, V, "DEW_POINT", DP_FLOAT, RE, VIS, "-100", "100", "0", DEG}, QC_HMS_DEW),
    when({1, 1, V, "ABS_HUMIDITY", DP_FLOAT, RE, VIS, "0", "500", "0", "g/m&#179;"}, QC_HMS_DEW),
    when({1, 1, V, "HUM_MIN_24H", DP_FLOAT, RE, VIS, "0", "100", "0", "%"}, QC_HMS_TF_STAT),
    when({1, 1, V, "HUM_MAX_24H", DP_FLOAT, RE, VIS, "0", "100", "0", "%"}, QC_HMS_TF_STAT),
    when({1, 1, V, "SET_STATES", DP_STRING, W, INT}, QC_HMS_TEMP),
    when({1, 1, V, "TEMP_MIN_24H", DP_FLOAT, RE, VIS, "-166", "166", "0", DEG}, QC_STAT),
    when({1, 1, V, "TEMP_MAX_24H", DP_FLOAT, RE, VIS, "-166", "166", "0", DEG}, QC_STAT),
};

}  // namespace

// Types 7 to 10 have a table each and the HMS types share one. A type that belongs to neither gets
// an empty span, so a loop over the rows simply does nothing.
std::span<const qov_decl> qov_decls_sensors(int type) {
  switch (type) {
    case 7: return fht8v;
    case 8: return fht80b;
    case 9: return fht8v_drv;
    case 10: return contact;
    default: return is_hms_type(type) ? std::span<const qov_decl>(hms) : std::span<const qov_decl>();
  }
}
