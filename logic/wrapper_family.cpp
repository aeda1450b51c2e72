// The wrapper family's constructor, channel descriptions, set-up, deletion
// and the slots that dispatch on the kind.
#include <syslog.h>

#include <cstring>
#include <new>

#include "core/config.h"
#include "core/log.h"
#include "logic/families.h"
#include "logic/wrapper_common.h"
#include "registry/descriptions.h"

namespace {

// Builds the wrapper record that number / 1000 selects and routes the device slots to the
// functions of that kind. add_wrapper_device allocates the record, takes channel count and version
// from one table and installs the slots. The slots defined here pass through wrapper_of first,
// then mostly switch on kind and cast. These casts are unchecked, so kind must always match the
// struct that was allocated.
time_t system_clock_now() { return time(nullptr); }

struct kind_shape {
  int16_t channels;
  const char* version;
};
// Indexed by kind, so the order must follow wrapper_kind: number 2005 gives kind 2, with 3
// channels and version "2.13".
constexpr kind_shape shapes[4] = {{1, "2.13"}, {3, "2.8"}, {3, "2.13"}, {KEY_CHANNELS, "1.0"}};

const char* channel_type(uint8_t kind, int channel) {
  switch (kind) {
    case WRAP_STAT: return "WRAPPER";
    case WRAP_SWITCH: return channel == 1 ? "SWITCH" : "WRAPPER";
    case WRAP_THERMO: return channel == 1 ? "WEATHER" : channel == 2 ? "CLIMATECONTROL_REGULATOR" : "SWITCH";
    default: return "KEY";
  }
}

// Starts with two base points. When their array cannot be allocated, the failure is logged and the
// device is still returned, with samples at 0; only a failed record gives null.
wrapper_device* new_stat(int32_t number) {
  auto* d = new (std::nothrow) stat_wrapper();
  if (!d) return nullptr;
  if (!stat_resize_points(d, 2))
    write_syslog(LOG_ERR, "QOV%02d%05d: add_wrapper_device() - malloc(%d) failed!", WRAPPER_TYPE, number,
                 static_cast<int>(2 * sizeof(sample_point)));
  return d;
}

wrapper_device* new_switch() {
  auto* d = new (std::nothrow) switch_wrapper();
  if (!d) return nullptr;
  // The struct gives hour_on and week_on no initial value, so without these two fills they would
  // start at 0 instead of -1.
  std::memset(d->hour_on, -1, sizeof d->hour_on);
  for (int16_t& v : d->week_on) v = -1;
  return d;
}

wrapper_device* new_thermo() {
  auto* d = new (std::nothrow) thermo_wrapper();
  if (!d) return nullptr;
  // With this flag the setpoint counts as set on the device from the start, until a source for it
  // is configured.
  d->flags = TH_NO_HMDATAPT2;
  thermo_empty_statistic(d);
  return d;
}

}  // namespace

time_t (*wrapper_clock)() = system_clock_now;

wrapper_device* wrapper_of(device* d) {
  // The type number alone does not prove which struct lies behind the pointer. The sync slot is
  // installed only after a wrapper record was allocated, so comparing it makes the downcast valid.
  // Null gives null.
  return d && d->type == WRAPPER_TYPE && d->_sync_paramsets == _sync_wrapper_paramsets ? as_wrapper(d) : nullptr;
}

device* add_wrapper_device(int16_t type, int32_t number) {
  // Negative numbers must go here, because the division truncates towards zero: -5 / 1000 is 0 and
  // would pass as kind 0. At the upper end 3999 still gives kind 3, while 4000 gives 4 and is
  // refused below.
  if (type != WRAPPER_TYPE || number < 0) return nullptr;
  const int32_t kind = number / 1000;
  if (kind > WRAP_KEYS) return nullptr;
  wrapper_device* d = nullptr;
  switch (kind) {
    case WRAP_STAT: d = new_stat(number); break;
    case WRAP_SWITCH: d = new_switch(); break;
    case WRAP_THERMO: d = new_thermo(); break;
    default: d = new (std::nothrow) keys_wrapper(); break;
  }
  if (!d) return nullptr;
  // Every later dispatch relies on this value, so it is set before the record leaves this
  // function.
  d->kind = static_cast<uint8_t>(kind);
  d->channels = shapes[kind].channels;
  d->version = shapes[kind].version;
  d->_generate_description = _generate_wrapper_description;
  d->_sync_paramsets = _sync_wrapper_paramsets;
  d->_delete_device = _delete_wrapper_device;
  d->_setup_device = _setup_wrapper_device;
  d->_save_paramset = _save_wrapper_paramset;
  d->_load_paramset = _load_wrapper_paramset;
  d->_list_paramset = _list_wrapper_paramset;
  d->_set_parameter = _set_wrapper_parameter;
  d->_get_parameter = _get_wrapper_parameter;
  d->_check_timer = _check_wrapper_timer;
  d->_check_device = _check_wrapper_device;
  return d;
}

void _generate_wrapper_description(device* dev, uint16_t channel, const char* address, const char*) {
  wrapper_device* d = wrapper_of(dev);
  if (!d || !address) return;
  for (int n = 1; n <= d->channels; n++) {
    // Channel 99 describes all channels; any other number describes just that one, and nothing
    // when it lies outside 1 to d->channels.
    if (channel != 99 && channel != n) continue;
    char a[48];
    // Type 90, serial 2003 and channel 1 give "QOV9002003:1".
    std::snprintf(a, sizeof a, "QOV%02d%05d:%d", d->type, d->serial, n);
    put_device_description(1, a, 0, 1, static_cast<uint8_t>(n), "MV", address, "", channel_type(d->kind, n), dev);
  }
}

void _setup_wrapper_device(device* dev) {
  wrapper_device* d = wrapper_of(dev);
  if (!d) return;
  if (par_num(P_LOGLEVEL) >= 1) ddprintf("setup_wrapper_device(QOV%02d%05d)\n", d->type, d->serial);
  if (d->kind == WRAP_KEYS) {
    // The key panel's address is kept without a channel, so ":1" is added for the query. An empty
    // address is skipped, as it would otherwise become a bare ":1".
    if (d->src_address && !d->src_address->empty())
      wrapper_query_source(d, 1, *d->src_address + ":1");
    return;
  }
  wrapper_query_source(d, 1, d->src_address);
  if (d->kind == WRAP_THERMO) {
    thermo_wrapper* t = as_thermo(d);
    // Only the thermostat has a second source; its answer goes to the src2 texts.
    wrapper_query_source(d, 2, t->src2_address);
  }
}

// Releases the texts and arrays but not the record itself, which stays a valid empty device. The
// key panel has nothing beyond the common texts.
void _delete_wrapper_device(device* dev) {
  wrapper_device* d = wrapper_of(dev);
  if (!d) return;
  for (auto* t : {&d->src_iface, &d->src_address, &d->src_type, &d->src_datapoint, &d->src_dplist}) t->reset();
  switch (d->kind) {
    case WRAP_STAT: {
      stat_wrapper* s = as_stat(d);
      // Swapping with a temporary gives the memory back, which clear() would not do. The counters
      // below are reset along with it, so that no index points into the emptied arrays;
      // history_size 1 is the value that goes with an empty history.
      std::vector<sample_point>().swap(s->points);
      std::vector<history_entry>().swap(s->history);
      s->samples = 0;
      s->history_size = 1;
      s->history_count = s->history_fill = s->history_pos = s->history_last = 0;
      break;
    }
    case WRAP_SWITCH: {
      switch_wrapper* s = as_switch(d);
      std::string().swap(s->cmd_true);
      std::string().swap(s->cmd_false);
      break;
    }
    case WRAP_THERMO: {
      thermo_wrapper* t = as_thermo(d);
      for (auto* s : {&t->src2_iface, &t->src2_address, &t->src2_type, &t->src2_dplist}) s->reset();
      for (auto* s : {&t->cmd_exec, &t->cmd_true, &t->cmd_false}) std::string().swap(*s);
      break;
    }
    default: break;
  }
}

void _sync_wrapper_paramsets(device* dev, uint16_t channel, int what) {
  wrapper_device* d = wrapper_of(dev);
  if (!d) return;
  switch (d->kind) {
    case WRAP_STAT: sync_stat_paramsets(as_stat(d), channel, what); break;
    case WRAP_SWITCH: sync_switch_paramsets(as_switch(d), channel, what); break;
    case WRAP_THERMO: sync_thermo_paramsets(as_thermo(d), channel, what); break;
    default: sync_keys_paramsets(as_keys(d), channel, what); break;
  }
}

int _set_wrapper_parameter(device* dev, int16_t channel, const char* name, const char* value) {
  wrapper_device* d = wrapper_of(dev);
  if (!d || !name || !value) return 1;
  // Channel 99: the channel of the first record of that name.
  if (channel == 99) {
    const param_rec* p = get_device_paramset_rec(dev, 99, name);
    // A device-level record holds channel 0xFFFF, which this cast turns into the -1 the slots use.
    // Without a record of that name, 99 is passed on unchanged.
    if (p) channel = static_cast<int16_t>(p->channel);
  }
  wrapper_trace_set(dev, name, value);
  switch (d->kind) {
    case WRAP_STAT: return set_stat_parameter(as_stat(d), channel, name, value);
    case WRAP_SWITCH: return set_switch_parameter(as_switch(d), channel, name, value);
    case WRAP_THERMO: return set_thermo_parameter(as_thermo(d), channel, name, value);
    default: return set_keys_parameter(as_keys(d), channel, name, value);
  }
}

char* _get_wrapper_parameter(device* dev, int16_t channel, const char* name, char* buffer, int size) {
  wrapper_device* d = wrapper_of(dev);
  // Bad arguments leave the buffer untouched and return it as it came, so the result can be null.
  // The kinds' functions can count on room for at least one character.
  if (!d || !name || !buffer || size < 1) return buffer;
  if (channel == 99) {
    // Same lookup as in the write, so a name on channel 99 reads from the channel it would be
    // written to.
    const param_rec* p = get_device_paramset_rec(dev, 99, name);
    if (p) channel = static_cast<int16_t>(p->channel);
  }
  switch (d->kind) {
    case WRAP_STAT: return get_stat_parameter(as_stat(d), channel, name, buffer, size);
    case WRAP_SWITCH: return get_switch_parameter(as_switch(d), channel, name, buffer, size);
    case WRAP_THERMO: return get_thermo_parameter(as_thermo(d), channel, name, buffer, size);
    default: return get_keys_parameter(as_keys(d), channel, name, buffer, size);
  }
}

void _check_wrapper_timer(device* dev, uint32_t) {
  wrapper_device* d = wrapper_of(dev);
  if (!d) return;
  switch (d->kind) {
    case WRAP_STAT: stat_wrapper_timer(as_stat(d)); break;
    case WRAP_SWITCH: switch_wrapper_timer(as_switch(d)); break;
    case WRAP_THERMO: thermo_wrapper_timer(as_thermo(d)); break;
    // The key panel has no timed work.
    default: break;
  }
}

void _check_wrapper_device(device* dev, const char* address, const char* datapoint, const char* value) {
  wrapper_device* d = wrapper_of(dev);
  // Only address and datapoint are checked; a null value is passed on to the kind's function.
  if (!d || !address || !datapoint) return;
  switch (d->kind) {
    case WRAP_STAT: check_stat_device(as_stat(d), address, datapoint, value); break;
    case WRAP_SWITCH: check_switch_device(as_switch(d), address, datapoint, value); break;
    case WRAP_THERMO: check_thermo_device(as_thermo(d), address, datapoint, value); break;
    default: check_keys_device(as_keys(d), address, datapoint, value); break;
  }
}

void _save_wrapper_paramset(device* dev, FILE* file) {
  wrapper_device* d = wrapper_of(dev);
  if (!d || !file) return;
  switch (d->kind) {
    case WRAP_STAT: save_stat_lines(as_stat(d), file); break;
    case WRAP_SWITCH: save_switch_lines(as_switch(d), file); break;
    case WRAP_THERMO: save_thermo_lines(as_thermo(d), file); break;
    // add_wrapper_device admits kinds 0 to 3 only, so default means the key panel here and in the
    // other switches; a new kind needs its own case in each.
    default: save_keys_lines(as_keys(d), file); break;
  }
}

void _list_wrapper_paramset(device* dev, int sock) {
  wrapper_device* d = wrapper_of(dev);
  if (!d) return;
  switch (d->kind) {
    case WRAP_STAT: list_stat(as_stat(d), sock); break;
    case WRAP_SWITCH: list_switch(as_switch(d), sock); break;
    case WRAP_THERMO: list_thermo(as_thermo(d), sock); break;
    default: list_keys(as_keys(d), sock); break;
  }
}
