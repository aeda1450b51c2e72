// Parameter declarations of the energy meters: EM1000 (type 6) and ESA
// (type 27).
#include "stick/qov_declare.h"

namespace {

using namespace qd;

// An enum value is the position in this list, counted from 0: the EM1000 default "4" is UNKNOWN
// and the ESA default "1" is IR-SENSOR. Changing the order changes the meaning of both defaults.
constexpr const char* METER_TYPES = "GAS-SENSOR,IR-SENSOR,LED-SENSOR,IEC_SENSOR,UNKNOWN";
constexpr const char* BOOT = "POWERMETER_IGL.BOOT";
constexpr const char* GAS_ENERGY = "POWERMETER_IGL.GAS_ENERGY_COUNTER";
constexpr const char* GAS_POWER = "POWERMETER_IGL.GAS_POWER";
constexpr const char* ENERGY = "POWERMETER_IGL.ENERGY_COUNTER";
constexpr const char* POWER = "POWERMETER_IGL.POWER";
// The upper limit that the EM1000 sums, means and maxima share; limits are kept as text, like all
// numbers in these tables.
constexpr const char* BIG = "9999999.9";

// A row gives the first and last channel, the parameter set, name, type, operations and flags,
// then minimum, maximum, default and unit. flags_if picks the first flags when its condition holds
// and the second otherwise, so the 0 in such a row is only a placeholder. The gas pair and the
// energy pair use the same condition with the flags swapped, so one pair is visible and the other
// internal. unit_by rows leave the unit out because it depends on the device. COUNTER ends at 255,
// as a frame carries it in one byte.
const qov_decl em[] = {
    {DEV, DEV, M, "DEVICE", DP_STRING, RW, VIS},
    {DEV, DEV, M, "CYCLIC_INFO_MSG", DP_BOOL, RW, VIS, "0", "1", "0"},
    {1, 1, M, "METER_TYPE", DP_ENUM, R, VIS, "0", "4", "4", "", "", METER_TYPES},
    {2, 2, M, "CODE", DP_STRING, RW, VIS},
    {2, 2, M, "TURNPUNIT", DP_STRING, RW, VIS},
    {2, 2, M, "RESET", DP_BOOL, RW, VIS, "0", "1", "0"},
    unit_by({2, 2, M, "SETMETER", DP_FLOAT, RW, VIS, "0", "9999999.99", "0"}, QU_EM_SETMETER),
    {0, 0, V, "UNREACH", DP_BOOL, RE, VS, "0", "1", "0"},
    RSSI_PEER,
    {1, 1, V, "CONTROL", DP_INTEGER, R, INT, "0", "3", "0"},
    {1, 1, V, "BOOT", DP_BOOL, RE, INT, "0", "1", "0", "", BOOT},
    flags_if({1, 1, V, "GAS_ENERGY_COUNTER", DP_FLOAT, RE, 0, "0", "4294967295", "0", M3, GAS_ENERGY}, QC_GAS_METER,
             VIS, INT),
    flags_if({1, 1, V, "GAS_POWER", DP_FLOAT, RE, 0, "0", "4294967295", "0", M3, GAS_POWER}, QC_GAS_METER, VIS, INT),
    flags_if({1, 1, V, "ENERGY_COUNTER", DP_FLOAT, RE, 0, "0", "4294967295", "0", "Wh", ENERGY}, QC_GAS_METER, INT,
             VIS),
    flags_if({1, 1, V, "POWER", DP_FLOAT, RE, 0, "0", "4294967295", "0", "W", POWER}, QC_GAS_METER, INT, VIS),
    {2, 2, V, "COUNTER", DP_INTEGER, RE, VIS, "0", "255", "0"},
    unit_by({2, 2, V, "SUM", DP_FLOAT, RE, VIS, "0", BIG, "0"}, QU_EM_SUM),
    unit_by({2, 2, V, "MEAN5MINUTES", DP_FLOAT, RE, VIS, "0", BIG, "0"}, QU_EM_MEAN),
    unit_by({2, 2, V, "MAX5MINUTES", DP_FLOAT, RE, VIS, "0", BIG, "0"}, QU_EM_MAX),
    unit_by({2, 2, V, "SUM_1H", DP_FLOAT, RE, VIS, "0", BIG, "0"}, QU_EM_SUM),
    unit_by({2, 2, V, "MAX_1H", DP_FLOAT, RE, VIS, "0", BIG, "0"}, QU_EM_MAX),
    unit_by({2, 2, V, "SUM_24H", DP_FLOAT, RE, VIS, "0", BIG, "0"}, QU_EM_SUM),
    unit_by({2, 2, V, "MAX_24H", DP_FLOAT, RE, VIS, "0", BIG, "0"}, QU_EM_MAX),
    {2, 2, V, "MISS_24H", DP_INTEGER, RE, VIS, "0", "65535", "0"},
    unit_by({2, 2, V, "METER", DP_FLOAT, RE, VIS, "0", BIG, "0"}, QU_EM_SUM),
    {2, 2, V, "IDLE", DP_FLOAT, RE, VIS, "0", "99999", "0", "h"},
};

// The trailing underscore keeps the name apart from the HUGE macro that some math headers define.
constexpr const char* HUGE_ = "9999999999";
// ESA sums may fall below zero, so their range is signed, while the EM1000 sums start at 0.
constexpr const char* I32_MIN = "-2147483648";
constexpr const char* I32_MAX = "2147483648";

// SET_DP turns the table around: stick, code, TURNPUNIT, UNITSPTURN_XOR and COUNTER become
// internal, and the write-only SET_ENERGY, SET_POWER and SET_POWER_ENERGY become visible, which
// matches the receiver passing over the values of frames in that mode. SET_ENERGY stands here
// twice, as an enum setting on channel 2 and as a float datapoint on channel 1, so the name alone
// does not identify a row. COUNTER ends at 127 because the receiver keeps seven bits of it.
const qov_decl esa[] = {
    {DEV, DEV, M, "SET_DP", DP_BOOL, RW, VIS, "0", "1", "0"},
    flags_if({DEV, DEV, M, "DEVICE", DP_STRING, RW}, QC_SET_DP, INT, VIS),
    {DEV, DEV, M, "CYCLIC_INFO_MSG", DP_BOOL, RW, VIS, "0", "1", "0"},
    {1, 1, M, "METER_TYPE", DP_ENUM, R, VIS, "0", "4", "1", "", "", METER_TYPES},
    flags_if({2, 2, M, "CODE", DP_STRING, RW, 0, "", "", "", "AAAATTTT"}, QC_SET_DP, INT, VIS),
    flags_if({2, 2, M, "TURNPUNIT", DP_STRING, RW}, QC_SET_DP, INT, VIS),
    flags_if({2, 2, M, "UNITSPTURN_XOR", DP_INTEGER, RW, 0, "0", "65535", "0"}, QC_SET_DP, INT, VIS),
    flags_if({2, 2, M, "SET_ENERGY", DP_ENUM, RW, 0, "0", "1", "0", "", "", "kWh,Wh"}, QC_ESA_SET_ENERGY, VIS, INT),
    {2, 2, M, "RESET", DP_BOOL, RW, VIS, "0", "1", "0"},
    {2, 2, M, "SETMETER", DP_FLOAT, RW, VIS, "0", HUGE_, "0"},
    {2, 2, M, "MODE", DP_ENUM, RW, VIS, "0", "2", "0", "", "", "VALUE,POWER,GAS"},
    {0, 0, V, "UNREACH", DP_BOOL, RE, VS, "0", "1", "0"},
    RSSI_PEER,
    {1, 1, V, "CONTROL", DP_INTEGER, R, INT, "0", "2", "0"},
    {1, 1, V, "BOOT", DP_BOOL, RE, INT, "0", "1", "0", "", BOOT},
    flags_if({1, 1, V, "GAS_ENERGY_COUNTER", DP_FLOAT, RE, 0, "0", HUGE_, "0", M3, GAS_ENERGY}, QC_ESA_GAS, VIS, INT),
    flags_if({1, 1, V, "GAS_POWER", DP_FLOAT, RE, 0, "0", HUGE_, "0", M3, GAS_POWER}, QC_ESA_GAS, VIS, INT),
    unit_by(flags_if({1, 1, V, "ENERGY_COUNTER", DP_FLOAT, RE, 0, "0", HUGE_, "0", "", ENERGY}, QC_ESA_ENERGY, VIS,
                     INT),
            QU_ESA_WH),
    unit_by(flags_if({1, 1, V, "POWER", DP_FLOAT, RE, 0, "0", HUGE_, "0", "", POWER}, QC_ESA_ENERGY, VIS, INT),
            QU_ESA_W),
    flags_if({1, 1, V, "SET_ENERGY", DP_FLOAT, W, 0, "-9999999999", HUGE_, "0"}, QC_SET_DP, VIS, INT),
    flags_if({1, 1, V, "SET_POWER", DP_FLOAT, W, 0, "0", HUGE_, "0"}, QC_SET_DP, VIS, INT),
    flags_if({1, 1, V, "SET_POWER_ENERGY", DP_STRING, W}, QC_SET_DP, VIS, INT),
    flags_if({2, 2, V, "COUNTER", DP_INTEGER, RE, 0, "0", "127", "0"}, QC_SET_DP, INT, VIS),
    unit_by({2, 2, V, "SUM", DP_FLOAT, RE, VIS, I32_MIN, I32_MAX, "0"}, QU_ESA_SUM),
    unit_by({2, 2, V, "LAST_VALUE", DP_FLOAT, RE, VIS, "0", "4294967295", "0"}, QU_ESA_LAST),
    flags_if({2, 2, V, "LAST_TICKS", DP_FLOAT, RE, 0, "0", "16777215", "0"}, QC_ESA_RAW, VIS, INT),
    flags_if({2, 2, V, "UNITSPTURN", DP_FLOAT, RE, 0, "0.001", "1", "0"}, QC_ESA_RAW, VIS, INT),
    unit_by({2, 2, V, "METER", DP_FLOAT, RE, VIS, I32_MIN, I32_MAX, "0"}, QU_ESA_SUM),
    unit_by({2, 2, V, "SUM_1H", DP_FLOAT, RE, VIS, I32_MIN, I32_MAX, "0"}, QU_ESA_SUM),
    unit_by({2, 2, V, "SUM_24H", DP_FLOAT, RE, VIS, I32_MIN, I32_MAX, "0"}, QU_ESA_SUM),
    {2, 2, V, "IDLE", DP_FLOAT, RE, VIS, "0", "99999", "0", "h"},
};

}  // namespace

// The span takes its length from the array, so a new row needs no count changed, and it stays
// valid because the table lives as long as the program.
std::span<const qov_decl> qov_decls_em() { return em; }
std::span<const qov_decl> qov_decls_esa() { return esa; }
