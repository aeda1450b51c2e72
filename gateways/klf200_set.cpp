// setValue and putParamset of the KLF 200 devices: the settings they store,
// and the scene keys of the remote. Level commands and the other node
// requests are in klf200_set_level.cpp and klf200_set_requests.cpp.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/strutil.h"
#include "gateways/klf200_device.h"
#include "gateways/klf200_lists.h"
#include "gateways/klf200_link.h"
#include "registry/param_values.h"
#include "registry/device_upkeep.h"
#include "registry/events.h"

namespace {

// A text that does not begin with a number counts as 0, so it is not refused. The value must not
// be null, which _klf200_set_parameter checks for all setters.
long number(const char* value) { return std::strtol(value, nullptr, 10); }
// A value out of range takes the nearest limit instead of being rejected.
long clamped(const char* value, long lo, long hi) { return std::clamp(number(value), lo, hi); }

// A name too long for the field is cut, and fix_param works on the stored copy, leaving the
// caller's text unchanged.
void set_interface_name(klf200_device* d, const char* value) {
  std::snprintf(d->iface_name, sizeof d->iface_name, "%s", value);
  fix_param(d->iface_name);
}

// The written value does not matter: any write to STICKY_UNREACH clears the flag.
void clear_sticky(klf200_device* d) { d->dev_flags &= ~KLF_STICKY_UNREACH; }

// ---- The remote ----

void scene_request(klf200_device* d, int channel, bool stop) {
  // Checked before anything is stored, so a refused key press leaves the channel's session and
  // status as they were.
  serial_interface* iface = klf200_ready_interface();
  if (!iface) {
    refuse_set_value("KLF200 gateway not ready");
    return;
  }
  const int i = channel - 1;
  const uint16_t session = next_klf200_session();
  d->session[i] = session;
  d->status[i] = 0;
  // The session number goes out high byte first.
  std::vector<uint8_t> data = {static_cast<uint8_t>(session >> 8), static_cast<uint8_t>(session), 8, d->priority[i],
                               d->scene[i]};
  // Only the activation carries a speed; the stop request ends with the scene number. Channel 3
  // has its speed in bits 4 and 5.
  if (!stop) data.push_back(static_cast<uint8_t>((d->speed >> (2 * i)) & 3));
  const std::vector<uint8_t> request = klf200_packet(stop ? GW_STOP_SCENE_REQ : GW_ACTIVATE_SCENE_REQ, data);
  // A request put in the send ring counts as sent too, as write_klf200 then returns its length.
  // Only when it was neither sent nor queued is the session taken back.
  if (!write_klf200(iface, request.data(), KLF200_TRACE, 1)) {
    d->session[i] = 0;
    refuse_set_value("KLF200 command not sent");
  }
}

int set_remote(klf200_device* d, int16_t channel, const char* name, const char* value) {
  if (channel == -1) {
    if (same_text(name, "DEVICE")) {
      set_interface_name(d, value);
    } else if (same_text(name, "CHANNELS")) {
      // The count is stored less one: CHANNELS 16 becomes 15 and 1 becomes 0.
      const uint32_t bits = static_cast<uint32_t>(clamped(value, 1, 16) - 1);
      // Writing the same count again must not rebuild the parameters.
      if (bits != (d->dev_flags & KLF_CHANNEL_BITS)) {
        d->dev_flags = (d->dev_flags & ~KLF_CHANNEL_BITS) | bits;
        // The new count has to be in dev_flags before this call, which works from the device's
        // channel count, declares every channel and both sets, and removes the channels no longer
        // there.
        _klf200_sync_paramsets(d, 99, 0);
        reset_device_fw(d);
      }
    }
    return 0;
  }
  if (channel == 0) {
    if (same_text(name, "STICKY_UNREACH")) clear_sticky(d);
    return 0;
  }
  // The 32 bits of speed, at two per channel, are used up by 16 channels.
  if (channel > 16) return 0;
  const int i = channel - 1;
  if (same_text(name, "SCENE")) {
    d->scene[i] = static_cast<uint8_t>(number(value));
  } else if (same_text(name, "SPEED")) {
    // Replaces this channel's two bits only: for channel 3 and value 2, i is 2, bits 4 and 5 are
    // cleared and 0x20 is put in.
    d->speed = (d->speed & ~(3u << (2 * i))) | (static_cast<uint32_t>(number(value) & 3) << (2 * i));
  } else if (same_text(name, "PRIORITY")) {
    d->priority[i] = static_cast<uint8_t>(clamped(value, 0, 7));
  } else if (same_text(name, "PRESS_SHORT") || same_text(name, "PRESS_LONG")) {
    // A short press starts the channel's scene, a long press stops it.
    scene_request(d, channel, same_text(name, "PRESS_LONG"));
  }
  return 0;
}

// ---- Node devices ----

// NODE selects the n-th node of the list. Ignored while the list is empty and
// for the value it reads as now: a controller that writes its saved MASTER
// set back after a restart must not lose the node.
int select_node(klf200_device* d, const char* value) {
  const long n = number(value);
  if (TTY_NODE_LIST.empty() || n == get_sn_list_idx(TTY_NODE_LIST, d->node_id)) return 0;
  // A negative number deselects the node. The upper bound keeps the cast to int from changing a
  // huge number into another valid index.
  const uint8_t id = n < 0 ? KLF_NO_NODE : get_sn_list_id(TTY_NODE_LIST, static_cast<int>(std::min(n, 1000L)));
  if (id == d->node_id) return 0;
  const time_t now = klf200_clock();
  // What was known belongs to the former node: its status time and pending on-time are dropped,
  // and the contact and check times start from now. 0xFFFF stands for no on-time level, as in
  // ontime_level_of.
  d->node_id = id;
  d->status_time = 0;
  d->contact_time = now;
  d->check_time = now;
  d->ontime = 0;
  d->ontime_level = 0xFFFF;
  // The unreachable state was that of the former node, so it is cleared and the change reported.
  if (d->dev_flags & KLF_UNREACH) {
    d->dev_flags &= ~KLF_UNREACH;
    make_wd(d, 0);
    execute_event_put("UNREACH");
    send_rpc_events(0);
  }
  // 1 only when the node really changed; the other settings of set_node_device return 0.
  return 1;
}

int set_node_device(klf200_device* d, const char* name, const char* value) {
  if (same_text(name, "DEVICE")) {
    set_interface_name(d, value);
  } else if (same_text(name, "NODE")) {
    return select_node(d, value);
  } else if (same_text(name, "POLL_MP_MIN")) {
    const long minutes = std::max(0L, number(value));
    // 1092 minutes are 65520 seconds, the last full minute that fits in 16 bits; 1093 would wrap
    // around.
    const uint16_t seconds = static_cast<uint16_t>(std::min(minutes, 1092L) * 60);
    if (seconds != d->poll_mp) {
      d->poll_mp = seconds;
      // Dated one whole interval back, so that the first poll is due at once instead of after the
      // interval. An unchanged interval leaves the running one alone.
      d->mp_poll_time = minutes > 0 ? klf200_clock() - d->poll_mp : 0;
    }
  } else if (same_text(name, "CYCLIC_INFO_MSG")) {
    d->dev_flags = number(value) ? d->dev_flags | KLF_CYCLIC_INFO_MSG : d->dev_flags & ~KLF_CYCLIC_INFO_MSG;
  } else if (same_text(name, "WORKING_LEVEL_UPDATE")) {
    // The flag has the opposite sense of the parameter: 1 clears it, 0 sets it.
    d->dev_flags = number(value) ? d->dev_flags & ~KLF_NO_LEVEL_UPDATE : d->dev_flags | KLF_NO_LEVEL_UPDATE;
  } else if (same_text(name, "SET_NODES")) {
    set_nodes(d, -1, value);
  } else if (same_text(name, "SPEED")) {
    const long v = number(value);
    // The choices 2 and 3 become raw speeds, 0 and 1 are stored as they are, and 4 (USER) keeps
    // the present speed, for instance a raw one written on channel 1.
    if (v == 2)
      d->speed = 25600;
    else if (v == 3)
      d->speed = 51200;
    else if (v != 4)
      d->speed = static_cast<uint32_t>(v);
  } else if (same_text(name, "PRIORITY")) {
    d->priority[0] = static_cast<uint8_t>(clamped(value, 0, 7));
    // Entry 0 is the configured priority and entry 1 the one-shot; a new configured value cancels
    // a waiting one-shot. PLI below works the same way.
    d->klf_flags &= ~KF_ONESHOT_PRIORITY;
  } else if (same_text(name, "PLI")) {
    parse_pli(value, d->pli[0], d->lock_time[0]);
    d->klf_flags &= ~KF_ONESHOT_PLI;
  }
  return 0;
}

// ON_TIME_LEVEL as an MP value: a negative value is the MP itself, 0 to 1 a
// level; anything outside 0 .. 51200 means none.
uint16_t ontime_level_of(const klf200_device* d, const char* value) {
  // MP runs against the level: 0.25 gives 12800 and, unless the device is inverted, 51200 - 12800
  // = 38400. A value of -38400 gives the same MP directly, without regard to the inversion.
  const double v = std::strtod(value, nullptr);
  double mp = -v;
  if (v >= 0) {
    mp = v * 51200;
    if (!(d->dev_flags & KLF_INVERT)) mp = 51200 - mp;
  }
  // Written as a negation so that a NaN, for which every comparison is false, also ends as none.
  if (!(mp >= 0 && mp <= 51200)) return 0xFFFF;
  return static_cast<uint16_t>(std::lround(mp));
}

int set_node_channel(klf200_device* d, const char* name, const char* value) {
  if (same_text(name, "INVERT")) {
    d->dev_flags = number(value) ? d->dev_flags | KLF_INVERT : d->dev_flags & ~KLF_INVERT;
  } else if (same_text(name, "SPEED_PARAMETER")) {
    // The clamp to 15 keeps the value within four bits from bit 8 on: 4 becomes 0x400.
    d->dev_flags = (d->dev_flags & ~KLF_SPEED_PARAMETER) | (static_cast<uint32_t>(clamped(value, 0, 15)) << 8);
  } else if (same_text(name, "MY_STATUS_SET")) {
    d->my_status_set = static_cast<int16_t>(clamped(value, 0, 255));
  } else if (same_text(name, "ON_TIME")) {
    d->ontime = static_cast<uint32_t>(clamped(value, 0, 86400));
  } else if (same_text(name, "ON_TIME_LEVEL")) {
    d->ontime_level = ontime_level_of(d, value);
  } else if (same_text(name, "SET_NODES")) {
    // Changes only the selection for the next command; the configured one stays.
    set_nodes(d, 1, value);
  } else if (same_text(name, "GET_STATE")) {
    // Sends nothing itself: it marks the check as due now and leaves flags for it. A value other
    // than 0 also forces the level and the FP values.
    d->check_time = klf200_clock();
    d->klf_flags |= KF_MY_STATUS;
    if (number(value)) d->klf_flags |= KF_FORCE_LEVEL | KF_FORCE_FP;
  } else if (same_text(name, "SPEED")) {
    d->speed = static_cast<uint32_t>(number(value)) & 0xFFFF;
  } else if (same_text(name, "PRIORITY")) {
    const long v = number(value);
    // A negative value cancels the one-shot: "-1" stores 0, but the flag below is cleared.
    d->priority[1] = static_cast<uint8_t>(std::clamp(v, 0L, 7L));
    d->klf_flags = v >= 0 ? d->klf_flags | KF_ONESHOT_PRIORITY : d->klf_flags & ~KF_ONESHOT_PRIORITY;
  } else if (same_text(name, "PLI")) {
    parse_pli(value, d->pli[1], d->lock_time[1]);
    // An empty text cancels the one-shot, although parse_pli has then already put its defaults in
    // entry 1.
    d->klf_flags = *value ? d->klf_flags | KF_ONESHOT_PLI : d->klf_flags & ~KF_ONESHOT_PLI;
  } else if (!klf200_node_request(d, name, value)) {
    // Reached only for names that neither the settings above nor klf200_node_request took.
    return klf200_level_command(d, name, value);
  }
  return 0;
}

}  // namespace

// The entry for all kinds: the kind selects the setter, then the channel the group of names it
// knows. The null check here covers every helper, as they use name and value unchecked. Unknown
// names, channels and kinds return 0.
int _klf200_set_parameter(device* dev, int16_t channel, const char* name, const char* value) {
  klf200_device* d = as_klf200(dev);
  if (!d || !name || !value) return 0;
  const int kind = klf200_kind_of(d);
  if (kind == KLF_REMOTE) return set_remote(d, channel, name, value);
  if (kind > KLF_DIMMER) return 0;
  if (channel == -1) return set_node_device(d, name, value);
  if (channel == 0) {
    if (same_text(name, "STICKY_UNREACH")) clear_sticky(d);
    return 0;
  }
  if (channel == 1) return set_node_channel(d, name, value);
  return 0;
}
