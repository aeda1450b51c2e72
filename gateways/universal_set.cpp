// Values the controller writes to a universal device (slot 8): device and
// channel options, the states a device reports of itself (SET_STATE,
// SET_STATES), TOGGLE and SEND_CMD; the switching names go to
// universal_switch.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/config.h"
#include "core/log.h"
#include "core/serial_iface.h"
#include "core/strutil.h"
#include "gateways/universal_set.h"
#include "registry/device_upkeep.h"
#include "registry/events.h"

namespace {

// Takes one named value for a universal device and stores it, reports it or acts on it.
// _set_universal_parameter offers the name first to device_level, then to channel_option, and only
// then to the state and switching commands. This order matters because DEVICE means the device's
// interface on channel -1 and the channel's own interface on a real channel. The later steps share
// a univ_request, and wd.channel has to name the right channel before an event is raised.
bool is(const char* a, const char* b) { return std::strcmp(a, b) == 0; }
long number(const char* v) { return std::strtol(v, nullptr, 10); }

void set_bit(uint32_t& flags, uint32_t bit, bool on) { flags = on ? flags | bit : flags & ~bit; }
void set_bit16(uint16_t& flags, uint16_t bit, bool on) {
  flags = static_cast<uint16_t>(on ? flags | bit : flags & ~bit);
}

// An interface name as stored: the first 15 characters, letters, digits,
// '-' and '.' kept.
void store_name(char (&slot)[16], const char* value) {
  std::snprintf(slot, sizeof slot, "%s", value);
  fix_param(slot);
}

// Both recompute_connected and universal_target go through this fallback, so the CONNECTED flag
// and the sending of commands follow the same name.
const char* target_name(const universal_device* d, const univ_channel& c) {
  return c.channel_device[0] ? c.channel_device : d->iface_name;
}

// CONNECTED from the channel's interface as it is now.
void recompute_connected(universal_device* d, univ_channel& c) {
  const char* name = target_name(d, c);
  // With neither name set there is no port to look up, and the channel counts as not connected.
  const serial_interface* port = name[0] ? get_interface(0, name) : nullptr;
  set_bit16(c.flags, UCH_CONNECTED, port && (port->alive_flags & ALIVE_LINK_UP));
  c.connect_count = 0;
}

// A new pattern text: at most 255 characters, compiled again at once when
// REG_MATCH is on, so that a pattern that does not compile is reported now.
void set_pattern(universal_device* d, int channel, std::string& slot, const char* value) {
  std::string text = value;
  if (text.size() > UNIV_PATTERN_MAX) {
    write_syslog(4, "QOV%02d%05d:%d pattern cut to %zu characters", d->type, d->serial, channel, UNIV_PATTERN_MAX);
    text.resize(UNIV_PATTERN_MAX);
  }
  // Compared after the cut, so a 300-character value whose first 255 characters equal the stored
  // text changes nothing and compiles nothing.
  if (text == slot) return;
  // Stored before compiling, because universal_compile_patterns is given only the device and
  // channel and finds the text in the record.
  slot = std::move(text);
  univ_channel& c = d->chan[channel - 1];
  // A plain prefix needs no compiling; channel_option compiles the stored texts when REG_MATCH is
  // switched on later.
  if (!(c.flags & UCH_REG_MATCH)) return;
  c.pattern_state &= static_cast<uint8_t>(~UPAT_COMPILED);
  universal_compile_patterns(d, channel);
}

bool device_level(universal_device* d, int16_t channel, const char* name, const char* value) {
  if (channel == -1 && is(name, "DEVICE")) {
    if (std::strcmp(value, d->iface_name) != 0) store_name(d->iface_name, value);
    // Channels without a name of their own follow the device's, so their CONNECTED flag may change
    // with it.
    for (int n = 1; n <= d->channels && n <= UNIV_CH; n++) recompute_connected(d, d->chan[n - 1]);
    return true;
  }
  if (channel == -1 && is(name, "SYSLOG")) return set_bit(d->dev_flags, UNIV_SYSLOG, number(value) != 0), true;
  if (channel == -1 && is(name, "CYCLIC_INFO_MSG")) return set_bit(d->dev_flags, UNIV_CYCLIC, number(value) != 0), true;
  // Any value clears the flag; it is set again by an UNREACH report in set_states.
  if (channel == 0 && is(name, "STICKY_UNREACH")) return d->dev_flags &= ~UNIV_STICKY, true;
  if (is(name, "CONTROL")) {
    const uint8_t kind = static_cast<uint8_t>(number(value));
    // Writing the same kind again must not reset the device, so only a real change gets to
    // reset_device_fw.
    if (kind != d->control) {
      d->control = kind;
      reset_device_fw(d);
    }
    return true;
  }
  if (is(name, "INVERT")) return set_bit(d->dev_flags, UNIV_INVERT, number(value) != 0), true;
  return false;
}

// Channel options; false for any other name.
bool channel_option(universal_device* d, int channel, univ_channel& c, const char* name, const char* value) {
  if (is(name, "ACTIVE")) {
    // Both sides are reduced to a bool, so the flip happens only on a real change, and only then
    // is the device marked for a new announcement.
    if ((number(value) != 0) != ((c.flags & UCH_ACTIVE) != 0)) {
      c.flags ^= UCH_ACTIVE;
      d->dev_flags |= UNIV_REANNOUNCE;
    }
    return true;
  }
  if (is(name, "REPEAT")) return c.repeat = static_cast<uint8_t>(number(value)), true;
  if (is(name, "REFERENCE_RUNNING_TIME_TOP_BOTTOM")) return c.rt_top_bottom = static_cast<uint8_t>(number(value)), true;
  if (is(name, "REFERENCE_RUNNING_TIME_BOTTOM_TOP")) return c.rt_bottom_top = static_cast<uint8_t>(number(value)), true;
  if (is(name, "DEVICE")) {
    if (std::strcmp(value, c.channel_device) != 0) store_name(c.channel_device, value);
    recompute_connected(d, c);
    return true;
  }
  if (is(name, "CMD_SHORT")) return c.cmd_short = value, true;
  if (is(name, "CMD_LONG")) return c.cmd_long = value, true;
  if (is(name, "CMD_CONNECT")) return c.cmd_connect = value, true;
  // Two names for one slot: cmd3 is the stop command of a blind and the open command of a
  // keymatic.
  if (is(name, "CMD_STOP") || is(name, "CMD_OPEN")) return c.cmd3 = value, true;
  if (is(name, "REG_MATCH")) {
    const bool on = number(value) != 0;
    // Read before the bit is written, since only the change from off to on compiles the patterns.
    const bool was = c.flags & UCH_REG_MATCH;
    set_bit16(c.flags, UCH_REG_MATCH, on);
    if (on && !was) {
      c.pattern_state &= static_cast<uint8_t>(~UPAT_COMPILED);
      universal_compile_patterns(d, channel);
    }
    return true;
  }
  if (is(name, "CMD_EXEC")) return set_bit16(c.flags, UCH_CMD_EXEC, number(value) != 0), true;
  if (is(name, "RCV_SHORT")) return set_pattern(d, channel, c.rcv_short, value), true;
  if (is(name, "RCV_LONG")) return set_pattern(d, channel, c.rcv_long, value), true;
  if (is(name, "RCV_2")) return set_pattern(d, channel, c.rcv_2, value), true;
  return false;
}

int set_states(const univ_request& r, const char* value) {
  universal_device* d = r.d;
  // One '&' anywhere makes it the delimiter for the whole value; otherwise it is ';'. The keys are
  // handled in the order below, not in the order they were written.
  const char delimiter = std::strchr(value, '&') ? '&' : ';';
  auto key = [&](const char* k) { return get_param_delim(k, value, delimiter); };
  if (auto v = key("UNREACH")) {
    const bool on = number(v->c_str()) != 0;
    set_bit(d->dev_flags, UNIV_UNREACH, on);
    // UNREACH and LOWBAT are reported on channel 0, so WORKING and STATE have to set wd.channel
    // back to the request's channel.
    wd.channel = 0;
    execute_event_put("UNREACH");
    // The sticky flag is only ever set here: a later UNREACH of 0 leaves it on.
    if (on) {
      d->dev_flags |= UNIV_STICKY;
      execute_event_put("STICKY_UNREACH");
    }
  }
  if (auto v = key("LOWBAT")) {
    set_bit(d->dev_flags, UNIV_LOWBAT, number(v->c_str()) != 0);
    wd.channel = 0;
    execute_event_put("LOWBAT");
  }
  if (auto v = key("WORKING")) {
    wd.channel = static_cast<uint16_t>(r.channel);
    const long s = number(v->c_str());
    // Kept as an end time: 30 gives the clock plus 30, while 0 or less gives 0, which means
    // nothing is running.
    r.c.working_until = s > 0 ? static_cast<uint32_t>(universal_clock() + s) : 0;
    execute_event_put("WORKING");
  }
  if (auto v = key("STATE")) {
    wd.channel = static_cast<uint16_t>(r.channel);
    universal_set_state(r, v->c_str());
  }
  send_rpc_events(0);
  return 1;
}

int toggle(const univ_request& r) {
  universal_device* d = r.d;
  char v[32];
  const char* name;
  // A dimmer toggles between 0 and its last level. At level 350 it sends "0.000" and
  // universal_switch keeps 350 in prev_level, so the next toggle sends "0.350"; with no earlier
  // level it sends "1.000".
  if (d->control == UK_DIMMER) {
    name = "LEVEL";
    if (r.c.state_level != 0)
      std::snprintf(v, sizeof v, "0.000");
    else
      std::snprintf(v, sizeof v, "%.3f", r.c.prev_level ? r.c.prev_level / 1000.0 : 1.0);
  } else {
    name = "STATE";
    std::snprintf(v, sizeof v, "%d", (r.c.flags & UCH_STATE) ? 0 : 1);
  }
  // universal_switch chooses by the request's name, so TOGGLE has to be replaced by LEVEL or
  // STATE.
  const univ_request inner{d, r.channel, r.c, name};
  // A result of 0 means the switch raised no event for this name, as for a STATE command run by
  // CMD_EXEC on a kind without a level, so it is raised here.
  if (universal_switch(inner, v) == 0) {
    wd.channel = static_cast<uint16_t>(r.channel);
    execute_event(name);
  }
  return 1;
}

}  // namespace

serial_interface* universal_target(const universal_device* d, const univ_channel& c) {
  return get_interface(IFACE_QOV, target_name(d, c));
}

int universal_set_state(const univ_request& r, const char* value) {
  univ_channel& c = r.c;
  if (!(c.flags & UCH_ACTIVE)) return 0;
  const uint8_t kind = r.d->control;
  // Kinds other than blinds keep their last level above zero, so that OLD_LEVEL and TOGGLE can
  // return to it; a blind needs its true start level, even 0, to tell its direction.
  if (kind == UK_BLIND || c.state_level != 0) c.prev_level = c.state_level;
  if (kind == UK_KEYMATIC) {
    const long n = number(value);
    // Bit 1 means uncertain and leaves STATE alone; without it bit 0 is the state. So 1 gives
    // STATE on and level 1000, and 2 gives uncertain and level 2000.
    if (n & 2) {
      c.flags |= UCH_UNCERTAIN;
    } else {
      c.flags &= static_cast<uint16_t>(~UCH_UNCERTAIN);
      set_bit16(c.flags, UCH_STATE, n & 1);
    }
    c.state_level = static_cast<int16_t>((n & 3) * 1000);
  } else {
    const double v = std::strtod(value, nullptr);
    // Values from 0 to the limit are fractions and those from -1000 to 0 are thousandths: 0.35 and
    // -350 both give 350. Above the limit the limit holds, so 5 gives 2000 for a rotary handle and
    // 1000 for a dimmer.
    const double lim = kind == UK_ROTARY || kind == UK_WATER ? 2 : 1;
    long n;
    if (v >= 0 && v <= lim) n = static_cast<long>(v * 1000 + 0.5);
    else if (v > lim) n = static_cast<long>(lim * 1000);
    else if (v >= -1000) n = static_cast<long>(-v + 0.5);
    else n = 1000;
    // Inverted after both forms are reduced to thousandths, so 350 becomes 650.
    if (kind == UK_BLIND && (r.d->dev_flags & UNIV_INVERT)) n = 1000 - n;
    if (n > 500) c.flags |= UCH_STATE;
    else if (n == 500) c.flags ^= UCH_STATE;
    else c.flags &= static_cast<uint16_t>(~UCH_STATE);
    c.state_level = static_cast<int16_t>(n);
  }
  universal_state_events(r, c.flags & UCH_STATE);
  send_rpc_events(0);
  return 1;
}

int _set_universal_parameter(device* dev, int16_t channel, const char* name, const char* value) {
  universal_device* d = universal_of(dev);
  if (!d || !name) return 0;
  // The comparisons and number conversions below need a real string; an empty one reads as 0.
  if (!value) value = "";
  if (device_level(d, channel, name, value)) return 0;
  univ_channel* c = universal_channel(d, channel);
  if (!c) return 0;
  if (channel_option(d, channel, *c, name, value)) return 0;
  const univ_request r{d, channel, *c, name};
  if (is(name, "SET_STATE")) return universal_set_state(r, value);
  if (is(name, "SET_STATES")) return set_states(r, value);
  if (is(name, "TOGGLE")) return toggle(r);
  if (is(name, "STOP") || is(name, "OPEN")) return universal_stop(r);
  if (is(name, "PRESS_SHORT") || is(name, "PRESS_LONG") || is(name, "STATE") || is(name, "LEVEL") ||
      is(name, "OLD_LEVEL"))
    return universal_switch(r, value);
  if (is(name, "SEND_CMD")) {
    serial_interface* port = universal_target(d, *c);
    // 1 reports a failure: no port, no text or a failed send. A sent text gives 0.
    if (!port || !*value) return 1;
    return universal_send(port, value, c->repeat) ? 0 : 1;
  }
  // Unknown names end like accepted options, with 0.
  return 0;
}
