// The ultrasonic family's constructor, descriptions, parameter sets (which
// follow MODE) and deletion.
#include <new>

#include "gateways/gateways.h"
#include "gateways/sonic_device.h"
#include "registry/descriptions.h"
#include "registry/param_rec.h"

const char* const sonic_default_query =
    "extra/curl -s ~22$PARAM1$/infos.json~22 | extra/jq -r "
    "'[~22-~22,.payload.measure.level*100,.payload.measure.percent,.payload.measure.content] | join(~22 ~22)'";
const char* const sonic_default_trigger =
    "test $(extra/curl -s --header ~22Content-Type: application/json~22 --request POST --data "
    "'{~22header~22:{~22namespace~22:~22Device.Control~22,~22name~22:~22StartMeasure~22,~22messageId~22:~221~22,"
    "~22payloadVersion~22:~221~22},~22payload~22:null}' ~22$PARAM1$/command~22 | extra/jq -r .context.status) = "
    "'success'";

namespace {

time_t system_now() { return time(nullptr); }

struct row {
  uint16_t channel;
  uint8_t set;
  const char* name;
  uint32_t type;
  int16_t ops;
  const char *min, *max, *dflt, *unit, *values, *control;
  uint8_t mode;         // 0 mode 0 only, 1 mode 1 only, 2 both
  uint32_t enable = 0;  // event enable bit: visible when set, else internal
  int8_t flags = 1;     // -1: visible in mode 1, else internal
};

constexpr uint16_t DEV = SONIC_DEVICE_CHANNEL;

constexpr row rows[] = {
    {DEV, PS_MASTER, "DEVICE", DP_STRING, 3, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0},
    {DEV, PS_MASTER, "MODE", DP_ENUM, 3, "0", "1", "0", nullptr, "SERIAL,LIQUID.CHECK", nullptr, 2},
    {DEV, PS_MASTER, "FILLING_LEVEL", DP_BOOL, 3, "0", "1", "0", nullptr, nullptr, nullptr, 2},
    {DEV, PS_MASTER, "DISTANCE", DP_BOOL, 3, "0", "1", "0", nullptr, nullptr, nullptr, 2},
    {DEV, PS_MASTER, "F_LEVEL", DP_BOOL, 3, "0", "1", "0", nullptr, nullptr, nullptr, 2},
    {DEV, PS_MASTER, "VOLUME", DP_BOOL, 3, "0", "1", "0", nullptr, nullptr, nullptr, 2},
    {DEV, PS_MASTER, "RELAIS1", DP_BOOL, 3, "0", "1", "0", nullptr, nullptr, nullptr, 2},
    {DEV, PS_MASTER, "RELAIS2", DP_BOOL, 3, "0", "1", "0", nullptr, nullptr, nullptr, 2},
    {DEV, PS_MASTER, "SYSLOG", DP_BOOL, 3, "0", "1", "0", nullptr, nullptr, nullptr, 1},
    {1, PS_MASTER, "PARAM1", DP_STRING, 3, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 1},
    {1, PS_MASTER, "PARAM2", DP_STRING, 3, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 1},
    {1, PS_MASTER, "PARAM3", DP_STRING, 3, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 1},
    {1, PS_MASTER, "POLL_INTERVAL", DP_INTEGER, 3, "0", "1440", "0", "min", nullptr, nullptr, 1},
    {1, PS_MASTER, "CMD_QUERY", DP_STRING, 3, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 1},
    {2, PS_MASTER, "CMD_TRIGGER", DP_STRING, 3, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 1},
    {0, PS_VALUES, "UNREACH", DP_BOOL, 5, "0", "1", "0", nullptr, nullptr, nullptr, 2, 0, 9},
    {0, PS_VALUES, "STICKY_UNREACH", DP_BOOL, 7, "0", "1", "0", nullptr, nullptr, nullptr, 2, 0, 25},
    {1, PS_VALUES, "FILLING_LEVEL", DP_INTEGER, 5, "0", "100", "0", "%", nullptr,
     "CAPACITIVE_FILLING_LEVEL_SENSOR.FILLING_LEVEL", 2},
    {1, PS_VALUES, "DISTANCE", DP_FLOAT, 5, "0", "999", "0", "cm", nullptr, nullptr, 2, SONIC_EV_DISTANCE},
    {1, PS_VALUES, "F_LEVEL", DP_FLOAT, 5, "0", "999", "0", "cm", nullptr, nullptr, 2, SONIC_EV_F_LEVEL},
    {1, PS_VALUES, "VOLUME", DP_FLOAT, 5, "0", "99999", "0", "l", nullptr, nullptr, 2, SONIC_EV_VOLUME},
    {1, PS_VALUES, "RELAIS1", DP_BOOL, 5, "0", "1", "0", nullptr, nullptr, nullptr, 2, SONIC_EV_RELAIS1},
    {1, PS_VALUES, "RELAIS2", DP_BOOL, 5, "0", "1", "0", nullptr, nullptr, nullptr, 2, SONIC_EV_RELAIS2},
    {1, PS_VALUES, "SET_STATES", DP_STRING, 2, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 2, 0, 2},
    {1, PS_VALUES, "WORKING", DP_BOOL, 5, "0", "1", "0", nullptr, nullptr, nullptr, 2, 0, 3},
    {2, PS_VALUES, "STATE", DP_ACTION, 6, nullptr, nullptr, nullptr, nullptr, nullptr, "EVENT_INTERFACE.TRIGGER", 2,
     0, -1},
    {2, PS_VALUES, "WORKING", DP_BOOL, 5, "0", "1", "0", nullptr, nullptr, nullptr, 2, 0, -1},
};

bool wanted(uint16_t rec_channel, uint16_t channel) {
  return channel == 99 || channel == rec_channel;
}

}  // namespace

time_t (*sonic_clock)() = system_now;

sonic_device* sonic_of(device* dev) {
  return dev && dev->type == SONIC_TYPE && dev->_sync_paramsets == _sync_sonic_paramsets
             ? static_cast<sonic_device*>(dev)
             : nullptr;
}

device* add_sonic_device(int16_t type, int32_t) {
  if (type != SONIC_TYPE) return nullptr;
  auto* d = new (std::nothrow) sonic_device();
  if (!d) return nullptr;
  d->_generate_description = _generate_sonic_description;
  d->_sync_paramsets = _sync_sonic_paramsets;
  d->_delete_device = _delete_sonic_device;
  d->_save_paramset = _save_sonic_paramset;
  d->_load_paramset = _load_sonic_paramset;
  d->_list_paramset = _list_sonic_paramset;
  d->_set_parameter = _set_sonic_parameter;
  d->_get_parameter = _get_sonic_parameter;
  d->_check_timer = _check_sonic_timer;
  d->version = "2.12";
  d->channels = 2;
  d->cmd_query = sonic_default_query;
  d->cmd_trigger = sonic_default_trigger;
  return d;
}

void _generate_sonic_description(device* dev, uint16_t channel, const char* address, const char*) {
  sonic_device* d = sonic_of(dev);
  if (!d) return;
  static const char* const types[] = {"CAPACITIVE_FILLING_LEVEL_SENSOR", "KEY"};
  for (int n = 1; n <= 2; n++) {
    if (channel != 99 && channel != n) continue;
    const char* a = create_child_str(d->type, static_cast<uint32_t>(d->serial), static_cast<int16_t>(n));
    char own[32];
    std::snprintf(own, sizeof own, "%s", a);
    put_device_description(1, own, 0, 1, static_cast<uint8_t>(n), "MV", address ? address : "", "", types[n - 1],
                           dev);
  }
}

void _sync_sonic_paramsets(device* dev, uint16_t channel, int selector) {
  sonic_device* d = sonic_of(dev);
  if (!d) return;
  const bool mode1 = d->flags & SONIC_MODE1;
  if (selector == 0 || selector == 1) {
    for (uint16_t ch : {DEV, uint16_t{1}, uint16_t{2}})
      if (wanted(ch, channel)) del_device_paramset(d, ch, PS_MASTER, nullptr);
  }
  for (const row& r : rows) {
    if (!wanted(r.channel, channel)) continue;
    if (r.set == PS_MASTER && selector == 2) continue;
    if (r.set == PS_VALUES && selector == 1) continue;
    if ((r.mode == 0 && mode1) || (r.mode == 1 && !mode1)) continue;
    uint8_t flags = static_cast<uint8_t>(r.flags);
    if (r.enable) flags = (d->flags & r.enable) ? 1 : 2;
    if (r.flags < 0) flags = mode1 ? 1 : 2;
    set_device_paramset(d, r.channel, r.set, r.name, r.type, r.control ? r.control : "", r.ops, flags, r.min, r.max,
                        r.dflt, r.unit, r.values);
  }
}

void _delete_sonic_device(device* dev) {
  sonic_device* d = sonic_of(dev);
  if (!d) return;
  for (auto& p : d->param_values) p.reset();
  std::string().swap(d->cmd_query);
  std::string().swap(d->cmd_trigger);
}
