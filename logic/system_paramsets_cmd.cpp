// Paramset declarations of the command devices (kind 1) and the power
// meters (kind 4).
#include <cstdio>

#include "logic/system_paramsets.h"

namespace {

using namespace sys_decl;

// Turns the record of a command device or power meter into parameter declarations. Constant tables
// hold what does not depend on the record; entries whose flags, control or bounds follow from it
// are built in the functions. Both sync functions filter by the requested channel and set, then
// put tables and built entries on the device. For command devices the shared count of value names
// is raised before any channel's VALUES are declared, because that count decides which surplus
// names are deleted, and hidden channels are cleared last.
const param_decl maintenance_values[] = {
    {0, 0, VALUES, "LOWBAT", DP_BOOL, 5, 9, "0", "1", "0"},
    {0, 0, VALUES, "UNREACH", DP_BOOL, 5, 9, "0", "1", "0"},
    {0, 0, VALUES, "STICKY_UNREACH", DP_BOOL, 7, 25, "0", "1", "0"},
};
// Declared for channel type 4 alone. These are device MASTER switches; the VALUES named LEVEL,
// RGBW and WHITE are separate entries built in declare_typed_values.
const param_decl mode_master[] = {
    {DEV, DEV, M, "LEVEL", DP_BOOL, 3, 1, "0", "1", "0"},
    {DEV, DEV, M, "RGBW", DP_BOOL, 3, 1, "0", "1", "0"},
    {DEV, DEV, M, "WHITE", DP_BOOL, 3, 1, "0", "1", "0"},
};
// The upper bound equals SYS_CH, the size of the per-channel arrays, and is also the most that the
// four index bits of flags can express (15 + 1).
const param_decl channels_master[] = {
    {DEV, DEV, M, "CHANNELS", DP_INTEGER, 3, 1, "1", "16", "16"},
};
// Used by both kinds. UNREACH is an INTEGER from -1 to 127 here but a BOOL in the VALUES of
// channel 0, so the set must be known before the type is.
const param_decl unreach_master[] = {
    {DEV, DEV, M, "UNREACH", DP_INTEGER, 3, 1, "-1", "127", "0"},
    {DEV, DEV, M, "STICKY_UNREACH", DP_BOOL, 3, 1, "0", "1", "0"},
};
const param_decl invert_master = {DEV, DEV, M, "INVERT", DP_BOOL, 3, 1, "0", "1", "0"};
const param_decl syslog_master = {DEV, DEV, M, "SYSLOG", DP_BOOL, 3, 1, "0", "1", "0"};
// The name stays blank in the table; declare_named fills it in for each PARAMn and CH_PARAMn.
const param_decl text_master = {EACH, EACH, M, "", DP_STRING, 3, 1};

// Kept apart from the tail so that the CH_PARAMn texts are declared in between. The record holds
// exec_timeout as 16-bit seconds: 999 minutes are 59940 and fit, while anything above 1092 minutes
// would not.
const param_decl command_master_head[] = {
    {EACH, EACH, M, "CMD_SHORT", DP_STRING, 3, 1},
    {EACH, EACH, M, "CMD_LONG", DP_STRING, 3, 1},
    {EACH, EACH, M, "EXEC_TIMEOUT", DP_INTEGER, 3, 1, "1", "999", "60", "Min"},
};
// The bound 99 of PARAMETER matches SYS_MAX_VALUES and the range of system_value_name; raising one
// means raising the others, and value_count is an int8_t that ends at 127.
const param_decl command_master_tail[] = {
    {EACH, EACH, M, "TIMER_PRESET", DP_STRING, 3, 1},
    {EACH, EACH, M, "CMD_TIMER", DP_STRING, 3, 1},
    {EACH, EACH, M, "PARAMETER", DP_INTEGER, 3, 1, "0", "99", "0"},
};
// The upper bound is the largest value of the uint16_t max_val in the record.
const param_decl max_val_master = {EACH, EACH, M, "MAX_VAL", DP_INTEGER, 3, 1, "1", "65535", "100"};
// Both times are held in uint8_t fields of the record, hence the limit of 255 seconds.
const param_decl running_time_master[] = {
    {EACH, EACH, M, "REFERENCE_RUNNING_TIME_TOP_BOTTOM", DP_INTEGER, 3, 1, "0", "255", "0", "s"},
    {EACH, EACH, M, "REFERENCE_RUNNING_TIME_BOTTOM_TOP", DP_INTEGER, 3, 1, "0", "255", "0", "s"},
};
const param_decl bidi_master = {EACH, EACH, M, "BIDI", DP_BOOL, 3, 1, "0", "1", "0"};

const param_decl command_values_common[] = {
    {EACH, EACH, VALUES, "CMD_RUNS", DP_ACTION, 2, 2},
    {EACH, EACH, VALUES, "CMD_RUNL", DP_ACTION, 2, 2},
    {EACH, EACH, VALUES, "CMD_KILL", DP_STRING, 2, 1},
    {EACH, EACH, VALUES, "CMD_EXEC", DP_STRING, 2, 1},
    {EACH, EACH, VALUES, "LOGIT", DP_STRING, 2, 2},
    {EACH, EACH, VALUES, "POSTIT", DP_STRING, 2, 2},
    {EACH, EACH, VALUES, "SYSLOG", DP_STRING, 2, 2},
    {EACH, EACH, VALUES, "WRITE_FILE", DP_STRING, 2, 2},
    {EACH, EACH, VALUES, "CMD_SETS", DP_STRING, 7, 1},
    {EACH, EACH, VALUES, "CMD_SETL", DP_STRING, 7, 1},
};
// A table of its own because declare_channel_values adds PARAM_FGET to these two records after
// putting them.
const param_decl command_values_query[] = {
    {EACH, EACH, VALUES, "CMD_RETS", DP_STRING, 5, 1},
    {EACH, EACH, VALUES, "CMD_RETL", DP_STRING, 5, 1},
};
const param_decl command_values_rest[] = {
    {EACH, EACH, VALUES, "CMD_QUERY_RET", DP_ACTION, 2, 2},
    {EACH, EACH, VALUES, "WORKING", DP_BOOL, 5, 1, "0", "1", "0"},
    {EACH, EACH, VALUES, "CONTROL", DP_INTEGER, 1, 2, "0", "1", "0"},
    {EACH, EACH, VALUES, "SET_STATE", DP_STRING, 7, 2},
    {EACH, EACH, VALUES, "SET_STATES", DP_STRING, 2, 2},
    {EACH, EACH, VALUES, "RAND", DP_STRING, 3, 2},
    {EACH, EACH, VALUES, "INHIBIT", DP_BOOL, 3, 1, "0", "1", "0"},
};
const param_decl toggle_values = {EACH, EACH, VALUES, "TOGGLE", DP_ACTION, 2, 1, "0", "1", "0"};
const param_decl value_item = {EACH, EACH, VALUES, "", DP_STRING, 2, 1};

// ---- Kind 4 ----
const param_decl power_ch1_master[] = {
    {1, 1, M, "CMD_SHORT", DP_STRING, 3, 1},
    {1, 1, M, "CMD_LONG", DP_STRING, 3, 1},
    {1, 1, M, "EXEC_TIMEOUT", DP_INTEGER, 3, 1, "1", "999", "60", "Min"},
    {1, 1, M, "TIMER_PRESET", DP_STRING, 3, 1},
    {1, 1, M, "CMD_TIMER", DP_STRING, 3, 1},
    {1, 1, M, "BIDI", DP_BOOL, 3, 1, "0", "1", "0"},
};
// The order of the enum texts is tied to the flag bits: index 0 is mA or Wh, index 1 is A or kWh,
// as SYS_SET_CURRENT and SYS_SET_ENERGY define them.
const param_decl power_ch2_master[] = {
    {2, 2, M, "SET_CURRENT", DP_ENUM, 3, 1, "0", "1", "0", "", "", "mA,A"},
    {2, 2, M, "SET_ENERGY", DP_ENUM, 3, 1, "0", "1", "0", "", "", "Wh,kWh"},
    {2, 2, M, "MAX_ENERGY_COUNTER", DP_INTEGER, 3, 1, "1", "1999999999", "999999999", "Wh"},
};
// The record keeps these in white[0] and slats[0], both uint16_t, so 9999 fits.
const param_decl power_ch3_master[] = {
    {3, 3, M, "LEVEL_ON", DP_INTEGER, 3, 1, "0", "9999", "0", "W"},
    {3, 3, M, "LEVEL_OFF", DP_INTEGER, 3, 1, "0", "9999", "0", "W"},
};
// SET_STATE is a BOOL here but a STRING on command devices. CMD_RETS and CMD_RETL are put without
// adding PARAM_FGET, in line with _fget_system_parameter, which turns power meters away.
const param_decl power_ch1_values[] = {
    {1, 1, VALUES, "STATE", DP_BOOL, 7, 1, "0", "1", "0", "", "SWITCH.STATE"},
    {1, 1, VALUES, "INHIBIT", DP_BOOL, 7, 1, "0", "1", "0"},
    {1, 1, VALUES, "TOGGLE", DP_ACTION, 2, 1, "0", "1", "0"},
    {1, 1, VALUES, "WORKING", DP_BOOL, 5, 1, "0", "1", "0"},
    {1, 1, VALUES, "CMD_RETS", DP_STRING, 5, 1},
    {1, 1, VALUES, "CMD_RETL", DP_STRING, 5, 1},
    {1, 1, VALUES, "CMD_KILL", DP_STRING, 2, 1},
    {1, 1, VALUES, "CMD_EXEC", DP_STRING, 2, 1},
    {1, 1, VALUES, "SET_STATE", DP_BOOL, 2, 2, "0", "1", "0"},
    {1, 1, VALUES, "SET_STATES", DP_STRING, 2, 2},
};
// Channel 2 is split into head and tail so that ENERGY_COUNTER, whose bounds come from the record,
// can be declared between them.
const param_decl power_ch2_values_head[] = {
    {2, 2, VALUES, "BOOT", DP_BOOL, 5, 2, "0", "1", "0", "", "POWERMETER.BOOT"},
};
const param_decl power_ch2_values_tail[] = {
    {2, 2, VALUES, "POWER", DP_FLOAT, 5, 1, "-999999999", "999999999", "0", "W", "POWERMETER.POWER"},
    {2, 2, VALUES, "CURRENT", DP_FLOAT, 5, 1, "-999999999", "999999999", "0", "mA", "POWERMETER.CURRENT"},
    {2, 2, VALUES, "VOLTAGE", DP_FLOAT, 5, 1, "-999999", "999999", "0", "V", "POWERMETER.VOLTAGE"},
    {2, 2, VALUES, "FREQUENCY", DP_FLOAT, 5, 1, "0", "1000", "0", "Hz", "POWERMETER.FREQUENCY"},
};
const param_decl power_ch3_values[] = {
    {3, 3, VALUES, "STATE", DP_BOOL, 5, 1, "0", "1", "0"},
};

// ps_wants compares channel numbers only, so the device's own MASTER set has this separate test; a
// request for all channels includes it.
bool device_level(uint16_t channel) { return channel == SYS_DEVICE_LEVEL || channel == SYS_ALL_CHANNELS; }

// A text parameter under one of the static names.
void declare_named(device* dev, uint16_t ch, const param_decl& shape, const char* name) {
  // Works on a copy, since the shape is a shared constant. Callers keep n within the range of the
  // name function, because outside it there is no name to declare.
  param_decl d = shape;
  d.name = name;
  param_decl_put(dev, ch, d);
}

// mode of channel type 4, with 0 counting as all three shown.
uint8_t rgbw_mode(const sys_cmd_rec* c) {
  // The mask drops SYS_MODE_REDECLARE, which says nothing about what is shown: 0x82 gives 2 (RGBW
  // alone), while 0x80 gives 0 and therefore 7.
  const uint8_t m = static_cast<uint8_t>(c->mode & 0x7F);
  return m == 0 ? 7 : m;
}

void declare_device_master(sys_cmd_rec* c) {
  const uint8_t t = c->channel_type;
  if (t == SYS_CT_RGBW) param_decl_put_all(c, SYS_DEVICE_LEVEL, mode_master);
  param_decl_put_all(c, SYS_DEVICE_LEVEL, channels_master);
  param_decl_put_all(c, SYS_DEVICE_LEVEL, unreach_master);
  if (sys_is_blind(t)) param_decl_put(c, SYS_DEVICE_LEVEL, invert_master);
  for (int k = 1; k <= SYS_PARAMS; k++)
    declare_named(c, SYS_DEVICE_LEVEL, text_master, system_dev_param_name(k));
  param_decl_put(c, SYS_DEVICE_LEVEL, syslog_master);
}

void declare_channel_master(sys_cmd_rec* c, uint16_t n) {
  const uint8_t t = c->channel_type;
  param_decl_put_all(c, n, command_master_head);
  for (int k = 1; k <= 5; k++) declare_named(c, n, text_master, system_ch_param_name(k));
  param_decl_put_all(c, n, command_master_tail);
  // Types 0 and 1 have no MAX_VAL.
  if (t > SYS_CT_SWITCH) param_decl_put(c, n, max_val_master);
  if (sys_is_blind(t)) param_decl_put_all(c, n, running_time_master);
  param_decl_put(c, n, bidi_master);
}

// The VALUES that depend on the channel type (and, for type 4, on mode).
void declare_typed_values(sys_cmd_rec* c, uint16_t n) {
  const uint8_t t = c->channel_type;
  const uint8_t m = rgbw_mode(c);
  const char* level_control = "";
  uint8_t level_flags = 1;
  // LEVEL is declared for every type; the type just chooses its flags and control. Type 4 with
  // mode 0x02 lacks the LEVEL bit and gets flags 2 without a control, while mode 0 counts as 7 and
  // gets flags 1 with DIMMER.LEVEL.
  switch (t) {
    case SYS_CT_BLIND: level_control = "BLIND.LEVEL"; break;
    case SYS_CT_DIMMER: level_control = "DIMMER.LEVEL"; break;
    case SYS_CT_RGBW:
      if (m & SYS_MODE_LEVEL) level_control = "DIMMER.LEVEL";
      else level_flags = 2;
      break;
    case SYS_CT_WINMATIC: level_control = "WINDOW.LEVEL"; break;
    case SYS_CT_JALOUSIE: level_control = "JALOUSIE.LEVEL"; break;
    default: level_flags = 2; break;
  }
  param_decl_put(c, n, {EACH, EACH, VALUES, "LEVEL", DP_FLOAT, 7, level_flags, "0", "1", "0", "100%", level_control});
  param_decl_put(c, n, {EACH, EACH, VALUES, "OLD_LEVEL", DP_ACTION, 6, 2});
  // Both entries exist on type 4 whatever the mode, which merely switches their flags: mode 0x05
  // gives RGBW flags 2 and WHITE flags 1.
  if (t == SYS_CT_RGBW) {
    param_decl_put(c, n,
                   {EACH, EACH, VALUES, "RGBW", DP_STRING, 3, static_cast<uint8_t>((m & SYS_MODE_RGBW) ? 1 : 2), "",
                    "", "rgb(255,255,255,255)", "", "RGBW_COLOR.RGBW"});
    param_decl_put(c, n,
                   {EACH, EACH, VALUES, "WHITE", DP_FLOAT, 3, static_cast<uint8_t>((m & SYS_MODE_WHITE) ? 1 : 2),
                    "2000", "6500", "2000", "K", "COLORTEMP.WHITE"});
  }
  if (t == SYS_CT_JALOUSIE) {
    param_decl_put(c, n,
                   {EACH, EACH, VALUES, "LEVEL_SLATS", DP_FLOAT, 7, 1, "0", "1", "0", "100%", "JALOUSIE.LEVEL_SLATS"});
    param_decl_put(c, n,
                   {EACH, EACH, VALUES, "LEVEL_COMBINED", DP_STRING, 2, 1, "", "", "", "", "JALOUSIE.LEVEL_COMBINED"});
  }
  const char* stop_control = t == SYS_CT_BLIND      ? "BLIND.STOP"
                             : t == SYS_CT_WINMATIC ? "WINDOW.STOP"
                             : t == SYS_CT_JALOUSIE ? "JALOUSIE.STOP"
                                                    : "";
  // The flags are derived from stop_control, so a type that gains a stop control above gets flags
  // 1 here without a further change.
  param_decl_put(c, n,
                 {EACH, EACH, VALUES, "STOP", DP_ACTION, 6, static_cast<uint8_t>(*stop_control ? 1 : 2), "", "", "",
                  "", stop_control});
  if (t == SYS_CT_WINMATIC)
    param_decl_put(c, n, {EACH, EACH, VALUES, "STATE_UNCERTAIN", DP_BOOL, 5, 1, "0", "1", "1", "", "WINDOW.UNCERTAIN"});
  const bool sw = t == SYS_CT_SWITCH;
  param_decl_put(c, n,
                 {EACH, EACH, VALUES, "STATE", DP_BOOL, 7, static_cast<uint8_t>(sw ? 1 : 2), "0", "1", "0", "",
                  sw ? "SWITCH.STATE" : ""});
}

// idx counts from 0, unlike channel numbers. The clamp keeps loops over value names within 0 to
// 99: a stored -3 yields 0 and 120 yields 99.
int value_count_of(const sys_cmd_rec* c, int idx) {
  const int k = c->value_count[idx];
  return k < 0 ? 0 : (k > SYS_MAX_VALUES ? SYS_MAX_VALUES : k);
}

void declare_channel_values(sys_cmd_rec* c, uint16_t n) {
  const uint8_t t = c->channel_type;
  declare_typed_values(c, n);
  const bool key = t == SYS_CT_KEY;
  const auto key_flags = static_cast<uint8_t>(key ? 1 : 2);
  param_decl_put(c, n,
                 {EACH, EACH, VALUES, "PRESS_SHORT", DP_ACTION, 6, key_flags, "", "", "", "",
                  key ? "BUTTON.SHORT" : ""});
  param_decl_put(c, n,
                 {EACH, EACH, VALUES, "PRESS_LONG", DP_ACTION, 6, key_flags, "", "", "", "", key ? "BUTTON.LONG" : ""});
  param_decl_put_all(c, n, command_values_common);
  // The bit is not part of the table entry, so it must be set again after each declaration; a put
  // that returns no record is skipped.
  for (const param_decl& d : command_values_query)
    if (param_rec* p = param_decl_put(c, n, d)) p->bits |= PARAM_FGET;
  param_decl_put_all(c, n, command_values_rest);
  if (t == SYS_CT_SWITCH || t == SYS_CT_DIMMER || t == SYS_CT_RGBW) param_decl_put(c, n, toggle_values);
  const int k = value_count_of(c, n - 1);
  for (int i = 1; i <= k; i++) declare_named(c, n, value_item, system_value_name('S', i));
  for (int i = 1; i <= k; i++) declare_named(c, n, value_item, system_value_name('L', i));
  // Values beyond the current count were declared for a larger PARAMETER.
  for (int i = k + 1; i <= c->value_names_count && i <= SYS_MAX_VALUES; i++) {
    // value_names_count covers the largest list seen on the device, not this channel's own. With
    // 10 names known and 4 values here, S and L names 5 to 10 are deleted.
    del_device_paramset(c, n, PS_VALUES, system_value_name('S', i));
    del_device_paramset(c, n, PS_VALUES, system_value_name('L', i));
  }
}

}  // namespace

void sync_command_paramsets(sys_cmd_rec* c, uint16_t channel, int what) {
  // The low four bits hold the last index, so the result is 1 to 16: a value of 3 means channels 1
  // to 4 are visible and 5 to 16 are hidden.
  const int visible = sys_last_index(c->flags) + 1;
  if (ps_master(what) && device_level(channel)) declare_device_master(c);
  bool grown = false;
  if (ps_values(what)) {
    // Hidden channels do not count towards the largest list.
    int largest = 0;
    for (int i = 0; i < visible; i++)
      if (value_count_of(c, i) > largest) largest = value_count_of(c, i);
    // The count only grows here. When it does, channel 0 and all visible channels are declared
    // again even if one channel was requested: going from 5 to 8 because of channel 3 also
    // refreshes channels 1 and 2.
    if (largest > c->value_names_count) {
      c->value_names_count = static_cast<int16_t>(largest);
      grown = true;
    }
    if (grown || ps_wants(channel, 0)) param_decl_put_all(c, 0, maintenance_values);
  }
  for (int n = 1; n <= visible; n++) {
    const uint16_t ch = static_cast<uint16_t>(n);
    if (ps_master(what) && ps_wants(channel, n)) declare_channel_master(c, ch);
    if (ps_values(what) && (grown || ps_wants(channel, n))) declare_channel_values(c, ch);
  }
  // Runs whatever set was asked for, and after the loop. With 16 visible channels the range 17 to
  // 16 is empty.
  ps_delete_hidden(c, channel, visible + 1, SYS_CH);
}

// The channel layout is fixed at 0 to 3, so nothing is hidden or deleted, unlike on command
// devices.
void sync_power_paramsets(sys_cmd_rec* c, uint16_t channel, int what) {
  if (ps_master(what)) {
    if (device_level(channel)) {
      param_decl_put_all(c, SYS_DEVICE_LEVEL, unreach_master);
      param_decl_put(c, SYS_DEVICE_LEVEL, syslog_master);
    }
    if (ps_wants(channel, 1)) param_decl_put_all(c, 1, power_ch1_master);
    if (ps_wants(channel, 2)) param_decl_put_all(c, 2, power_ch2_master);
    if (ps_wants(channel, 3)) param_decl_put_all(c, 3, power_ch3_master);
  }
  if (!ps_values(what)) return;
  if (ps_wants(channel, 0)) param_decl_put_all(c, 0, maintenance_values);
  if (ps_wants(channel, 1)) param_decl_put_all(c, 1, power_ch1_values);
  if (ps_wants(channel, 2)) {
    // The bounds are texts of max_energy at the time of the declaration; a
    // FLOAT record keeps them as numbers, so the buffers may go.
    char low[16], high[16];
    // The longest text is "-4294967295", 12 bytes with its terminator, so 16 are enough. A
    // max_energy of 5000 gives the bounds -5000 and 5000.
    std::snprintf(low, sizeof low, "-%u", c->max_energy);
    std::snprintf(high, sizeof high, "%u", c->max_energy);
    param_decl_put_all(c, 2, power_ch2_values_head);
    param_decl_put(c, 2,
                   {2, 2, VALUES, "ENERGY_COUNTER", DP_FLOAT, 5, 1, low, high, "0", "Wh", "POWERMETER.ENERGY_COUNTER"});
    param_decl_put_all(c, 2, power_ch2_values_tail);
  }
  if (ps_wants(channel, 3)) param_decl_put_all(c, 3, power_ch3_values);
}
