// Value read-back and setting of ultrasonic sensors (slots 10 and 8).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/strutil.h"
#include "gateways/sonic_device.h"
#include "registry/device_upkeep.h"
#include "registry/events.h"

namespace {

bool is(const char* a, const char* b) { return std::strcmp(a, b) == 0; }
// Text that does not start with a number gives 0, so a switch set to "true" counts as off.
long number(const char* v) { return std::strtol(v, nullptr, 10); }

// The event enable bits by the name of their value.
struct enable {
  const char* name;
  uint32_t bit;
};
// These names have two meanings: on the device level they switch the event on or off, on channel 1
// they are the measured value itself.
constexpr enable enables[] = {{"DISTANCE", SONIC_EV_DISTANCE}, {"FILLING_LEVEL", SONIC_EV_FILLING},
                              {"F_LEVEL", SONIC_EV_F_LEVEL},   {"VOLUME", SONIC_EV_VOLUME},
                              {"RELAIS1", SONIC_EV_RELAIS1},   {"RELAIS2", SONIC_EV_RELAIS2}};

// The format must take exactly one long. Output that does not fit is cut, with the NUL kept; the
// caller has already made sure that size is at least 1.
char* put(char* buffer, int size, const char* fmt, long v) {
  std::snprintf(buffer, static_cast<size_t>(size), fmt, v);
  return buffer;
}
char* text(char* buffer, int size, const char* t) {
  std::snprintf(buffer, static_cast<size_t>(size), "%s", t ? t : "");
  return buffer;
}
char* hundredths(char* buffer, int size, int32_t v) {
  // The inverse of the storage scale: 12300 prints as "123.00".
  std::snprintf(buffer, static_cast<size_t>(size), "%.2f", v / 100.0);
  return buffer;
}

int param_index(const char* name) {
  // The tests run from left to right, so nothing past the end of a short name is read. "PARAM2"
  // gives 1, while "PARAM" and "PARAM12" give -1.
  if (std::strncmp(name, "PARAM", 5) != 0 || name[5] < '1' || name[5] > '3' || name[6]) return -1;
  return name[5] - '1';
}

int32_t scaled(const char* v) {
  const double x = std::strtod(v, nullptr) * 100 + 0.5;
  // The limits are tested before the cast, because converting a double outside the 32-bit range is
  // undefined. "12.34" gives 1234; NaN fails both comparisons and ends as INT32_MIN.
  return x >= 2147483647.0 ? INT32_MAX : x > -2147483648.0 ? static_cast<int32_t>(x) : INT32_MIN;
}

// SET_STATES: a record under RCV, or single values.
int set_states(sonic_device* d, const char* value) {
  // One '&' anywhere makes it the separator for the whole text; otherwise ';' separates the
  // values.
  const char delimiter = std::strchr(value, '&') ? '&' : ';';
  make_wd(d, 1);
  // A record under RCV takes precedence: single values in the same text are then not looked at.
  if (auto rcv = get_param_delim("RCV", value, delimiter)) {
    const int bits = parse_sonic_rcv(d, rcv->c_str());
    if (!bits) return 0;
    sonic_record_events(bits);
    send_rpc_events(0);
    return 1;
  }
  bool any = false;
  // The callers store the value first, whether or not its event is enabled. This decides about the
  // event alone, so a text with nothing but disabled values changes the device, sends nothing and
  // returns 0.
  auto raise = [&](uint32_t bit, const char* name) {
    if (d->flags & bit) {
      execute_event_put(name);
      any = true;
    }
  };
  if (auto v = get_param_delim("DISTANCE", value, delimiter)) {
    d->distance = scaled(v->c_str());
    raise(SONIC_EV_DISTANCE, "DISTANCE");
  }
  if (auto v = get_param_delim("FILLING_LEVEL", value, delimiter)) {
    d->percent = static_cast<int32_t>(number(v->c_str()));
    raise(SONIC_EV_FILLING, "FILLING_LEVEL");
  }
  if (auto v = get_param_delim("F_LEVEL", value, delimiter)) {
    d->level = scaled(v->c_str());
    raise(SONIC_EV_F_LEVEL, "F_LEVEL");
  }
  if (auto v = get_param_delim("VOLUME", value, delimiter)) {
    d->volume = scaled(v->c_str());
    raise(SONIC_EV_VOLUME, "VOLUME");
  }
  for (int r = 0; r < 2; r++) {
    if (auto v = get_param_delim(r ? "RELAIS2" : "RELAIS1", value, delimiter)) {
      const uint8_t bit = static_cast<uint8_t>(1 << r);
      // Changes one relay's bit and keeps the other's: for RELAIS2 the bit is 2, so relays of 1
      // become 3 when it is switched on.
      d->relays = static_cast<uint8_t>(number(v->c_str()) ? d->relays | bit : d->relays & ~bit);
      raise(r ? SONIC_EV_RELAIS2 : SONIC_EV_RELAIS1, r ? "RELAIS2" : "RELAIS1");
    }
  }
  if (!any) return 0;
  send_rpc_events(0);
  return 1;
}

int set_device_level(sonic_device* d, const char* name, const char* value) {
  if (is(name, "DEVICE")) {
    std::snprintf(d->iface_name, sizeof d->iface_name, "%s", value);
    fix_param(d->iface_name);
    return 0;
  }
  if (is(name, "MODE")) {
    const uint32_t old = d->flags;
    d->flags &= ~SONIC_MODE;
    if (number(value)) d->flags |= SONIC_MODE1;
    // Declaring the parameters anew and calling reset_device_fw are kept for a real change;
    // writing the present mode again does neither. The 99 covers all channels, since the mode
    // decides about parameters on each level.
    if (d->flags != old) {
      _sync_sonic_paramsets(d, 99, 0);
      reset_device_fw(d);
    }
    return 0;
  }
  for (const enable& e : enables) {
    if (!is(name, e.name)) continue;
    const uint32_t old = d->flags;
    d->flags = number(value) ? d->flags | e.bit : d->flags & ~e.bit;
    if (d->flags != old) {
      // Channel 1 is enough here, as the value rows that depend on the event bits are all declared
      // there.
      _sync_sonic_paramsets(d, 1, 2);
      reset_device_fw(d);
    }
    return 0;
  }
  // No declaration depends on this bit, so nothing has to be synchronised.
  if (is(name, "SYSLOG")) d->flags = number(value) ? d->flags | SONIC_SYSLOG : d->flags & ~SONIC_SYSLOG;
  return 0;
}

}  // namespace

char* _get_sonic_parameter(device* dev, int16_t channel, const char* name, char* buffer, int size) {
  sonic_device* d = sonic_of(dev);
  if (!buffer || size < 1) return buffer;
  // Emptied first, so that a foreign device, an unknown name or an unknown channel gives an empty
  // text and not old buffer contents.
  buffer[0] = 0;
  if (!d || !name) return buffer;
  if (channel == -1) {
    if (is(name, "DEVICE")) return text(buffer, size, d->iface_name);
    // The mode sits in bits 4 and 5, so flags of 0x3F10 give 1.
    if (is(name, "MODE")) return put(buffer, size, "%ld", (d->flags & SONIC_MODE) >> 4);
    // Bit 0 is already 0 or 1 after the mask; flags higher up need the choice between 1 and 0.
    if (is(name, "SYSLOG")) return put(buffer, size, "%ld", d->flags & SONIC_SYSLOG);
    // A second name for the enable bit of FILLING_LEVEL, accepted for reading but not by
    // set_device_level.
    if (is(name, "F_PERCENT")) return put(buffer, size, "%ld", (d->flags & SONIC_EV_FILLING) ? 1 : 0);
    for (const enable& e : enables)
      if (is(name, e.name)) return put(buffer, size, "%ld", (d->flags & e.bit) ? 1 : 0);
    return buffer;
  }
  if (channel == 0) {
    if (is(name, "UNREACH")) return put(buffer, size, "%ld", (d->flags & SONIC_UNREACH) ? 1 : 0);
    if (is(name, "STICKY_UNREACH")) return put(buffer, size, "%ld", (d->flags & SONIC_STICKY) ? 1 : 0);
    return buffer;
  }
  if (channel == 1) {
    const int p = param_index(name);
    if (p >= 0) return text(buffer, size, d->param_values[p] ? d->param_values[p]->c_str() : "");
    if (is(name, "FILL_LEVEL")) return put(buffer, size, "%ld", d->fill_level);
    if (is(name, "POLL_INTERVAL")) return put(buffer, size, "%ld", d->tpreset);
    if (is(name, "CMD_QUERY")) return text(buffer, size, d->cmd_query.c_str());
    if (is(name, "DISTANCE")) return hundredths(buffer, size, d->distance);
    if (is(name, "F_LEVEL")) return hundredths(buffer, size, d->level);
    if (is(name, "VOLUME")) return hundredths(buffer, size, d->volume);
    if (is(name, "FILLING_LEVEL")) return put(buffer, size, "%ld", d->percent);
    if (is(name, "RELAIS1")) return put(buffer, size, "%ld", d->relays & 1);
    if (is(name, "RELAIS2")) return put(buffer, size, "%ld", (d->relays >> 1) & 1);
    if (is(name, "WORKING")) return put(buffer, size, "%ld", d->cmd_running & SONIC_QUERY_RUNS);
    return buffer;
  }
  if (channel == 2) {
    if (is(name, "CMD_TRIGGER")) return text(buffer, size, d->cmd_trigger.c_str());
    // The trigger's bit has the value 2, so it is turned into 1 and not printed directly.
    if (is(name, "WORKING")) return put(buffer, size, "%ld", (d->cmd_running & SONIC_TRIGGER_RUNS) ? 1 : 0);
  }
  return buffer;
}

int _set_sonic_parameter(device* dev, int16_t channel, const char* name, const char* value) {
  sonic_device* d = sonic_of(dev);
  if (!d || !name) return 0;
  // From here on value can be used as a string without further checks; a null value acts like an
  // empty one.
  if (!value) value = "";
  if (channel == -1) return set_device_level(d, name, value);
  if (channel == 0) {
    // Whatever value is sent, the sticky flag is cleared; it cannot be set from here.
    if (is(name, "STICKY_UNREACH")) d->flags &= ~SONIC_STICKY;
    return 0;
  }
  if (channel == 1) {
    const int p = param_index(name);
    if (p >= 0) {
      // An empty value still fills the optional, but _save_sonic_paramset skips it, so it is unset
      // again after a reload.
      d->param_values[p] = std::string(value);
    } else if (is(name, "CMD_QUERY")) {
      d->cmd_query = value;
    } else if (is(name, "FILL_LEVEL")) {
      d->fill_level = static_cast<uint16_t>(number(value));
    } else if (is(name, "POLL_INTERVAL")) {
      const uint16_t minutes = static_cast<uint16_t>(number(value));
      // Writing the same interval again does not push the next query back. A new one of 10 sets it
      // to now + 600. With 0 it is due at once: in mode 1 the next timer check runs one last query
      // and then stops the polling.
      if (minutes != d->tpreset) {
        d->tpreset = minutes;
        d->qtimer = static_cast<int32_t>(sonic_clock() + minutes * 60L);
      }
    } else if (is(name, "SET_STATES")) {
      return set_states(d, value);
    }
    return 0;
  }
  if (channel == 2) {
    if (is(name, "CMD_TRIGGER")) d->cmd_trigger = value;
    // The value itself is not looked at: setting STATE is the key press. The command gets 180
    // seconds, and kind 1 reports it on channel 2.
    if (is(name, "STATE") && !d->cmd_trigger.empty()) return run_sonic_command(d, d->cmd_trigger, 180, 1);
  }
  return 0;
}
