// The universal family's constructor, channel descriptions, per-second timer
// and deletion.
#include <cstdio>
#include <cstdlib>
#include <new>

#include "core/children.h"
#include "core/strutil.h"
#include "gateways/gateways.h"
#include "gateways/universal_device.h"
#include "registry/descriptions.h"
#include "registry/device_upkeep.h"
#include "registry/events.h"

namespace {

// Builds the universal device record, recognises it again behind a plain device head, describes
// its channels and ends its timed states. add_universal_device installs the handlers, and those
// handlers reach the record through universal_of, which relies on the type and the _sync_paramsets
// pointer set there. Code that changes the channel set raises UNIV_REANNOUNCE, and the next timer
// run declares the values again. Time is read through the universal_clock pointer, which starts
// out as system_now.
time_t system_now() { return time(nullptr); }

// Indexed by univ_kind, so the order must follow that enum; the words differ in places from the
// CONTROL value list, for example SMOKE_DETECTOR for UK_DANGER.
constexpr const char* channel_types[] = {"KEY",   "SWITCH", "SHUTTER_CONTACT",      "MOTION_DETECTOR",
                                         "SMOKE_DETECTOR", "BLIND", "DIMMER", "ROTARY_HANDLE_SENSOR",
                                         "KEYMATIC", "WATERDETECTIONSENSOR"};

}  // namespace

time_t (*universal_clock)() = system_now;

// regex_t has no destructor, so the patterns are freed by hand; the strings free themselves.
universal_device::~universal_device() {
  for (univ_channel& c : chan) universal_free_patterns(c);
}

universal_device* universal_of(device* dev) {
  // The handler pointer is compared as well as the type, because the cast is valid only for a
  // record created as universal_device.
  return dev && dev->type == UNIV_TYPE && dev->_sync_paramsets == _sync_universal_paramsets
             ? static_cast<universal_device*>(dev)
             : nullptr;
}

univ_channel* universal_channel(universal_device* d, int channel) {
  // Checks the array size as well as the channel count, so a count above 16 cannot index past
  // chan.
  if (!d || channel < 1 || channel > d->channels || channel > UNIV_CH) return nullptr;
  return &d->chan[channel - 1];
}

// control can hold any byte, so kinds above 9 fall back to KEY instead of reading past the table.
const char* universal_channel_type(uint8_t kind) { return kind <= UK_WATER ? channel_types[kind] : "KEY"; }

void universal_keep_one_active(universal_device* d) {
  const int n = d->channels > UNIV_CH ? UNIV_CH : d->channels;
  for (int i = 0; i < n; i++)
    if (d->chan[i].flags & UCH_ACTIVE) return;
  // Also reached when the channel count is 0, as the loop then finds nothing.
  d->chan[0].flags |= UCH_ACTIVE;
}

device* add_universal_device(int16_t type, int32_t number, const char* control, const char* options) {
  (void)number;
  long wanted = 0;
  // The remainder is taken before the range check, so 65540 counts as 4.
  if (options)
    if (auto v = get_param("CHANNELS", options)) wanted = std::strtol(v->c_str(), nullptr, 10) % 65536;
  if (type != UNIV_TYPE) return nullptr;
  auto* d = new (std::nothrow) universal_device();
  if (!d) return nullptr;
  d->_generate_description = _generate_universal_description;
  d->_sync_paramsets = _sync_universal_paramsets;
  d->_delete_device = _delete_universal_device;
  d->_setup_device = _setup_universal_device;
  d->_save_paramset = _save_universal_paramset;
  d->_load_paramset = _load_universal_paramset;
  d->_list_paramset = _list_universal_paramset;
  d->_set_parameter = _set_universal_parameter;
  d->_get_parameter = _get_universal_parameter;
  d->_check_timer = _check_universal_timer;
  d->_serial_change = _serial_universal_change;
  d->version = "2.13";
  d->channels = UNIV_CH;
  if (control) d->control = static_cast<uint8_t>(std::strtol(control, nullptr, 10));
  // CHANNELS limits only how many channels start active, not how many exist: 5 activates 1 to 5,
  // while 0, a negative number or 17 activates all 16.
  const long active = wanted <= 0 || wanted > UNIV_CH ? UNIV_CH : wanted;
  for (int i = 0; i < active; i++) d->chan[i].flags |= UCH_ACTIVE;
  return d;
}

void _generate_universal_description(device* dev, uint16_t channel, const char* address, const char*) {
  universal_device* d = universal_of(dev);
  if (!d || d->channels < 0) return;
  if (d->channels == 0) {
    d->chan[0].flags |= UCH_ACTIVE;
    return;
  }
  universal_keep_one_active(d);
  const char* type = universal_channel_type(d->control);
  for (int n = 1; n <= d->channels && n <= UNIV_CH; n++) {
    // 99 stands for all channels.
    if (channel != 99 && channel != n) continue;
    const char* a = create_child_str(d->type, static_cast<uint32_t>(d->serial), static_cast<int16_t>(n));
    char own[32];
    std::snprintf(own, sizeof own, "%s", a);
    // Inactive channels are described too, with flags 3 instead of 1.
    const uint8_t flags = (d->chan[n - 1].flags & UCH_ACTIVE) ? 1 : 3;
    put_device_description(1, own, 0, flags, static_cast<uint8_t>(n), "MV", address ? address : "", "", type, dev);
  }
}

void _check_universal_timer(device* dev, uint32_t) {
  universal_device* d = universal_of(dev);
  if (!d) return;
  // A pending announcement takes the whole run; blind movements that have ended wait for the next
  // call.
  if (d->dev_flags & UNIV_REANNOUNCE) {
    d->dev_flags &= ~UNIV_REANNOUNCE;
    _sync_universal_paramsets(d, 99, 2);
    reset_device_fw(d);
    return;
  }
  const uint32_t now = static_cast<uint32_t>(universal_clock());
  bool any = false;
  for (int n = 1; n <= d->channels && n <= UNIV_CH; n++) {
    univ_channel& c = d->chan[n - 1];
    // The end time itself counts as over: with working_until 100, the movement ends at second 100.
    if (!(c.flags & UCH_ACTIVE) || !c.working_until || c.working_until > now) continue;
    // Zero means at rest, so the WORKING event is put once per movement.
    c.working_until = 0;
    make_wd(d, static_cast<uint16_t>(n));
    execute_event_put("WORKING");
    any = true;
  }
  if (any) send_rpc_events(0);
}

void _delete_universal_device(device* dev) {
  universal_device* d = universal_of(dev);
  if (!d) return;
  for (univ_channel& c : d->chan) {
    universal_free_patterns(c);
    // Swapping with an empty string gives the memory back, while clear() would normally keep it.
    // The record itself stays, and the cleared pattern bits keep its destructor from freeing the
    // patterns again.
    for (std::string* t : {&c.cmd_short, &c.cmd_long, &c.cmd3, &c.cmd_connect, &c.rcv_short, &c.rcv_long, &c.rcv_2})
      std::string().swap(*t);
  }
}
