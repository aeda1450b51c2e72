// Parameter writes of the EnOcean devices (slot 8): DEVICE for every kind,
// then the table of the device's kind. The helpers all kinds share live
// here too: the value conventions, events, the gateway and the clock.
#include "enocean/enocean_set.h"

#include <cstdio>
#include <cstdlib>
#include <new>

#include "core/config.h"
#include "core/log.h"
#include "core/numeric.h"
#include "core/serial_iface.h"
#include "core/strutil.h"
#include "enocean/enocean_family.h"
#include "enocean/esp_link.h"
#include "enocean/esp_send.h"
#include "enocean/esp_startup.h"
#include "registry/device_upkeep.h"
#include "registry/events.h"
#include "registry/script_text.h"

namespace {

using kind_setter = int (*)(enocean_device* d, const eno_set_args& a);

// Kinds that share a writer table are grouped under one result. A kind that is not listed gives
// null, which _set_enocean_parameter answers with 0.
kind_setter setter_of(enocean_kind k) {
  switch (k) {
    case ENO_33:
    case ENO_34: return eno_set_keys;
    case ENO_35_0:
    case ENO_35_1:
    case ENO_35_2:
    case ENO_35_3:
    case ENO_35_4:
    case ENO_35_5: return eno_set_sensors;
    case ENO_35_6:
    case ENO_35_7:
    case ENO_35_8:
    case ENO_35_9:
    case ENO_35_10: return eno_set_panels;
    case ENO_36_0:
    case ENO_36_1:
    case ENO_36_2: return eno_set_actuators;
    case ENO_36_3: return eno_set_gateway;
    case ENO_36_4: return eno_set_valve;
    case ENO_36_5: return eno_set_sender;
    case ENO_37_0: return eno_set_vld_switch;
    case ENO_37_2:
    case ENO_37_3: return eno_set_vld_actuators;
    case ENO_37_4: return eno_set_vld_blind;
    case ENO_37_1:
    case ENO_37_5:
    case ENO_37_6:
    case ENO_37_7: return eno_set_vld_sensors;
    default: return nullptr;
  }
}

}  // namespace

// Whole seconds only; code that needs the fraction reads enocean_clock itself.
int32_t eno_now() {
  timeval now{};
  enocean_clock(&now);
  return static_cast<int32_t>(now.tv_sec);
}

// The three readings come from one text and can differ: "0.5" gives num 0, on false and real 0.5.
// The text must not be null. Name and text are kept as pointers, so the result must not outlive
// them.
eno_set_args eno_args(int16_t channel, const char* name, const char* text) {
  eno_set_args a{channel, name, text, 0, 0, false};
  // Held at 32 bits, so that the writers can add to it without overflow.
  a.num = static_cast<long>(eno_clamp(std::strtol(text, nullptr, 10), INT32_MIN, INT32_MAX));
  const double r = std::strtod(text, nullptr);
  // strtod also accepts "inf" and "nan"; they become 0 here.
  a.real = std::isfinite(r) ? r : 0;
  a.on = a.num != 0;
  return a;
}

// The limits are tested before the cast because converting a double outside the 32-bit range is
// undefined.
int32_t eno_trunc(double v) {
  if (!std::isfinite(v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// 2.57 seconds become 25 tenths; a negative time becomes 0.
int32_t eno_tenths(const eno_set_args& a) {
  const int32_t t = eno_trunc(a.real * 10);
  return t < 0 ? 0 : t;
}

// At most eight digits are read. A null text or one without hexadecimal digits gives 0, the value
// that eno_learn_on also stores for a forgotten ID.
uint32_t eno_id_arg(const char* text) {
  unsigned int v = 0;
  if (!text || std::sscanf(text, "%08X", &v) != 1) return 0;
  return esp_id_of_number(v);
}

// The value is held at 1000 either way before it is scaled, and the scaled result is held again at
// the field: 400 in hundredths would be 40000 and ends as 32767.
int16_t eno_offset(const eno_set_args& a, int factor, int step) {
  const double v = a.real < -1000 ? -1000 : a.real > 1000 ? 1000 : a.real;
  return eno_fit<int16_t>(round_float2int(static_cast<float>(v), factor, step));
}

// 2.5 volts give 125.5, truncated to 125. The byte is full at 5.1 volts (255); anything above
// stays there, and negative values end at 0.
uint8_t eno_fiftieths(const eno_set_args& a) { return eno_fit<uint8_t>(eno_trunc(a.real * 50 + 0.5)); }

// The copy is complete before the swap, and the swap cannot throw, so a failed allocation leaves
// the slot untouched. A null text is stored as an empty one.
bool eno_copy_text(const device* d, std::string& slot, const char* text) {
  try {
    std::string copy(text ? text : "");
    slot.swap(copy);
    return true;
  } catch (const std::bad_alloc&) {
    write_syslog(3, "QOV%02d%05d: malloc(%zu) failed, command text kept", d->type, d->serial,
                 std::strlen(text ? text : "") + 1);
    return false;
  }
}

// Gives the result code back so that a writer can log and leave in one return statement.
int eno_refuse(const device* d, const eno_set_args& a, const char* why) {
  write_syslog(4, "QOV%02d%05d:%d.%s=%s refused: %s", d->type, d->serial, a.channel, a.name,
               printable_text(a.text).c_str(), why);
  return ENO_REFUSED;
}

void eno_send() { send_rpc_events(0); }

// Writing the value the bit already has queues and sends nothing.
bool eno_cyclic(device* d, uint32_t& flags, int bit, bool on) {
  if (!eno_bits_to(flags, 1u << bit, on)) return false;
  eno_event(d, 0, "UNREACH");
  eno_send();
  return true;
}

// The ESP2 port is tried only for a device without an interface name. A named port that is not
// found gives null instead of moving the device to another gateway.
serial_interface* eno_gateway(const device* d) {
  serial_interface* p = get_interface(IFACE_ESP3, d->iface_name);
  if (!p && !d->iface_name[0]) p = get_interface(IFACE_ESP2, d->iface_name);
  return p;
}

serial_interface* eno_esp3_gateway(const device* d) { return get_interface(IFACE_ESP3, d->iface_name); }

// May change the caller's id_base as a side effect. The order decides: a fixed base of its own
// wins, a locked device without one borrows the gateway's base but stores nothing, and only an
// unlocked device follows the gateway.
esp_sender_base eno_sender_base(uint32_t& id_base, uint32_t flags, serial_interface* iface) {
  const uint32_t gateway = iface ? esp_base_id(iface) : 0;
  if (eno_base_fixed(id_base, flags)) return {id_base, true};
  if (flags & ENO_LOCK) return {gateway, false};  // locked without a base of its own
  // A stored base follows the gateway's, but only a base the gateway
  // reported: an unknown one (0) never overwrites it.
  if (id_base && gateway && esp_base_known(iface)) id_base = gateway;
  return {gateway, false};
}

// The data is the n given bytes, four bytes of sender ID and a closing 0, so n + 5 is at most 37
// and fits the buffer. The destination goes into bytes 1 to 4 of the optional part. A missing
// gateway, destination or a bad length gives 0 with nothing sent.
int eno_send_vld(serial_interface* iface, uint32_t destination, const uint8_t* bytes, int n) {
  if (!iface || !destination || n < 1 || n > 32) return 0;
  uint8_t data[40];
  std::memcpy(data, bytes, static_cast<size_t>(n));
  esp_id_to_bytes(esp_chip_id(iface), data + n);
  data[n + 4] = 0;
  uint8_t optional[7] = {3, 0, 0, 0, 0, 0xFF, 0};
  esp_id_to_bytes(destination, optional + 1);
  return send_esp3_radio_packet(iface, n + 5, data, 7, optional, 1);
}

int _set_enocean_parameter(device* dev, int16_t channel, const char* name, const char* value) {
  enocean_device* d = enocean_of(dev);
  if (!d || !name || !value) return 0;
  if (std::strcmp(name, "DEVICE") == 0) {
    // A name the store could not keep as one word is refused, never changed.
    if (!is_port_name(value, sizeof d->iface_name - 1)) {
      write_syslog(4, "QOV%02d%05d: DEVICE '%s' refused: no port name (blanks, quotes or too long)", d->type,
                   d->serial, printable_text(value).c_str());
      return ENO_REFUSED;
    }
    // The name is worked on in a local buffer of the field's size, so iface_name is replaced only
    // after the check and fix_param are done.
    char text[sizeof d->iface_name];
    std::snprintf(text, sizeof text, "%s", value);
    fix_param(text);
    std::memcpy(d->iface_name, text, sizeof text);
  }
  // A DEVICE write also comes through here, so a kind's table still gets to see that name.
  const kind_setter set = setter_of(d->kind);
  if (!set) return 0;
  const int result = set(d, eno_args(channel, name, value));
  // ENO_NOT_MINE stays inside the family; the caller sees 0 for an unknown name.
  return result == ENO_NOT_MINE ? 0 : result;
}
