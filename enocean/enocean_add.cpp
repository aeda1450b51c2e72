// The EnOcean constructor: the record of the kind with its defaults, the
// channels the creation control asks for, sender-ID offsets for the kinds
// that transmit with IDs of their own, and the operation slots.
#include <cstdlib>
#include <new>

#include "core/log.h"
#include "enocean/enocean.h"
#include "enocean/enocean_family.h"
#include "enocean/enocean_kinds.h"
#include "enocean/enocean_store.h"

namespace {

// The creation control as a number; none, or a text that is no number, is 0.
long control_value(const char* control) {
  if (!control || !*control) return 0;
  char* end = nullptr;
  // Leading digits are enough: "3x" gives 3.
  const long v = std::strtol(control, &end, 10);
  return end == control ? 0 : v;
}

// Compares as long before narrowing, so a large control ends at max rather than wrapping to some
// other number.
int16_t clamp_channels(long n, int16_t max) {
  if (n < 1) return 1;
  return n > max ? max : static_cast<int16_t>(n);
}

// Makes the record type that belongs to the kind. The casts in add_enocean_device and its setup
// helpers rely on this mapping, so a kind moved to another type needs its case there changed too.
// The result is null for a kind without a record as well as when memory runs out; otherwise the
// caller owns it.
enocean_device* new_record(enocean_kind k) {
  switch (k) {
    case ENO_33: return new (std::nothrow) eno_rps_device();
    case ENO_34: return new (std::nothrow) eno_contact_device();
    case ENO_35_0: return new (std::nothrow) eno_tracker_device();
    case ENO_35_1: return new (std::nothrow) eno_temp_device();
    case ENO_35_2: return new (std::nothrow) eno_temphum_device();
    case ENO_35_3: return new (std::nothrow) eno_occupancy_device();
    case ENO_35_4: return new (std::nothrow) eno_light_device();
    case ENO_35_5: return new (std::nothrow) eno_weather_device();
    case ENO_35_6: return new (std::nothrow) eno_panel_device();
    case ENO_35_7: return new (std::nothrow) eno_multi_device();
    case ENO_35_8: return new (std::nothrow) eno_dimkey_device();
    case ENO_35_9: return new (std::nothrow) eno_meter_device();
    case ENO_35_10: return new (std::nothrow) eno_gas_device();
    // These three share a record type and differ in the style bits that setup_actuator gives them.
    case ENO_36_0:
    case ENO_36_1:
    case ENO_36_2: return new (std::nothrow) eno_actuator_device();
    case ENO_36_3: return new (std::nothrow) eno_intesis_device();
    case ENO_36_4: return new (std::nothrow) eno_valve_device();
    case ENO_36_5: return new (std::nothrow) eno_sender_device();
    case ENO_37_0: return new (std::nothrow) eno_vld_switch_device();
    case ENO_37_1: return new (std::nothrow) eno_handle_device();
    case ENO_37_2:
    case ENO_37_3: return new (std::nothrow) eno_vld_actuator_device();
    case ENO_37_4: return new (std::nothrow) eno_vld_blind_device();
    case ENO_37_5: return new (std::nothrow) eno_multisensor_device();
    case ENO_37_6: return new (std::nothrow) eno_d203_device();
    case ENO_37_7: return new (std::nothrow) eno_smartack_device();
    default: return nullptr;
  }
}

// Key layout from the control: n - 1 for a non-zero n. Controls below -4
// name no layout and are refused.
bool setup_rps(eno_rps_device* d, long n) {
  // A control of 0 keeps the layout the record was built with.
  if (n != 0) {
    if (n < ROCKER_SMOKE + 1) return false;
    // Capped before narrowing, so a huge control cannot turn into a negative layout.
    d->rocker = static_cast<int16_t>(n - 1 > 32767 ? 32767 : n - 1);
  }
  // Layouts in this range are single devices with one channel. For the others the channel count
  // follows the control, so 2 gives layout 1 with two channels, up to ENO_KEYS.
  if (d->rocker >= ROCKER_SMOKE && d->rocker <= ROCKER_HANDLE) {
    d->channels = 1;
  } else {
    d->db0 = 0;
    d->channels = d->rocker + 1 > ENO_KEYS ? ENO_KEYS : static_cast<int16_t>(d->rocker + 1);
  }
  return true;
}

// Channels in bits 4-6 of flags, the COMMAND style, one sender offset per
// channel from a chain, the reference running times.
void setup_actuator(eno_actuator_device* d, enocean_kind k, long n) {
  d->channels = clamp_channels(n, ENO_ACT_CHANNELS);
  const uint32_t style = k == ENO_36_0 ? 3 : k == ENO_36_1 ? 0 : 1;
  // The count is stored less one: three channels of ENO_36_0 give 3 | 2 << 4, which is 0x23. Three
  // bits have room for eight channels.
  d->flags = style | static_cast<uint32_t>(d->channels - 1) << 4;
  // Needs the final channel count, so it comes after the clamp.
  eno_chain_channel_offsets(d, 0, d->channels);
  for (int c = 0; c < d->channels; c++) {
    d->rt_down[c] = 40;
    d->rt_up[c] = 40;
  }
}

// Each kind gets the same functions, so whatever differs between kinds has to be decided inside
// them from the record.
void install_slots(enocean_device* d) {
  d->_generate_description = _generate_enocean_description;
  d->_sync_paramsets = _sync_enocean_paramsets;
  d->_delete_device = _delete_enocean_device;
  d->_setup_device = _setup_enocean_device;
  d->_save_paramset = _save_enocean_paramset;
  d->_load_paramset = _load_enocean_paramset;
  d->_list_paramset = _list_enocean_paramset;
  d->_set_parameter = _set_enocean_parameter;
  d->_parameter_request = _enocean_parameter_request;
  d->_get_parameter = _get_enocean_parameter;
  d->_check_timer = _check_enocean_timer;
  d->_check_device = _check_enocean_device;
}

}  // namespace

// Builds a complete record and passes it to the caller, who then owns it. Null means an unknown
// kind, no memory or a refused key layout, each of them logged. What control means depends on the
// kind: a key layout, a channel count, an ID or nothing.
device* add_enocean_device(int16_t type, int32_t serial, const char* control) {
  const enocean_kind k = enocean_kind_of(type, serial);
  // The kind is looked up before anything is allocated, so an unknown one has nothing to free.
  const eno_kind_row* row = eno_kind_row_of(k);
  if (!row) {
    write_syslog(4, "add EnOcean device QOV%02d%05d: no such kind", type, serial);
    return nullptr;
  }
  enocean_device* d = new_record(k);
  if (!d) {
    write_syslog(3, "QOV%02d%05d: add_enocean_device() - no memory", type, serial);
    return nullptr;
  }
  d->kind = k;
  d->version = row->version;
  // The row's values are defaults and have to be set before the switch, where several kinds
  // replace the channel count.
  d->channels = row->channels;
  const long n = control_value(control);
  switch (k) {
    case ENO_33:
      if (!setup_rps(static_cast<eno_rps_device*>(d), n)) {
        write_syslog(4, "add EnOcean device QOV%02d%05d: no key layout for control %ld", type, serial, n);
        // The record has not been handed out yet, so it is released here.
        delete d;
        return nullptr;
      }
      break;
    case ENO_36_0:
    case ENO_36_1:
    case ENO_36_2: setup_actuator(static_cast<eno_actuator_device*>(d), k, n); break;
    case ENO_36_3: static_cast<eno_intesis_device*>(d)->id = static_cast<int8_t>(get_unused_enocean_id(0, 3)); break;
    case ENO_36_4: static_cast<eno_valve_device*>(d)->id = static_cast<int8_t>(next_unused_enocean_id(0)); break;
    case ENO_36_5: static_cast<eno_sender_device*>(d)->id = static_cast<uint8_t>(next_unused_enocean_id(0)); break;
    // Without a control the record keeps its initial id. Otherwise 5 gives 4, and 40 gives 30.
    case ENO_37_0:
      // min(control - 1, 30) compared unsigned: a control of 0 gives 30.
      if (control && *control) {
        const unsigned long io = static_cast<unsigned long>(n - 1);
        static_cast<eno_vld_switch_device*>(d)->id = static_cast<uint8_t>(io < 30 ? io : 30);
      }
      break;
    case ENO_37_2:
    // The control replaces the row's count even when it is missing: it then reads as 0 and gives
    // one channel.
    case ENO_37_3: d->channels = clamp_channels(n, ENO_ACT_CHANNELS); break;
    case ENO_37_4: d->channels = clamp_channels(n, ENO_BLIND_CHANNELS); break;
    default: break;
  }
  // Comes last, when no further step can refuse the record.
  install_slots(d);
  return d;
}
