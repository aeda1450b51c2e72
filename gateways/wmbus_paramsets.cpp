// The parameters of the wM-Bus devices: one table per sub-type, one engine.
#include "gateways/wmbus_family.h"
#include "registry/param_rec.h"

namespace {

constexpr uint16_t DEV = 0xFFFF;  // device level
constexpr int16_t RW = OP_READ | OP_WRITE;
constexpr int16_t RE = OP_READ | OP_EVENT;
constexpr int16_t W = OP_WRITE;
constexpr int16_t RWE = OP_READ | OP_WRITE | OP_EVENT;
constexpr uint8_t V = PF_VISIBLE;
constexpr uint8_t VS = PF_VISIBLE | PF_SERVICE;
constexpr uint8_t I = PF_INTERNAL;
// Stands for the meter's current unit text.
const char METER_UNIT[] = "<meter unit>";

struct param_row {
  uint8_t set;
  uint16_t channel;
  const char* name;
  uint32_t type;
  const char* control;
  int16_t ops;
  uint8_t flags;
  const char* min;
  const char* max;
  const char* dflt;
  const char* unit;
};

const param_row meter_rows[] = {
    {PS_MASTER, DEV, "DEVICE", DP_STRING, nullptr, RW, V, "", "", "", nullptr},
    {PS_MASTER, DEV, "CODE", DP_STRING, nullptr, RW, V, "", "", "", nullptr},
    {PS_MASTER, DEV, "CYCLIC_INFO_MSG", DP_BOOL, nullptr, RW, V, "0", "1", "0", nullptr},
    {PS_MASTER, DEV, "RESET", DP_BOOL, nullptr, RW, V, "0", "1", "0", nullptr},
    {PS_MASTER, DEV, "SUM_RESET", DP_BOOL, nullptr, RW, V, "0", "1", "0", nullptr},
    {PS_MASTER, DEV, "LEARN", DP_BOOL, nullptr, RW, V, "0", "1", "0", nullptr},
    {PS_MASTER, 1, "SETMETER", DP_STRING, nullptr, RW, V, "", "", "", METER_UNIT},
    {PS_MASTER, 1, "MAXMETER", DP_STRING, nullptr, RW, V, "", "", "", METER_UNIT},
    {PS_VALUES, 0, "LOWBAT", DP_BOOL, nullptr, RE, VS, "0", "1", "0", nullptr},
    {PS_VALUES, 0, "UNREACH", DP_BOOL, nullptr, RE, VS, "0", "1", "0", nullptr},
    {PS_VALUES, 0, "RSSI_PEER", DP_INTEGER, nullptr, RE, V, "-255", "0", "-255", "dBm"},
    {PS_VALUES, 1, "INFO", DP_STRING, nullptr, RE, V, "", "", "", nullptr},
    {PS_VALUES, 1, "METER", DP_FLOAT, nullptr, RE, V, "0", "9999999.9", "0", METER_UNIT},
    {PS_VALUES, 1, "SUM_24H", DP_FLOAT, nullptr, RE, V, "-9999999.9", "9999999.9", "0", METER_UNIT},
    {PS_VALUES, 1, "SUM_LAST_DAY", DP_FLOAT, nullptr, RE, V, "-9999999.9", "9999999.9", "0", METER_UNIT},
    {PS_VALUES, 1, "SUM", DP_FLOAT, nullptr, RE, V, "-9999999.9", "9999999.9", "0", METER_UNIT},
    {PS_VALUES, 1, "SUM_DATE", DP_STRING, nullptr, RE, V, "", "", "", nullptr},
    {PS_VALUES, 1, "SUM_DATE_ISO", DP_STRING, nullptr, RE, I, "", "", "", nullptr},
    {PS_VALUES, 1, "COUNTER", DP_INTEGER, nullptr, RE, V, "0", "255", "0", nullptr},
    {PS_VALUES, 1, "SUM_RESET", DP_ACTION, nullptr, W, I, "0", "1", "0", nullptr},
};

const param_row power_rows[] = {
    {PS_MASTER, DEV, "DEVICE", DP_STRING, nullptr, RW, V, "", "", "", nullptr},
    {PS_MASTER, DEV, "MASTER", DP_STRING, nullptr, RW, V, "", "", "", nullptr},
    {PS_MASTER, DEV, "CODE", DP_STRING, nullptr, RW, V, "", "", "", "ID"},
    {PS_MASTER, DEV, "POLL_INTERVAL", DP_INTEGER, nullptr, RW, V, "1", "1440", "5", "min"},
    {PS_MASTER, DEV, "CYCLIC_INFO_MSG", DP_BOOL, nullptr, RW, V, "0", "1", "0", nullptr},
    {PS_MASTER, DEV, "RESET", DP_BOOL, nullptr, RW, V, "0", "1", "0", nullptr},
    {PS_MASTER, DEV, "SUM_RESET", DP_BOOL, nullptr, RW, V, "0", "1", "0", nullptr},
    {PS_MASTER, 3, "POLL_TIMEOUT", DP_INTEGER, nullptr, RW, V, "1", "8", "1", nullptr},
    {PS_VALUES, 0, "UNREACH", DP_BOOL, nullptr, RE, VS, "0", "1", "0", nullptr},
    {PS_VALUES, 0, "RSSI_PEER", DP_INTEGER, nullptr, RE, V, "-255", "0", "-255", "dBm"},
    {PS_VALUES, 1, "POWER", DP_FLOAT, nullptr, RE, V, "0", "4294967295", "0", "W"},
    {PS_VALUES, 1, "ENERGY_COUNTER", DP_FLOAT, nullptr, RE, V, "0", "4294967295", "0", "kWh"},
    {PS_VALUES, 1, "SUM_24H", DP_FLOAT, nullptr, RE, V, "0", "9999999.9", "0", "Wh"},
    {PS_VALUES, 1, "SUM_LAST_DAY", DP_FLOAT, nullptr, RE, V, "0", "9999999.9", "0", "Wh"},
    {PS_VALUES, 1, "SUM", DP_FLOAT, nullptr, RE, V, "0", "9999999.9", "0", "kWh"},
    {PS_VALUES, 1, "SUM_DATE", DP_STRING, nullptr, RE, V, "", "", "", nullptr},
    {PS_VALUES, 1, "SUM_DATE_ISO", DP_STRING, nullptr, RE, I, "", "", "", nullptr},
    {PS_VALUES, 1, "SUM_RESET", DP_ACTION, nullptr, W, I, "0", "1", "0", nullptr},
    {PS_VALUES, 2, "VOLTAGE", DP_FLOAT, nullptr, RE, V, "0", "1000", "0", "V"},
    {PS_VALUES, 2, "FREQUENCY", DP_FLOAT, nullptr, RE, V, "0", "100", "0", "Hz"},
    {PS_VALUES, 2, "AC_TEMPERATURE", DP_FLOAT, nullptr, RE, V, "-128", "128", "0", "&#176;C"},
    {PS_VALUES, 2, "DC_TEMPERATURE", DP_FLOAT, nullptr, RE, V, "-128", "128", "0", "&#176;C"},
    {PS_VALUES, 2, "COS_PHI", DP_FLOAT, nullptr, RE, V, "-32.7", "32.7", "0", nullptr},
    {PS_VALUES, 2, "MAX_POWER", DP_FLOAT, nullptr, RE, V, "0", "65000", "0", "W"},
    {PS_VALUES, 3, "STATE", DP_BOOL, "SWITCH.STATE", RE, V, "0", "1", "0", nullptr},
    {PS_VALUES, 3, "ACTIVE", DP_BOOL, nullptr, RWE, V, "0", "1", "0", nullptr},
    {PS_VALUES, 3, "COS_PHI", DP_FLOAT, nullptr, W, V, "-32.7", "32.7", "0", nullptr},
    {PS_VALUES, 3, "MAX_POWER", DP_FLOAT, nullptr, W, V, "0", "65000", "0", "W"},
};

bool selected(const param_row& r, uint16_t channel, int mode) {
  if (r.set == PS_MASTER && mode != 0 && mode != 1) return false;
  if (r.set == PS_VALUES && mode != 0 && mode != 2) return false;
  if (r.channel == DEV) return channel == DEV || channel == 99;
  return channel == r.channel || channel == 99;
}

template <size_t N>
void declare(device* dev, const param_row (&rows)[N], uint16_t channel, int mode, const char* meter_unit) {
  for (const param_row& r : rows) {
    if (!selected(r, channel, mode)) continue;
    const char* unit = r.unit == METER_UNIT ? meter_unit : r.unit;
    set_device_paramset(dev, r.channel, r.set, r.name, r.type, r.control, r.ops, r.flags, r.min, r.max, r.dflt, unit,
                        nullptr);
  }
}

}  // namespace

void _sync_wmod_paramsets(device* dev, uint16_t channel, int mode) {
  if (!dev) return;
  switch (wmbus_subtype_of(dev)) {
    case WMBUS_METER:
      declare(dev, meter_rows, channel, mode, wmbus_unit_text(static_cast<wmod_meter*>(dev)->unit));
      break;
    case WMBUS_POWER: declare(dev, power_rows, channel, mode, nullptr); break;
    default: break;
  }
}
