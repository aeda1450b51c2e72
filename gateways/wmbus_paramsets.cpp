// The parameters of the wM-Bus devices: one table per sub-type, one engine.
#include "gateways/wmbus_family.h"
#include "registry/param_decl.h"

namespace {

// Two constant tables describe the parameters of the meters and of the power device; one function
// picks the table by sub-type and passes it to param_declare with the caller's channel and mode. A
// row gives channels, parameter set, name, type, operations and flags, then optional texts for
// minimum, maximum, default and unit. The setters match these names as text and the events use
// them again, so a name has to change in all these places together.
constexpr uint16_t DEV = PD_DEVICE_LEVEL;
constexpr int16_t RW = OP_READ | OP_WRITE;
constexpr int16_t RE = OP_READ | OP_EVENT;
constexpr int16_t W = OP_WRITE;
constexpr int16_t RWE = OP_READ | OP_WRITE | OP_EVENT;
constexpr uint8_t V = PF_VISIBLE;
constexpr uint8_t VS = PF_VISIBLE | PF_SERVICE;
constexpr uint8_t I = PF_INTERNAL;
constexpr uint8_t M = PS_MASTER, VALUES = PS_VALUES;
// The unit selector of the meter's current unit text.
constexpr uint8_t METER_UNIT = 1;

// SUM_RESET stands here twice: the device setting acts when it is switched on, while the channel 1
// action restarts the sum whatever value is written, because set_shared also tests the channel.
// Six rows carry the METER_UNIT selector instead of a fixed unit text.
const param_decl meter_rows[] = {
    {DEV, DEV, M, "DEVICE", DP_STRING, RW, V},
    {DEV, DEV, M, "CODE", DP_STRING, RW, V},
    {DEV, DEV, M, "CYCLIC_INFO_MSG", DP_BOOL, RW, V, "0", "1", "0"},
    {DEV, DEV, M, "RESET", DP_BOOL, RW, V, "0", "1", "0"},
    {DEV, DEV, M, "SUM_RESET", DP_BOOL, RW, V, "0", "1", "0"},
    {DEV, DEV, M, "LEARN", DP_BOOL, RW, V, "0", "1", "0"},
    pd_unit_by({1, 1, M, "SETMETER", DP_STRING, RW, V}, METER_UNIT),
    pd_unit_by({1, 1, M, "MAXMETER", DP_STRING, RW, V}, METER_UNIT),
    {0, 0, VALUES, "LOWBAT", DP_BOOL, RE, VS, "0", "1", "0"},
    {0, 0, VALUES, "UNREACH", DP_BOOL, RE, VS, "0", "1", "0"},
    {0, 0, VALUES, "RSSI_PEER", DP_INTEGER, RE, V, "-255", "0", "-255", "dBm"},
    {1, 1, VALUES, "INFO", DP_STRING, RE, V},
    pd_unit_by({1, 1, VALUES, "METER", DP_FLOAT, RE, V, "0", "9999999.9", "0"}, METER_UNIT),
    pd_unit_by({1, 1, VALUES, "SUM_24H", DP_FLOAT, RE, V, "-9999999.9", "9999999.9", "0"}, METER_UNIT),
    pd_unit_by({1, 1, VALUES, "SUM_LAST_DAY", DP_FLOAT, RE, V, "-9999999.9", "9999999.9", "0"}, METER_UNIT),
    pd_unit_by({1, 1, VALUES, "SUM", DP_FLOAT, RE, V, "-9999999.9", "9999999.9", "0"}, METER_UNIT),
    {1, 1, VALUES, "SUM_DATE", DP_STRING, RE, V},
    {1, 1, VALUES, "SUM_DATE_ISO", DP_STRING, RE, I},
    {1, 1, VALUES, "COUNTER", DP_INTEGER, RE, V, "0", "255", "0"},
    {1, 1, VALUES, "SUM_RESET", DP_ACTION, W, I, "0", "1", "0"},
};

// COS_PHI and MAX_POWER are readings on channel 2 and write-only settings on channel 3. A write
// lands in the separate _set fields, and the reading follows once the device acknowledges or
// reports it. The limits fit 16 bits: 32.7 is kept as 32700 thousandths, below 32767, and 65000 is
// below 65536. POLL_TIMEOUT is stored less one in three bits, so 8 becomes 7.
const param_decl power_rows[] = {
    {DEV, DEV, M, "DEVICE", DP_STRING, RW, V},
    {DEV, DEV, M, "MASTER", DP_STRING, RW, V},
    {DEV, DEV, M, "CODE", DP_STRING, RW, V, "", "", "", "ID"},
    {DEV, DEV, M, "POLL_INTERVAL", DP_INTEGER, RW, V, "1", "1440", "5", "min"},
    {DEV, DEV, M, "CYCLIC_INFO_MSG", DP_BOOL, RW, V, "0", "1", "0"},
    {DEV, DEV, M, "RESET", DP_BOOL, RW, V, "0", "1", "0"},
    {DEV, DEV, M, "SUM_RESET", DP_BOOL, RW, V, "0", "1", "0"},
    {3, 3, M, "POLL_TIMEOUT", DP_INTEGER, RW, V, "1", "8", "1"},
    {0, 0, VALUES, "UNREACH", DP_BOOL, RE, VS, "0", "1", "0"},
    {0, 0, VALUES, "RSSI_PEER", DP_INTEGER, RE, V, "-255", "0", "-255", "dBm"},
    {1, 1, VALUES, "POWER", DP_FLOAT, RE, V, "0", "4294967295", "0", "W"},
    {1, 1, VALUES, "ENERGY_COUNTER", DP_FLOAT, RE, V, "0", "4294967295", "0", "kWh"},
    {1, 1, VALUES, "SUM_24H", DP_FLOAT, RE, V, "0", "9999999.9", "0", "Wh"},
    {1, 1, VALUES, "SUM_LAST_DAY", DP_FLOAT, RE, V, "0", "9999999.9", "0", "Wh"},
    {1, 1, VALUES, "SUM", DP_FLOAT, RE, V, "0", "9999999.9", "0", "kWh"},
    {1, 1, VALUES, "SUM_DATE", DP_STRING, RE, V},
    {1, 1, VALUES, "SUM_DATE_ISO", DP_STRING, RE, I},
    {1, 1, VALUES, "SUM_RESET", DP_ACTION, W, I, "0", "1", "0"},
    {2, 2, VALUES, "VOLTAGE", DP_FLOAT, RE, V, "0", "1000", "0", "V"},
    {2, 2, VALUES, "FREQUENCY", DP_FLOAT, RE, V, "0", "100", "0", "Hz"},
    {2, 2, VALUES, "AC_TEMPERATURE", DP_FLOAT, RE, V, "-128", "128", "0", "&#176;C"},
    {2, 2, VALUES, "DC_TEMPERATURE", DP_FLOAT, RE, V, "-128", "128", "0", "&#176;C"},
    {2, 2, VALUES, "COS_PHI", DP_FLOAT, RE, V, "-32.7", "32.7", "0"},
    {2, 2, VALUES, "MAX_POWER", DP_FLOAT, RE, V, "0", "65000", "0", "W"},
    {3, 3, VALUES, "STATE", DP_BOOL, RE, V, "0", "1", "0", "", "SWITCH.STATE"},
    {3, 3, VALUES, "ACTIVE", DP_BOOL, RWE, V, "0", "1", "0"},
    {3, 3, VALUES, "COS_PHI", DP_FLOAT, W, V, "-32.7", "32.7", "0"},
    {3, 3, VALUES, "MAX_POWER", DP_FLOAT, W, V, "0", "65000", "0", "W"},
};

// The cast holds because this function is passed along for WMBUS_METER devices alone. The selector
// is ignored, since the table uses a single one.
const char* meter_unit(device* dev, uint8_t) { return wmbus_unit_text(static_cast<wmod_meter*>(dev)->unit); }

}  // namespace

void _sync_wmod_paramsets(device* dev, uint16_t channel, int mode) {
  if (!dev) return;
  switch (wmbus_subtype_of(dev)) {
    case WMBUS_METER: param_declare(dev, meter_rows, channel, mode, {0, meter_unit}); break;
    case WMBUS_POWER: param_declare(dev, power_rows, channel, mode); break;
    // A sub-type without a table declares nothing.
    default: break;
  }
}
