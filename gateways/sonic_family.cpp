// The ultrasonic family's constructor, descriptions, parameter sets (which
// follow MODE) and deletion.
#include <new>

#include "gateways/gateways.h"
#include "gateways/sonic_device.h"
#include "registry/descriptions.h"
#include "registry/param_decl.h"

// Prints one record for parse_sonic_rcv, with "-" in place of the distance, which this source does
// not give. A level of 1.23, 45 percent and a content of 678 print "- 123 45 678" and are stored
// as level 12300, percent 45 and volume 67800. The -r matters: with quotes around the line, the
// parser would use up its first field on the quote and the second on the "-", and each number
// would land one field too late.
const char* const sonic_default_query =
    "extra/curl -s ~22$PARAM1$/infos.json~22 | extra/jq -r "
    "'[~22-~22,.payload.measure.level*100,.payload.measure.percent,.payload.measure.content] | join(~22 ~22)'";
// The outer test turns the answer into an exit status: 0 for "success", otherwise not 0, which
// exec_handler_sonic takes as unreachable.
const char* const sonic_default_trigger =
    "test $(extra/curl -s --header ~22Content-Type: application/json~22 --request POST --data "
    "'{~22header~22:{~22namespace~22:~22Device.Control~22,~22name~22:~22StartMeasure~22,~22messageId~22:~221~22,"
    "~22payloadVersion~22:~221~22},~22payload~22:null}' ~22$PARAM1$/command~22 | extra/jq -r .context.status) = "
    "'success'";

namespace {

time_t system_now() { return time(nullptr); }

// As an int16_t, 0xFFFF is the channel -1 that _get_sonic_parameter and _set_sonic_parameter use
// for the device level.
constexpr uint16_t DEV = SONIC_DEVICE_CHANNEL;
constexpr uint8_t M = PS_MASTER, VALUES = PS_VALUES;

// The state is the record's flags: MODE 1 and the event enable bits.
const param_decl rows[] = {
    // The MASTER parameters are declared anew by MODE.
    {DEV, DEV, M, nullptr},
    {1, 1, M, nullptr},
    {2, 2, M, nullptr},
    pd_unless({DEV, DEV, M, "DEVICE", DP_STRING, 3, 1}, SONIC_MODE1),
    {DEV, DEV, M, "MODE", DP_ENUM, 3, 1, "0", "1", "0", "", "", "SERIAL,LIQUID.CHECK"},
    {DEV, DEV, M, "FILLING_LEVEL", DP_BOOL, 3, 1, "0", "1", "0"},
    {DEV, DEV, M, "DISTANCE", DP_BOOL, 3, 1, "0", "1", "0"},
    {DEV, DEV, M, "F_LEVEL", DP_BOOL, 3, 1, "0", "1", "0"},
    {DEV, DEV, M, "VOLUME", DP_BOOL, 3, 1, "0", "1", "0"},
    {DEV, DEV, M, "RELAIS1", DP_BOOL, 3, 1, "0", "1", "0"},
    {DEV, DEV, M, "RELAIS2", DP_BOOL, 3, 1, "0", "1", "0"},
    pd_when({DEV, DEV, M, "SYSLOG", DP_BOOL, 3, 1, "0", "1", "0"}, SONIC_MODE1),
    pd_when({1, 1, M, "PARAM1", DP_STRING, 3, 1}, SONIC_MODE1),
    pd_when({1, 1, M, "PARAM2", DP_STRING, 3, 1}, SONIC_MODE1),
    pd_when({1, 1, M, "PARAM3", DP_STRING, 3, 1}, SONIC_MODE1),
    pd_when({1, 1, M, "POLL_INTERVAL", DP_INTEGER, 3, 1, "0", "1440", "0", "min"}, SONIC_MODE1),
    pd_when({1, 1, M, "CMD_QUERY", DP_STRING, 3, 1}, SONIC_MODE1),
    pd_when({2, 2, M, "CMD_TRIGGER", DP_STRING, 3, 1}, SONIC_MODE1),
    {0, 0, VALUES, "UNREACH", DP_BOOL, 5, 9, "0", "1", "0"},
    {0, 0, VALUES, "STICKY_UNREACH", DP_BOOL, 7, 25, "0", "1", "0"},
    {1, 1, VALUES, "FILLING_LEVEL", DP_INTEGER, 5, 1, "0", "100", "0", "%",
     "CAPACITIVE_FILLING_LEVEL_SENSOR.FILLING_LEVEL"},
    pd_flags_if({1, 1, VALUES, "DISTANCE", DP_FLOAT, 5, 0, "0", "999", "0", "cm"}, SONIC_EV_DISTANCE, 1, 2),
    pd_flags_if({1, 1, VALUES, "F_LEVEL", DP_FLOAT, 5, 0, "0", "999", "0", "cm"}, SONIC_EV_F_LEVEL, 1, 2),
    pd_flags_if({1, 1, VALUES, "VOLUME", DP_FLOAT, 5, 0, "0", "99999", "0", "l"}, SONIC_EV_VOLUME, 1, 2),
    pd_flags_if({1, 1, VALUES, "RELAIS1", DP_BOOL, 5, 0, "0", "1", "0"}, SONIC_EV_RELAIS1, 1, 2),
    pd_flags_if({1, 1, VALUES, "RELAIS2", DP_BOOL, 5, 0, "0", "1", "0"}, SONIC_EV_RELAIS2, 1, 2),
    {1, 1, VALUES, "SET_STATES", DP_STRING, 2, 2},
    {1, 1, VALUES, "WORKING", DP_BOOL, 5, 3, "0", "1", "0"},
    pd_flags_if({2, 2, VALUES, "STATE", DP_ACTION, 6, 0, "", "", "", "", "EVENT_INTERFACE.TRIGGER"}, SONIC_MODE1, 1, 2),
    pd_flags_if({2, 2, VALUES, "WORKING", DP_BOOL, 5, 0, "0", "1", "0"}, SONIC_MODE1, 1, 2),
};

}  // namespace

// Due times are both set and compared through this pointer, so a replacement must serve both
// sides; mixing it with time() would make qtimer meaningless.
time_t (*sonic_clock)() = system_now;

// The type number and the slot must both match before the cast. The slot is filled in
// add_sonic_device, so it marks an object that really was built as a sonic_device; other devices
// and null give nullptr, on which the callers return early.
sonic_device* sonic_of(device* dev) {
  return dev && dev->type == SONIC_TYPE && dev->_sync_paramsets == _sync_sonic_paramsets
             ? static_cast<sonic_device*>(dev)
             : nullptr;
}

// Gives nullptr for another type or when memory runs out. The new object is handed to the caller,
// starts in mode 0 with the value events enabled, and has no query due.
device* add_sonic_device(int16_t type, int32_t) {
  if (type != SONIC_TYPE) return nullptr;
  auto* d = new (std::nothrow) sonic_device();
  if (!d) return nullptr;
  d->_generate_description = _generate_sonic_description;
  // This slot is also the mark that sonic_of checks. Without it the family's functions would treat
  // the device as a stranger and do nothing.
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
  // Both commands are filled in even though a new device starts in mode 0, so a later switch to
  // mode 1 finds them ready.
  d->cmd_query = sonic_default_query;
  d->cmd_trigger = sonic_default_trigger;
  return d;
}

void _generate_sonic_description(device* dev, uint16_t channel, const char* address, const char*) {
  sonic_device* d = sonic_of(dev);
  if (!d) return;
  static const char* const types[] = {"CAPACITIVE_FILLING_LEVEL_SENSOR", "KEY"};
  for (int n = 1; n <= 2; n++) {
    // Channel 99 means both channels; 1 or 2 describes just that one, and other numbers describe
    // none.
    if (channel != 99 && channel != n) continue;
    const char* a = create_child_str(d->type, static_cast<uint32_t>(d->serial), static_cast<int16_t>(n));
    char own[32];
    // The name is copied into a local buffer, so it no longer depends on the storage
    // create_child_str returned.
    std::snprintf(own, sizeof own, "%s", a);
    put_device_description(1, own, 0, 1, static_cast<uint8_t>(n), "MV", address ? address : "", "", types[n - 1],
                           dev);
  }
}

void _sync_sonic_paramsets(device* dev, uint16_t channel, int selector) {
  sonic_device* d = sonic_of(dev);
  if (!d) return;
  // The flags are the state that the conditions in rows are tested against. After a change of the
  // mode or of an event bit, this has to run again for the declarations to follow.
  param_declare(d, rows, channel, selector, {d->flags});
}

// Empties the texts but does not free the object itself. The swap with a temporary string gives
// the memory back, which clear() need not do.
void _delete_sonic_device(device* dev) {
  sonic_device* d = sonic_of(dev);
  if (!d) return;
  for (auto& p : d->param_values) p.reset();
  std::string().swap(d->cmd_query);
  std::string().swap(d->cmd_trigger);
}
