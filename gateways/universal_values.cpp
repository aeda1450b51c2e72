// Value read-back of universal devices (slot 10).
#include <cstdio>
#include <cstring>

#include "gateways/universal_device.h"

namespace {

// The format has to take exactly one long, which is why every caller passes "%ld". The buffer
// needs at least one byte: snprintf cuts longer text and still ends it with a zero. Handing the
// buffer back lets a caller write and return in one statement.
char* put(char* buffer, int size, const char* fmt, long v) {
  std::snprintf(buffer, static_cast<size_t>(size), fmt, v);
  return buffer;
}

// The text goes through "%s" and not in as the format, so a percent sign in a stored command is
// copied as it stands.
char* text(char* buffer, int size, const std::string& t) {
  std::snprintf(buffer, static_cast<size_t>(size), "%s", t.c_str());
  return buffer;
}

bool is(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

// The channel values; false for a name the channel does not answer.
bool channel_value(universal_device* d, const univ_channel& c, const char* name, char* buffer, int size) {
  const uint8_t kind = d->control;
  // Flag names that all read back as 1 or 0. MOTION tests the same bit that STATE uses for most
  // control kinds.
  const struct {
    const char* name;
    uint16_t bit;
  } bits[] = {{"ACTIVE", UCH_ACTIVE}, {"REG_MATCH", UCH_REG_MATCH}, {"CMD_EXEC", UCH_CMD_EXEC},
              {"STATE_UNCERTAIN", UCH_UNCERTAIN}, {"MOTION", UCH_STATE}};
  // The comma operator writes the value first and then yields true as the function's result.
  for (const auto& b : bits)
    if (is(name, b.name)) return put(buffer, size, "%ld", (c.flags & b.bit) ? 1 : 0), true;
  // The entries hold references, so building this table on each call copies no strings. CMD_STOP
  // and CMD_OPEN both read cmd3.
  const struct {
    const char* name;
    const std::string& t;
  } texts[] = {{"CMD_SHORT", c.cmd_short}, {"CMD_LONG", c.cmd_long},   {"CMD_CONNECT", c.cmd_connect},
               {"RCV_SHORT", c.rcv_short}, {"RCV_LONG", c.rcv_long},   {"RCV_2", c.rcv_2},
               {"CMD_STOP", c.cmd3},       {"CMD_OPEN", c.cmd3}};
  for (const auto& t : texts)
    if (is(name, t.name)) return text(buffer, size, t.t), true;
  if (is(name, "DEVICE")) return text(buffer, size, c.channel_device), true;
  if (is(name, "REPEAT")) return put(buffer, size, "%ld", c.repeat), true;
  if (is(name, "REFERENCE_RUNNING_TIME_TOP_BOTTOM")) return put(buffer, size, "%ld", c.rt_top_bottom), true;
  if (is(name, "REFERENCE_RUNNING_TIME_BOTTOM_TOP")) return put(buffer, size, "%ld", c.rt_bottom_top), true;
  if (is(name, "WORKING")) return put(buffer, size, "%ld", c.working_until ? 1 : 0), true;
  if (is(name, "STATE")) {
    // The || binds tighter than the ?:, so both level kinds take the rounded branch. state_level
    // counts thousandths: 499 gives 0, 500 gives 1 and 1500 gives 2. Other kinds report the flag
    // bit.
    const long v = kind == UK_ROTARY || kind == UK_WATER ? (c.state_level + 500) / 1000 : (c.flags & UCH_STATE) ? 1 : 0;
    return put(buffer, size, "%ld", v), true;
  }
  if (is(name, "LEVEL") || is(name, "SET_STATE")) {
    int level = c.state_level;
    // Only SET_STATE of a blind is mirrored. With UNIV_INVERT set and state_level 300, SET_STATE
    // reads "0.700" while LEVEL still reads "0.300".
    if (is(name, "SET_STATE") && kind == UK_BLIND && (d->dev_flags & UNIV_INVERT)) level = 1000 - level;
    std::snprintf(buffer, static_cast<size_t>(size), "%.3f", level / 1000.0);
    return true;
  }
  if (is(name, "RCVS") || is(name, "RCVL")) return text(buffer, size, "0"), true;
  return false;
}

}  // namespace

char* _get_universal_parameter(device* dev, int16_t channel, const char* name, char* buffer, int size) {
  universal_device* d = universal_of(dev);
  if (!buffer || size < 1) return buffer;
  // Emptied before any lookup, so an unknown name, device or channel reads back as an empty string
  // and no stale text is left.
  buffer[0] = 0;
  if (!d || !name) return buffer;
  // Answered ahead of the channel tests, so it works with any channel number. The signed cast
  // makes a stored 255 read as -1.
  if (is(name, "CONTROL")) return put(buffer, size, "%ld", static_cast<int8_t>(d->control));
  // Channel -1 addresses the device itself and channel 0 its maintenance values. Both return here,
  // so neither reaches the channel lookup below.
  if (channel == -1) {
    if (is(name, "DEVICE")) return text(buffer, size, d->iface_name);
    if (is(name, "SYSLOG")) return put(buffer, size, "%ld", (d->dev_flags & UNIV_SYSLOG) ? 1 : 0);
    if (is(name, "INVERT")) return put(buffer, size, "%ld", (d->dev_flags & UNIV_INVERT) ? 1 : 0);
    if (is(name, "CYCLIC_INFO_MSG")) return put(buffer, size, "%ld", (d->dev_flags & UNIV_CYCLIC) ? 1 : 0);
    return buffer;
  }
  if (channel == 0) {
    if (is(name, "LOWBAT")) return put(buffer, size, "%ld", (d->dev_flags & UNIV_LOWBAT) ? 1 : 0);
    if (is(name, "UNREACH")) return put(buffer, size, "%ld", (d->dev_flags & UNIV_UNREACH) ? 1 : 0);
    if (is(name, "STICKY_UNREACH")) return put(buffer, size, "%ld", (d->dev_flags & UNIV_STICKY) ? 1 : 0);
    if (is(name, "CONNECT")) return put(buffer, size, "%ld", (d->chan[0].flags & UCH_CONNECTED) ? 1 : 0);
    return buffer;
  }
  univ_channel* c = universal_channel(d, channel);
  if (!c) return buffer;
  if (is(name, "CONNECT")) return put(buffer, size, "%ld", (c->flags & UCH_CONNECTED) ? 1 : 0);
  // The result can be ignored: on false nothing was written and the buffer is still empty.
  channel_value(d, *c, name, buffer, size);
  return buffer;
}
