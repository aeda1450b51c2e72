// Paramset declarations of the system devices: the entry, the timers (kind
// 0), the multi-dimmer (kind 2), the host watch (kind 3) and the start-up
// signal (kind 5). Command devices and power meters are in
// system_paramsets_cmd.cpp.
#include "logic/system_paramsets.h"

#include <array>
#include <cstdio>
#include <string>

#include "logic/system_family.h"

namespace {

using namespace sys_decl;

// ---- Kind 0 ----
const param_decl timer_device_master[] = {
    {DEV, DEV, M, "CHANNELS", DP_INTEGER, 3, 1, "1", "16", "16"},
    {DEV, DEV, M, "HOLDOFF_TIME", DP_INTEGER, 3, 1, "0", "600", "0", "s"},
    {DEV, DEV, M, "SYSLOG", DP_BOOL, 3, 1, "0", "1", "0"},
};
// sync_timer declares this table once for each visible channel and passes the channel number
// along. EXEC_FUNC has one name in its list for each value from 0 to 2, so the range and the list
// must change together.
const param_decl timer_channel_master[] = {
    {EACH, EACH, M, "TIMER_PRESET", DP_STRING, 3, 1},
    {EACH, EACH, M, "REPEAT", DP_BOOL, 3, 1, "0", "1", "0"},
    {EACH, EACH, M, "CMD_EXEC", DP_STRING, 3, 1},
    {EACH, EACH, M, "EXEC_FUNC", DP_ENUM, 3, 1, "0", "2", "0", "", "", "system(),popen(),process"},
    {EACH, EACH, M, "EXEC_TIMEOUT", DP_INTEGER, 3, 1, "1", "999", "1", "Min"},
    {EACH, EACH, M, "FILTER_EVENT", DP_INTEGER, 3, 1, "1", "255", "255"},
};
// The rows are filled by position. The empty strings in TIMER_STOP are needed so that the text
// after them lands in its own field and not in that of a minimum or default.
const param_decl timer_channel_values[] = {
    {EACH, EACH, VALUES, "TIMER_SET", DP_STRING, 3, 1},
    {EACH, EACH, VALUES, "TIMER_STOP", DP_ACTION, 2, 1, "", "", "", "", "EVENT_INTERFACE.TRIGGER"},
    {EACH, EACH, VALUES, "TIMER_EVENT", DP_ACTION, 4, 1},
    {EACH, EACH, VALUES, "STATE", DP_BOOL, 7, 1, "0", "1", "1"},
    {EACH, EACH, VALUES, "TIMER_GET", DP_FLOAT, 5, 1, "0", "99999999", "0", "s"},
    {EACH, EACH, VALUES, "TIMER_NUM", DP_INTEGER, 7, 1, "0", "99", "0"},
    {EACH, EACH, VALUES, "TIMER_SEC", DP_FLOAT, 5, 1, "0", "999999999", "0", "s"},
    {EACH, EACH, VALUES, "CMD_RET", DP_STRING, 5, 1},
    {EACH, EACH, VALUES, "INHIBIT", DP_BOOL, 3, 1, "0", "1", "0"},
    {EACH, EACH, VALUES, "WORKING", DP_BOOL, 5, 3, "0", "1", "0"},
    {EACH, EACH, VALUES, "TS", DP_STRING, 5, 1},
};

// ---- Kind 2 ----
const param_decl mdim_device_master[] = {
    {DEV, DEV, M, "CHANNELS", DP_INTEGER, 3, 1, "1", "16", "3"},
    {DEV, DEV, M, "CMD_EXEC", DP_STRING, 3, 1},
    {DEV, DEV, M, "SYSLOG", DP_BOOL, 3, 1, "0", "1", "0"},
};
// These rows name channel 1 directly because only that channel has them. The multi-dimmer declares
// no MASTER table for channel 1.
const param_decl mdim_system_values[] = {
    {1, 1, VALUES, "STATE", DP_ACTION, 6, 1, "", "", "", "", "EVENT_INTERFACE.TRIGGER"},
    {1, 1, VALUES, "HOLD", DP_ACTION, 2, 1},
    {1, 1, VALUES, "SUBMIT", DP_STRING, 2, 1},
};
// The MAX_VAL default repeats the 255 that new_multi_dimmer writes into the record; change both
// together, or a new device differs from its declared default.
const param_decl mdim_dimmer_master[] = {
    {EACH, EACH, M, "EXEC_ON_CHANGE", DP_BOOL, 3, 1, "0", "1", "0"},
    {EACH, EACH, M, "MAX_VAL", DP_INTEGER, 3, 1, "1", "65535", "255"},
};
// LEVEL is declared as a fraction from 0 to 1, independent of the channel's MAX_VAL, which may go
// up to 65535.
const param_decl mdim_dimmer_values[] = {
    {EACH, EACH, VALUES, "LEVEL", DP_FLOAT, 7, 1, "0", "1", "0", "100%", "DIMMER.LEVEL"},
    {EACH, EACH, VALUES, "OLD_LEVEL", DP_ACTION, 6, 1, "", "", "", "", "DIMMER.OLD_LEVEL"},
    {EACH, EACH, VALUES, "SET_STATE", DP_STRING, 2, 2},
};

// ---- Kind 3 ----
const param_decl ping_device_master[] = {
    {DEV, DEV, M, "SYSLOG", DP_BOOL, 3, 1, "0", "1", "0"},
};
// The defaults for ACTIVE and for both intervals match what new_host_watch stores, 60 seconds
// each, and have to stay in step with it.
const param_decl ping_channel_master[] = {
    {EACH, EACH, M, "ACTIVE", DP_BOOL, 3, 1, "0", "1", "1"},
    {EACH, EACH, M, "IP_DNS_ADR", DP_STRING, 3, 1},
    {EACH, EACH, M, "PORT", DP_INTEGER, 3, 1, "0", "65535", "0"},
    {EACH, EACH, M, "INTERVAL_ALIVE", DP_INTEGER, 3, 1, "15", "3600", "60", "s"},
    {EACH, EACH, M, "INTERVAL_FAIL", DP_INTEGER, 3, 1, "15", "3600", "60", "s"},
    {EACH, EACH, M, "MAX_RETRY", DP_INTEGER, 3, 1, "0", "5", "0"},
    {EACH, EACH, M, "THRESHOLD", DP_INTEGER, 3, 1, "1", "255", "1"},
    {EACH, EACH, M, "CMD_EXEC_TRUE", DP_STRING, 3, 1},
    {EACH, EACH, M, "CMD_EXEC_FALSE", DP_STRING, 3, 1},
};
// Declared only while the channel is ACTIVE; sync_host_watch removes the set again from an
// inactive one.
const param_decl ping_channel_values[] = {
    {EACH, EACH, VALUES, "INFO", DP_STRING, 5, 1},
    {EACH, EACH, VALUES, "IP", DP_STRING, 5, 1},
    {EACH, EACH, VALUES, "UNREACH_CTR", DP_INTEGER, 5, 1, "0", "255", "0"},
    {EACH, EACH, VALUES, "STATE", DP_BOOL, 5, 1, "0", "1", "0"},
    {EACH, EACH, VALUES, "INHIBIT", DP_BOOL, 3, 2, "0", "1", "0"},
};

// ---- Kind 5 ----
const param_decl boot_master[] = {
    {1, 1, M, "OFFSET", DP_INTEGER, 3, 1, "0", "3600", "0", "s"},
};
const param_decl boot_values[] = {
    {1, 1, VALUES, "REBOOT", DP_BOOL, 5, 1, "0", "1", "0"},
};

// Device-level settings are declared for a device-level request or for all channels, but not when
// a single channel is asked for.
void sync_timer(sys_timer_rec* t, uint16_t channel, int what) {
  if (ps_master(what) && (channel == SYS_DEVICE_LEVEL || channel == SYS_ALL_CHANNELS))
    param_decl_put_all(t, SYS_DEVICE_LEVEL, timer_device_master);
  const int visible = sys_last_index(t->flags) + 1;
  for (int n = 1; n <= visible; n++) {
    if (!ps_wants(channel, n)) continue;
    if (ps_master(what)) param_decl_put_all(t, static_cast<uint16_t>(n), timer_channel_master);
    if (ps_values(what)) param_decl_put_all(t, static_cast<uint16_t>(n), timer_channel_values);
  }
  // Runs whatever set was requested, so that lowering CHANNELS also removes what was declared
  // earlier. With 3 visible channels it covers 4 to 16; with 16 the range starts at 17 and is
  // empty.
  ps_delete_hidden(t, channel, visible + 1, SYS_CH);
}

void sync_multi_dimmer(sys_mdim_rec* m, uint16_t channel, int what) {
  if (ps_master(what) && (channel == SYS_DEVICE_LEVEL || channel == SYS_ALL_CHANNELS))
    param_decl_put_all(m, SYS_DEVICE_LEVEL, mdim_device_master);
  if (ps_values(what) && ps_wants(channel, 1)) param_decl_put_all(m, 1, mdim_system_values);
  // The dimmers start at channel 2, hence index plus 2: a last index of 2 declares channels 2 to
  // 4, and the clean-up below covers 5 to 17.
  const int last = sys_last_index(m->flags) + 2;
  for (int n = 2; n <= last; n++) {
    if (!ps_wants(channel, n)) continue;
    if (ps_master(what)) param_decl_put_all(m, static_cast<uint16_t>(n), mdim_dimmer_master);
    if (ps_values(what)) param_decl_put_all(m, static_cast<uint16_t>(n), mdim_dimmer_values);
  }
  ps_delete_hidden(m, channel, last + 1, SYS_CH + 1);
}

void sync_host_watch(sys_ping_rec* p, uint16_t channel, int what) {
  if (ps_master(what) && (channel == SYS_DEVICE_LEVEL || channel == SYS_ALL_CHANNELS))
    param_decl_put_all(p, SYS_DEVICE_LEVEL, ping_device_master);
  const int n_max = p->channels > SYS_CH ? SYS_CH : p->channels;
  // MASTER is declared for inactive channels too, because ACTIVE itself is in it and the channel
  // could not be switched on again otherwise.
  if (ps_master(what))
    for (int n = 1; n <= n_max; n++)
      if (ps_wants(channel, n)) param_decl_put_all(p, static_cast<uint16_t>(n), ping_channel_master);
  if (!ps_values(what)) return;
  // Has to come before the loop below, which decides by the ACTIVE bit whether a channel gets its
  // VALUES or loses them.
  ping_keep_one_active(p);
  for (int n = 1; n <= n_max; n++) {
    if (!ps_wants(channel, n)) continue;
    // Switching a channel off takes away its VALUES only; its MASTER set from the loop above
    // stays.
    if (p->chan_flags[n - 1] & SYS_PING_ACTIVE)
      param_decl_put_all(p, static_cast<uint16_t>(n), ping_channel_values);
    else
      del_device_paramset(p, static_cast<uint16_t>(n), PS_VALUES, nullptr);
  }
}

// This kind has no device-level table, so a request that does not include channel 1 declares
// nothing.
void sync_boot(device* dev, uint16_t channel, int what) {
  if (!ps_wants(channel, 1)) return;
  if (ps_master(what)) param_decl_put_all(dev, 1, boot_master);
  if (ps_values(what)) param_decl_put_all(dev, 1, boot_values);
}

// Static name tables: the parameter records keep their names by reference.
template <size_t N>
std::array<std::string, N> numbered(const char* format) {
  std::array<std::string, N> out;
  char text[24];
  for (size_t i = 0; i < N; i++) {
    // Numbering starts at 1 while the array starts at 0, so "CH_PARAM1" is in entry 0. The format
    // must take exactly one int, and a name longer than 23 characters would be cut.
    std::snprintf(text, sizeof text, format, static_cast<int>(i + 1));
    out[i] = text;
  }
  return out;
}

}  // namespace

// A from above to is allowed and does nothing, which is the normal case when each channel is
// visible. ps_wants keeps a request for one channel from touching the others.
void ps_delete_hidden(device* dev, uint16_t request, int from, int to) {
  for (int n = from; n <= to; n++)
    if (ps_wants(request, n)) del_device_paramset(dev, static_cast<uint16_t>(n), 0, nullptr);
}

const char* system_value_name(char list, int n) {
  // The tables are built at the first call and then live until the program ends, so the returned
  // pointers stay valid for the records that keep them. A name from a local string would dangle as
  // soon as the function returned.
  static const auto s_names = numbered<SYS_MAX_VALUES>("PARAMETER_S_%d");
  static const auto l_names = numbered<SYS_MAX_VALUES>("PARAMETER_L_%d");
  // The check must come before the index is formed: n is one-based, and 0 would wrap to a huge
  // size_t.
  if (n < 1 || n > SYS_MAX_VALUES) return nullptr;
  if (list == 'S') return s_names[static_cast<size_t>(n - 1)].c_str();
  if (list == 'L') return l_names[static_cast<size_t>(n - 1)].c_str();
  return nullptr;
}

const char* system_ch_param_name(int n) {
  static const auto names = numbered<SYS_PARAMS>("CH_PARAM%d");
  // Numbers outside 1 to SYS_PARAMS give null, so a caller that does not control n has to test the
  // result.
  return n >= 1 && n <= SYS_PARAMS ? names[static_cast<size_t>(n - 1)].c_str() : nullptr;
}

const char* system_dev_param_name(int n) {
  static const auto names = numbered<SYS_PARAMS>("PARAM%d");
  return n >= 1 && n <= SYS_PARAMS ? names[static_cast<size_t>(n - 1)].c_str() : nullptr;
}

void _sync_system_paramsets(device* dev, uint16_t channel, int what) {
  // Unknown selections end here, before a sync function could delete hidden channels, which it
  // does without looking at the selection.
  if (what < 0 || what > 2) return;
  switch (system_kind_of(dev)) {
    case SYS_KIND_TIMER:
      if (sys_timer_rec* t = as_timer_rec(dev)) sync_timer(t, channel, what);
      break;
    case SYS_KIND_CMD:
      if (sys_cmd_rec* c = as_cmd_rec(dev)) sync_command_paramsets(c, channel, what);
      break;
    case SYS_KIND_MDIM:
      if (sys_mdim_rec* m = as_mdim_rec(dev)) sync_multi_dimmer(m, channel, what);
      break;
    case SYS_KIND_PING:
      if (sys_ping_rec* p = as_ping_rec(dev)) sync_host_watch(p, channel, what);
      break;
    case SYS_KIND_POWER:
      // Power meters use the same record type as command devices but have their own declarations,
      // so the two kinds need separate cases.
      if (sys_cmd_rec* c = as_cmd_rec(dev)) sync_power_paramsets(c, channel, what);
      break;
    case SYS_KIND_BOOT:
      if (sys_boot_rec* b = as_boot_rec(dev)) sync_boot(b, channel, what);
      break;
    default:
      break;
  }
}
