// Level commands of a node device's channel 1 (STATE, TOGGLE, OLD_LEVEL,
// LEVEL, STOP, SET_PARAMETER) as GW_COMMAND_SEND_REQ, or as
// GW_ACTIVATE_PRODUCTGROUP_REQ for a product group, with the timed return
// of ON_TIME; and the request fields every node request shares.
#include <syslog.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/log.h"
#include "core/strutil.h"
#include "gateways/klf200_device.h"
#include "gateways/klf200_link.h"
#include "registry/param_values.h"

namespace {

constexpr int VALUES = 17;  // MP and FP1 to FP16

// What a level command sends: the values with their index bits.
struct command_values {
  // Slot 0 is the MP and slot n is FPn. Slots never set stay 0 and are still sent, so the index
  // bits below have to tell a given 0 from an absent value.
  uint16_t v[VALUES] = {};
  uint8_t fpi1 = 0, fpi2 = 0;
  // n must be 1 to 16: the MP has no index bit, and n = 0 would shift by a negative count. The
  // highest bit stands for the lowest number, so FP3 sets 0x20 in fpi1 and FP10 sets 0x40 in fpi2.
  void set_fp(int n, uint16_t value) {
    v[n] = value;
    if (n <= 8)
      fpi1 |= static_cast<uint8_t>(0x80 >> (n - 1));
    else
      fpi2 |= static_cast<uint8_t>(0x80 >> (n - 9));
  }
};

// A SET_PARAMETER field: decimal, or 'x' with two or four hex digits; none
// for an empty or other field.
std::optional<uint16_t> field_value(std::string field) {
  while (!field.empty() && static_cast<signed char>(field.back()) <= ' ') field.pop_back();
  // The signed comparison also trims bytes from 0x80 up, since they count as negative, not just
  // blanks and control characters.
  size_t b = 0;
  while (b < field.size() && static_cast<signed char>(field[b]) <= ' ') b++;
  field.erase(0, b);
  if (field.empty()) return std::nullopt;
  if (field[0] == 'x') {
    const std::string digits = field.substr(1);
    if ((digits.size() != 2 && digits.size() != 4) || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
      return std::nullopt;
    return static_cast<uint16_t>(std::strtoul(digits.c_str(), nullptr, 16));
  }
  // Five digits at most keep strtoul far from overflow; 65535 passes and 65536 falls to the range
  // check below.
  if (field.size() > 5 || field.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  const unsigned long v = std::strtoul(field.c_str(), nullptr, 10);
  if (v > 0xFFFF) return std::nullopt;
  return static_cast<uint16_t>(v);
}

// Field 0 is the MP, fields 1 to 16 FP1 to FP16. An absent MP leaves the
// position as it is rather than opening the product.
command_values parse_set_parameter(const char* value) {
  command_values c;
  c.v[0] = MP_KEEP;
  const char* p = value;
  // An empty or unreadable field is skipped without moving the later ones: "x6400,,100" gives MP
  // 0x6400, leaves FP1 unset and sets FP2 to 100 with fpi1 = 0x40. Anything after the seventeenth
  // field is ignored.
  for (int i = 0; i < VALUES; i++) {
    const char* comma = std::strchr(p, ',');
    const std::string field = comma ? std::string(p, comma) : std::string(p);
    if (std::optional<uint16_t> v = field_value(field)) {
      if (i == 0)
        c.v[0] = *v;
      else
        c.set_fp(i, *v);
    }
    if (!comma) break;
    p = comma + 1;
  }
  return c;
}

// The level 0 .. 51200 (51200 = fully open or on) of STATE, TOGGLE,
// OLD_LEVEL and LEVEL; none for other names.
std::optional<int> level_of(klf200_device* d, const char* name, const char* value) {
  const bool invert = d->dev_flags & KLF_INVERT;
  if (same_text(name, "STATE")) {
    if (std::strtol(value, nullptr, 10) == 0) return 0;
    d->old_level = MP_CLOSED;
    return MP_CLOSED;
  }
  if (same_text(name, "TOGGLE")) {
    const bool off = d->mp == MP_CLOSED || (invert && d->mp == 0);
    if (!off) return 0;
    // A remembered level of 0 would switch "on" to nothing, so full level takes its place and is
    // remembered from then on.
    d->old_level = d->old_level ? d->old_level : MP_CLOSED;
    return d->old_level;
  }
  if (same_text(name, "OLD_LEVEL")) {
    d->old_level = d->old_level ? d->old_level : MP_CLOSED;
    return d->old_level;
  }
  if (same_text(name, "LEVEL")) {
    // LEVEL is a fraction of full travel: 0.25 becomes 12800, and larger values than 1 are capped
    // just below.
    const double v = std::strtod(value, nullptr) * 51200;
    if (v > 51200) {
      d->old_level = MP_CLOSED;
      return MP_CLOSED;
    }
    // Written as a negation so that a NaN, which strtod accepts as text, also ends up as 0.
    // old_level is left alone here, so a later TOGGLE or OLD_LEVEL can go back to it.
    if (!(v > 0)) return 0;
    d->old_level = static_cast<uint16_t>(v);
    return d->old_level;
  }
  return std::nullopt;
}

bool single_node(const klf200_device* d) { return node_count(d->nodes_now) == 0 && d->group_now < 0; }

// The on-time of a level command: armed now, started when the gateway
// reports the target reached, ended by the device timer.
void arm_ontime(klf200_device* d, uint16_t mp, uint32_t ontime, bool earlier, uint32_t earlier_armed) {
  const bool window_opening = klf200_kind_of(d) == KLF_WINDOW && mp < MP_CLOSED;
  // The node is already at the target and no on-time was pending, so there is no movement to time
  // and the caller's cleared state stands.
  if (!window_opening && d->mp == mp && !earlier) return;
  d->ontime_target = mp;
  if (!earlier && !window_opening) {
    // A fresh on-time returns to the position held before this command, so this has to run before
    // d->mp follows the new target.
    d->ontime_restore = d->mp;
    if (d->ontime_level == 0xFFFF) d->ontime_armed = ontime;
  } else if (d->ontime_level == 0xFFFF) {
    // ontime_restore is deliberately untouched in this branch: with an on-time already pending, a
    // second timed command changes the duration but still returns to the position stored earlier.
    d->ontime_armed = ontime;
  } else if (window_opening || earlier_armed == 1) {
    // An ontime_level other than 0xFFFF names the return position explicitly and replaces the
    // stored one.
    d->ontime_restore = d->ontime_level;
    d->ontime_armed = ontime;
  }
}

void put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v & 0xFF));
}

bool send_level(serial_interface* iface, klf200_device* d, const command_values& c) {
  const uint16_t session = next_klf200_session();
  // Slots count from 1 and the array from 0. A nonzero entry marks the slot as busy, which is why
  // a failed write has to clear it again at the end.
  d->session[SLOT_LEVEL - 1] = session;
  d->status[0] = 0;
  std::vector<uint8_t> data;
  put16(data, session);
  data.push_back(8);
  data.push_back(klf200_priority(d));
  uint16_t command;
  if (d->group_now >= 0) {
    command = GW_ACTIVATE_PRODUCTGROUP_REQ;
    data.push_back(static_cast<uint8_t>(d->group_now));
    data.push_back(0);
    // The product group form carries the MP alone; FP values and their index bits are dropped, and
    // the speed is reduced to three steps: 0 gives 0, up to 25600 gives 1, above that 2.
    put16(data, c.v[0]);
    data.push_back(d->speed == 0 ? 0 : d->speed <= 25600 ? 1 : 2);
  } else {
    command = GW_COMMAND_SEND_REQ;
    data.push_back(0);
    data.push_back(c.fpi1);
    data.push_back(c.fpi2);
    // All seventeen values go out whether set or not, because the node list after them sits at a
    // fixed offset.
    for (uint16_t v : c.v) put16(data, v);
    klf200_index_array(d, data);
  }
  klf200_lock_part(d, data);
  const std::vector<uint8_t> request = klf200_packet(command, data);
  if (write_klf200(iface, request.data(), KLF200_TRACE, 1)) return true;
  d->session[SLOT_LEVEL - 1] = 0;
  return false;
}

}  // namespace

uint8_t klf200_priority(const klf200_device* d) {
  // The one-shot priority counts until klf200_selection_fallback clears its flag.
  return (d->klf_flags & KF_ONESHOT_PRIORITY) ? d->priority[1] : d->priority[0];
}

void klf200_index_array(const klf200_device* d, std::vector<uint8_t>& out) {
  const int n = node_count(d->nodes_now);
  // A count byte, then always KLF_NODES bytes padded with 0. Nodes 4 and 7 give 2, 4, 7, 0 and so
  // on; without a selection the device's own node goes out with count 1.
  out.push_back(static_cast<uint8_t>(n ? n : 1));
  for (int i = 0; i < KLF_NODES; i++) out.push_back(n ? (i < n ? d->nodes_now[i] : 0) : (i == 0 ? d->node_id : 0));
}

void klf200_lock_part(const klf200_device* d, std::vector<uint8_t>& out) {
  // The one-shot entry wins over the configured one, and 0xFFFF means none is configured. Both
  // outcomes append exactly four bytes, so the request length does not change.
  int which = (d->klf_flags & KF_ONESHOT_PLI) ? 1 : d->pli[0] != 0xFFFF ? 0 : -1;
  if (which < 0) {
    out.insert(out.end(), 4, 0);
    return;
  }
  out.push_back(1);
  out.push_back(static_cast<uint8_t>(d->pli[which] >> 8));
  out.push_back(static_cast<uint8_t>(d->pli[which] & 0xFF));
  out.push_back(d->lock_time[which]);
}

void klf200_selection_fallback(klf200_device* d) {
  // Call this only after the request is built, since the builders read nodes_now and the one-shot
  // flags that are reset here.
  copy_nodes(d);
  d->klf_flags &= static_cast<uint8_t>(~(KF_ONESHOT_PRIORITY | KF_ONESHOT_PLI));
}

int klf200_level_command(klf200_device* d, const char* name, const char* value) {
  const bool stop = same_text(name, "STOP"), set_parameter = same_text(name, "SET_PARAMETER");
  command_values c;
  if (set_parameter) {
    c = parse_set_parameter(value);
  } else if (stop) {
    c.v[0] = MP_STOP;
  } else {
    const std::optional<int> level = level_of(d, name, value);
    if (!level) return 0;  // not a level command
    // Levels count up towards open while the MP counts up towards closed, so the level is mirrored
    // unless the device is inverted: level 12800 becomes MP_CLOSED - 12800.
    c.v[0] = static_cast<uint16_t>((d->dev_flags & KLF_INVERT) ? *level : MP_CLOSED - *level);
  }
  // Any level command ends a pending on-time and uses up ON_TIME. The old values are kept because
  // arm_ontime and the log line below still need them.
  const uint32_t ontime = d->ontime, earlier_armed = d->ontime_armed;
  const time_t ontime_end = d->ontime_end;
  d->ontime = 0;
  d->ontime_end = 0;
  d->ontime_armed = 0;

  serial_interface* iface = klf200_ready_interface();
  // A device without a node of its own can still address a group or a node selection.
  const bool has_target = d->node_id != KLF_NO_NODE || !single_node(d);
  int result = 0;
  bool sent = false;
  if (iface && has_target) {
    if (!stop && !set_parameter) {
      const int n = klf200_speed_parameter(d);
      if (n != 0 && d->speed != 0) c.set_fp(n, static_cast<uint16_t>(d->speed));
      if (ontime != 0 && single_node(d)) arm_ontime(d, c.v[0], ontime, ontime_end != 0 || earlier_armed != 0, earlier_armed);
    }
    sent = send_level(iface, d, c);
    klf200_selection_fallback(d);
  }
  if (d->node_id == KLF_NO_NODE) {
    // No node reports back for such a device, so the commanded MP becomes its position. Special
    // values above MP_CLOSED, such as MP_KEEP, are not positions and are left out.
    if (c.v[0] <= MP_CLOSED) d->mp = c.v[0];
  } else if (iface && has_target) {
    result = 1;
  }
  // A command that cannot go out is never answered as sent.
  if (has_target && !sent) refuse_set_value(iface ? "KLF200 command not sent" : "KLF200 gateway not ready");
  d->ontime_level = 0xFFFF;
  // Logged only if a running on-time was cut short and this command armed no new one.
  if (ontime_end != 0 && d->ontime_armed == 0) {
    serial_interface* port = iface ? iface : klf200_interface();
    write_syslog(LOG_INFO, "KLF200(%s) QOV%02d%05d new level, abort ON_TIME(%ds)", port ? port->tty : "", d->type,
                 d->serial, static_cast<int>(ontime_end - klf200_clock()));
  }
  return result;
}
