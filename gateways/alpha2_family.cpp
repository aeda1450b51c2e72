// The Alpha2 family's constructor, descriptions, parameter sets and the
// helpers its other parts share.
#include <cstdio>
#include <new>

#include "core/children.h"
#include "gateways/alpha2_device.h"
#include "gateways/gateways.h"
#include "registry/descriptions.h"
#include "registry/param_rec.h"

namespace {

// Creates Alpha2 thermostat devices and declares their channels and parameters from one table.
// add_alpha2_device fills the operation slots; _sync_alpha2_paramsets then declares the rows that
// fit the sub-model, the requested channel and the device's present state, so it has to run again
// when the heat area or the flags change. The room names are put in later by ps_handler_alpha2,
// out of the controller record. That record is looked up by address and port on each use and is
// shared with other devices, which is how queued values of several devices meet in one place.
constexpr uint16_t DEV = ALPHA2_DEVICE_CHANNEL;
// Placeholder list of ROOM_NAME. _sync_alpha2_paramsets recognises it by pointer, not by text, so
// a row that needs the handler must use this constant and not an equal literal.
constexpr const char* LOADING = "loading...";

// When a row is declared.
enum when : uint8_t { ALWAYS, AREA, AREA_HM0, AREA_HM1 };
// Flags that follow the device.
enum follow : uint8_t { FIXED, CH4_ACTIVE, HM_MODE };

// One parameter declaration. w decides whether the row is declared at all, while f replaces its
// flags or ops with values taken from the device at sync time. Both come last with defaults, so
// that a plain row can end at control.
struct row {
  uint8_t submodels;  // bit 0 sub-model 0, bit 1 sub-model 1
  uint16_t channel;
  uint8_t set;
  const char* name;
  uint32_t type;
  int16_t ops;
  uint8_t flags;
  const char *min, *max, *dflt, *unit, *values, *control;
  when w = ALWAYS;
  follow f = FIXED;
};

// Masks for row::submodels, not sub-model numbers: sub-model 1 is bit value 2, and BOTH is S0 |
// S1.
constexpr uint8_t S0 = 1, S1 = 2, BOTH = 3;
constexpr const char* C = "C";
constexpr const char* DEG = "&#176;C";

// The device-level rows carry no condition, so address and room can be set before a heat area is
// chosen; the MASTER rows of the numbered channels all wait for one. AREA_HM0 and AREA_HM1 exclude
// each other: channel 2 of a virtual unit shows either its own comfort and lowering temperatures
// or the serial of the device it follows.
constexpr row rows[] = {
    {BOTH, DEV, PS_MASTER, "IP_DNS_ADR", DP_STRING, 3, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {BOTH, DEV, PS_MASTER, "PORT", DP_INTEGER, 3, 1, "1", "65535", "0", nullptr, nullptr, nullptr},
    {BOTH, DEV, PS_MASTER, "MAC", DP_STRING, 1, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {BOTH, DEV, PS_MASTER, "ERROR", DP_STRING, 1, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {BOTH, DEV, PS_MASTER, "ID", DP_STRING, 1, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {BOTH, DEV, PS_MASTER, "ROOM_NAME", DP_ENUM, 3, 1, "0", "12", "0", nullptr, LOADING, nullptr},
    // Sub-model 0, heat area chosen.
    {S0, 2, PS_MASTER, "SETPOINT_MIN", DP_FLOAT, 3, 1, "5", "30", "5", C, nullptr, nullptr, AREA},
    {S0, 2, PS_MASTER, "SETPOINT_MAX", DP_FLOAT, 3, 1, "5", "30", "30", C, nullptr, nullptr, AREA},
    {S0, 2, PS_MASTER, "TEMPERATUR_COMFORT_VALUE", DP_FLOAT, 1, 1, "5", "30", "21", C, nullptr, nullptr, AREA},
    {S0, 2, PS_MASTER, "TEMPERATUR_LOWERING_VALUE", DP_FLOAT, 1, 1, "5", "30", "19", C, nullptr, nullptr, AREA},
    {S0, 2, PS_MASTER, "TEMPERATUR_VACATION", DP_FLOAT, 1, 1, "5", "30", "16", C, nullptr, nullptr, AREA},
    {S0, 4, PS_MASTER, "ACTIVE", DP_BOOL, 3, 1, "0", "1", "0", nullptr, nullptr, nullptr, AREA},
    {S0, 4, PS_MASTER, "TYPE", DP_ENUM, 1, 1, "0", "3", "0", nullptr, "NONE,DEWPOINT,FLOOR,ROOM", nullptr, AREA},
    {S0, 4, PS_MASTER, "TEMP_OFFSET", DP_FLOAT, 3, 1, "-50", "50", "0", "K", nullptr, nullptr, AREA},
    // Sub-model 1, heat area chosen.
    {S1, 1, PS_MASTER, "HMSERIAL", DP_STRING, 3, 1, nullptr, nullptr, nullptr, "SERIAL:X", nullptr, nullptr, AREA},
    {S1, 1, PS_MASTER, "HSS_TYPE", DP_STRING, 1, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, AREA},
    {S1, 1, PS_MASTER, "ERROR", DP_STRING, 1, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, AREA},
    {S1, 1, PS_MASTER, "TEMP_OFFSET", DP_FLOAT, 3, 1, "-50", "50", "0", "K", nullptr, nullptr, AREA},
    {S1, 2, PS_MASTER, "USE_HMDATAPT", DP_BOOL, 3, 1, "0", "1", "1", nullptr, nullptr, nullptr, AREA},
    {S1, 2, PS_MASTER, "TEMPERATUR_COMFORT_VALUE", DP_FLOAT, 3, 1, "5", "30", "21", C, nullptr, nullptr, AREA_HM0},
    {S1, 2, PS_MASTER, "TEMPERATUR_LOWERING_VALUE", DP_FLOAT, 3, 1, "5", "30", "19", C, nullptr, nullptr, AREA_HM0},
    {S1, 2, PS_MASTER, "HMSERIAL", DP_STRING, 3, 1, nullptr, nullptr, nullptr, "SERIAL:X", nullptr, nullptr, AREA_HM1},
    {S1, 2, PS_MASTER, "HSS_TYPE", DP_STRING, 1, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, AREA_HM1},
    {S1, 2, PS_MASTER, "ERROR", DP_STRING, 1, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, AREA_HM1},
    {S1, 2, PS_MASTER, "TEMPERATUR_VACATION", DP_FLOAT, 3, 1, "5", "30", "16", C, nullptr, nullptr, AREA},
    // Values.
    {S0, 0, PS_VALUES, "LOWBAT", DP_BOOL, 5, 9, "0", "1", "0", nullptr, nullptr, nullptr},
    {BOTH, 0, PS_VALUES, "UNREACH", DP_BOOL, 5, 9, "0", "1", "0", nullptr, nullptr, nullptr},
    {BOTH, 1, PS_VALUES, "TEMPERATURE", DP_FLOAT, 5, 1, "-50", "100", "0", DEG, nullptr, nullptr},
    {S1, 1, PS_VALUES, "ACTUAL_TEMPERATURE", DP_FLOAT, 2, 2, "-50", "100", "0", DEG, nullptr, nullptr},
    {BOTH, 2, PS_VALUES, "SETPOINT", DP_FLOAT, 7, 1, "5", "30", "20", DEG, nullptr, "TEMP.SETPOINT"},
    {S1, 2, PS_VALUES, "SET_TEMPERATURE", DP_FLOAT, 2, 2, "5", "30", "20", DEG, nullptr, nullptr},
    {BOTH, 2, PS_VALUES, "PRESENCE", DP_BOOL, 7, 1, "0", "1", "0", nullptr, nullptr, nullptr},
    {S0, 2, PS_VALUES, "INHIBIT", DP_BOOL, 7, 1, "0", "1", "0", nullptr, nullptr, nullptr},
    {BOTH, 2, PS_VALUES, "PARTY", DP_INTEGER, 7, 1, "0", "24", "0", "h", nullptr, nullptr},
    {BOTH, 2, PS_VALUES, "PARTY_MODE_SUBMIT", DP_STRING, 2, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {BOTH, 2, PS_VALUES, "VACATION_STOP", DP_ACTION, 2, 1, "0", "1", "0", nullptr, nullptr, nullptr},
    {S0, 2, PS_VALUES, "IODEVICE_COMERROR", DP_BOOL, 5, 9, "0", "1", "0", nullptr, nullptr, nullptr},
    {S0, 3, PS_VALUES, "MODE", DP_ENUM, 7, 1, "0", "3", "0", nullptr, "AUTO,COMFORT,ECO,OFF", nullptr},
    {S1, 3, PS_VALUES, "MODE", DP_ENUM, 7, 1, "0", "2", "0", nullptr, "AUTO,COMFORT,ECO", nullptr, ALWAYS, HM_MODE},
    {BOTH, 3, PS_VALUES, "PARTY_REMAIN", DP_STRING, 5, 1, nullptr, nullptr, nullptr, "min", nullptr, nullptr},
    {BOTH, 3, PS_VALUES, "VACATION", DP_ENUM, 5, 1, "0", "2", "0", nullptr, "OFF,PLANNED,ACTIVE", nullptr},
    {BOTH, 3, PS_VALUES, "INFO", DP_STRING, 5, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {BOTH, 3, PS_VALUES, "VALVE_STATE", DP_INTEGER, 5, 1, "0", "100", "0", "%", nullptr, nullptr},
    {BOTH, 3, PS_VALUES, "HEAT", DP_BOOL, 5, 1, "0", "1", "0", nullptr, nullptr, nullptr},
    {BOTH, 3, PS_VALUES, "ECO_INPUT_STATE", DP_BOOL, 5, 1, "0", "1", "0", nullptr, nullptr, nullptr},
    {BOTH, 3, PS_VALUES, "CHANGEOVER", DP_BOOL, 5, 1, "0", "1", "0", nullptr, nullptr, nullptr},
    {BOTH, 3, PS_VALUES, "TPS", DP_BOOL, 5, 1, "0", "1", "0", nullptr, nullptr, nullptr},
    {BOTH, 3, PS_VALUES, "LIMITER", DP_BOOL, 5, 1, "0", "1", "0", nullptr, nullptr, nullptr},
    {BOTH, 3, PS_VALUES, "PUMP", DP_BOOL, 5, 1, "0", "1", "0", nullptr, nullptr, nullptr},
    {BOTH, 3, PS_VALUES, "RELAIS", DP_BOOL, 5, 1, "0", "1", "0", nullptr, nullptr, nullptr},
    {S0, 4, PS_VALUES, "TEMPERATURE", DP_FLOAT, 5, 1, "-50", "100", "0", DEG, nullptr, nullptr, ALWAYS, CH4_ACTIVE},
};

// Tests the row's condition against the device as it is now. With heat_area 3 and A2_NO_HMDATAPT
// set, hm is false, so AREA and AREA_HM0 rows apply and AREA_HM1 rows do not; with heat_area 0
// just the ALWAYS rows are left.
bool applies(const alpha2_device* d, const row& r) {
  const bool hm = !(d->flags & A2_NO_HMDATAPT);
  switch (r.w) {
    case AREA: return d->heat_area != 0;
    case AREA_HM0: return d->heat_area != 0 && !hm;
    case AREA_HM1: return d->heat_area != 0 && hm;
    default: return true;
  }
}

// The channels whose MASTER rows follow the heat area.
bool area_channel(const alpha2_device* d, uint16_t ch) {
  // Has to agree with the AREA rows of the table. A channel that gets such rows but is not named
  // here would keep its old ones after the heat area is cleared, as the sync deletes only on these
  // channels.
  return alpha2_submodel(d) == 0 ? (ch == 2 || ch == 4) : (ch == 1 || ch == 2);
}

}  // namespace

// Checks before the downcast that the device was set up by add_alpha2_device: the type must match
// and the sync slot must hold this family's function. Null and foreign devices give null, and so
// does a device whose type has not been filled in yet.
alpha2_device* alpha2_of(device* dev) {
  return dev && dev->type == ALPHA2_TYPE && dev->_sync_paramsets == _sync_alpha2_paramsets
             ? static_cast<alpha2_device*>(dev)
             : nullptr;
}

// The empty-address test matters because alpha2_adr_hash in mode 1 answers a missing address with
// the first record, which would tie an unconfigured device to some other controller.
alpha2_controller* alpha2_controller_of(const alpha2_device* d) {
  if (!d || !d->address || d->address->empty()) return nullptr;
  return alpha2_adr_hash(d->address->c_str(), d->port, 1);
}

// Two levels of absence: a null pointer means there is no controller record, a pointer to an empty
// optional means the record has no room list yet. d must not be null when c is given.
const std::optional<std::string>* alpha2_room_list(const alpha2_device* d, const alpha2_controller* c) {
  if (!c) return nullptr;
  return alpha2_submodel(d) == 1 ? &c->virtual_rooms : &c->rooms;
}

// A null d is covered by the controller lookup, which returns null for it. Values are dropped
// without notice while the record has no ID.
void alpha2_queue(alpha2_device* d, const char* name, const char* value) {
  alpha2_controller* c = alpha2_controller_of(d);
  if (!c || !c->id || d->heat_area > ALPHA2_AREAS) return;
  alpha2_set_xml_value(c, d->heat_area, name, value);
}

void alpha2_push_temperature(alpha2_device* d, alpha2_controller* c, double hundredths) {
  if (!c || !c->id || d->heat_area > ALPHA2_AREAS) return;
  char t[32];
  // Sent with one decimal: 2146 hundredths are 21.46 degrees and go out as "21.5".
  std::snprintf(t, sizeof t, "%.1f", hundredths / 100.0);
  alpha2_set_xml_value(c, d->heat_area, "T_ACTUAL", t);
  // Areas count from 1 and the array from 0, so area 1 uses entry 0; without the test, area 0
  // would write in front of the array.
  if (d->heat_area >= 1) c->wanted_target[d->heat_area - 1] = d->setpoint;
}

// Accepts numbers 0 to 1999, since 1999 / 1000 is still 1 and 2000 gives 2. Returns null for
// another type or number and when memory runs out. Type and serial are not filled in here, and
// alpha2_of rejects the device until its type is set.
device* add_alpha2_device(int16_t type, int32_t number) {
  if (type != ALPHA2_TYPE || number < 0 || number / 1000 > 1) return nullptr;
  auto* d = new (std::nothrow) alpha2_device();
  if (!d) return nullptr;
  d->_generate_description = _generate_alpha2_description;
  d->_sync_paramsets = _sync_alpha2_paramsets;
  d->_delete_device = _delete_alpha2_device;
  d->_setup_device = _setup_alpha2_device;
  d->_save_paramset = _save_alpha2_paramset;
  d->_load_paramset = _load_alpha2_paramset;
  d->_list_paramset = _list_alpha2_paramset;
  d->_set_parameter = _set_alpha2_parameter;
  d->_get_parameter = _get_alpha2_parameter;
  d->_check_timer = _check_alpha2_timer;
  d->_check_device = _check_alpha2_device;
  d->version = "1.12";
  // Worked out from number because alpha2_submodel reads the serial, which this function does not
  // set.
  d->channels = number / 1000 == 0 ? 4 : 3;
  // A temperature or count outside its declared range never reaches the controller.
  d->meta_flags |= DEV_WRITES_IN_RANGE;
  return d;
}

// Describes the numbered channels, one or, with channel 99, all of them. The bound of 4 keeps the
// index inside types. The "MV" or "V" text depends on heat_area, so descriptions made before a
// heat area is chosen no longer fit afterwards.
void _generate_alpha2_description(device* dev, uint16_t channel, const char* address, const char*) {
  alpha2_device* d = alpha2_of(dev);
  if (!d) return;
  static const char* const types[] = {"WEATHER", "CLIMATECONTROL_REGULATOR", "CLIMATECONTROL_REGULATOR", "WEATHER"};
  for (int n = 1; n <= d->channels && n <= 4; n++) {
    if (channel != 99 && channel != n) continue;
    char own[32];
    std::snprintf(own, sizeof own, "%s", create_child_str(d->type, static_cast<uint32_t>(d->serial), static_cast<int16_t>(n)));
    put_device_description(1, own, 0, 1, static_cast<uint8_t>(n), d->heat_area ? "MV" : "V", address ? address : "",
                           "", types[n - 1], dev);
  }
}

// Brings the declared parameters in line with the device's state. kind 1 limits the work to
// MASTER, kind 2 to VALUES, and 0 does both; channel 99 stands for all channels, the device level
// included.
void _sync_alpha2_paramsets(device* dev, uint16_t channel, int kind) {
  alpha2_device* d = alpha2_of(dev);
  if (!d) return;
  const uint8_t sub = alpha2_submodel(d) == 0 ? S0 : S1;
  const bool hm = !(d->flags & A2_NO_HMDATAPT);
  // Deleting comes first because the loop below only adds: when USE_HMDATAPT is switched off,
  // HMSERIAL, HSS_TYPE and ERROR of channel 2 would otherwise stay beside the newly declared
  // comfort and lowering rows. Device-level rows have no condition and need no deletion.
  if (kind == 0 || kind == 1)
    for (uint16_t ch = 1; ch <= 4; ch++)
      if ((channel == 99 || channel == ch) && area_channel(d, ch)) del_device_paramset(d, ch, PS_MASTER, nullptr);
  for (const row& r : rows) {
    if (!(r.submodels & sub) || (channel != 99 && channel != r.channel)) continue;
    if ((r.set == PS_MASTER && kind == 2) || (r.set == PS_VALUES && kind == 1) || !applies(d, r)) continue;
    uint8_t flags = r.flags;
    // The external sensor's TEMPERATURE stays declared while channel 4 is inactive; just its flags
    // change.
    if (r.f == CH4_ACTIVE) flags = (d->flags & A2_CH4_ACTIVE) ? 1 : 2;
    int16_t ops = r.ops;
    if (r.f == HM_MODE) ops = hm ? 5 : 7;  // written only while the setpoint is the device's own
    param_rec* p = set_device_paramset(d, r.channel, r.set, r.name, r.type, r.control ? r.control : "", ops, flags,
                                       r.min, r.max, r.dflt, r.unit, r.values);
    // Every sync that covers the device level sets ROOM_NAME back to the placeholder, so the
    // handler has to be attached again to supply the real list.
    if (p && r.values == LOADING) set_param_handler(p, ps_handler_alpha2);
  }
}

// Phase 0 swaps the controller's room list into ROOM_NAME, and another phase puts the placeholder
// back. When the controller or its list is not known, phase 0 leaves the parameter as it is.
void ps_handler_alpha2(device* dev, uint16_t channel, uint8_t, const char* name, int phase) {
  alpha2_device* d = alpha2_of(dev);
  if (!d || channel != DEV || !name || std::string(name) != "ROOM_NAME") return;
  const char* list = LOADING;
  if (phase == 0) {
    const std::optional<std::string>* rooms = alpha2_room_list(d, alpha2_controller_of(d));
    if (!rooms || !*rooms) return;
    list = (*rooms)->c_str();
  }
  // Repeats type, ops, flags and limits of the ROOM_NAME row, so a change to that row has to be
  // made here too.
  param_rec* p = set_device_paramset(d, DEV, PS_MASTER, "ROOM_NAME", DP_ENUM, "", 3, 1, "0", "12", "0", nullptr, list);
  if (p) set_param_handler(p, ps_handler_alpha2);
}

// Clears the device's strings but does not free the object. The controller record is left alone,
// as other devices may share it; without an address this device no longer finds it.
void _delete_alpha2_device(device* dev) {
  alpha2_device* d = alpha2_of(dev);
  if (!d) return;
  d->address.reset();
  for (alpha2_source& s : d->source) s = alpha2_source();
}
