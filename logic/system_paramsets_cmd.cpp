// Paramset declarations of the command devices (kind 1) and the power
// meters (kind 4).
#include <cstdio>

#include "logic/system_paramsets.h"

namespace {

const ps_decl maintenance_values[] = {
    {"LOWBAT", DP_BOOL, 5, 9, "0", "1", "0", "", "", ""},
    {"UNREACH", DP_BOOL, 5, 9, "0", "1", "0", "", "", ""},
    {"STICKY_UNREACH", DP_BOOL, 7, 25, "0", "1", "0", "", "", ""},
};
const ps_decl mode_master[] = {
    {"LEVEL", DP_BOOL, 3, 1, "0", "1", "0", "", "", ""},
    {"RGBW", DP_BOOL, 3, 1, "0", "1", "0", "", "", ""},
    {"WHITE", DP_BOOL, 3, 1, "0", "1", "0", "", "", ""},
};
const ps_decl channels_master[] = {
    {"CHANNELS", DP_INTEGER, 3, 1, "1", "16", "16", "", "", ""},
};
const ps_decl unreach_master[] = {
    {"UNREACH", DP_INTEGER, 3, 1, "-1", "127", "0", "", "", ""},
    {"STICKY_UNREACH", DP_BOOL, 3, 1, "0", "1", "0", "", "", ""},
};
const ps_decl invert_master = {"INVERT", DP_BOOL, 3, 1, "0", "1", "0", "", "", ""};
const ps_decl syslog_master = {"SYSLOG", DP_BOOL, 3, 1, "0", "1", "0", "", "", ""};
const ps_decl text_master = {"", DP_STRING, 3, 1, "", "", "", "", "", ""};

const ps_decl command_master_head[] = {
    {"CMD_SHORT", DP_STRING, 3, 1, "", "", "", "", "", ""},
    {"CMD_LONG", DP_STRING, 3, 1, "", "", "", "", "", ""},
    {"EXEC_TIMEOUT", DP_INTEGER, 3, 1, "1", "999", "60", "Min", "", ""},
};
const ps_decl command_master_tail[] = {
    {"TIMER_PRESET", DP_STRING, 3, 1, "", "", "", "", "", ""},
    {"CMD_TIMER", DP_STRING, 3, 1, "", "", "", "", "", ""},
    {"PARAMETER", DP_INTEGER, 3, 1, "0", "99", "0", "", "", ""},
};
const ps_decl max_val_master = {"MAX_VAL", DP_INTEGER, 3, 1, "1", "65535", "100", "", "", ""};
const ps_decl running_time_master[] = {
    {"REFERENCE_RUNNING_TIME_TOP_BOTTOM", DP_INTEGER, 3, 1, "0", "255", "0", "s", "", ""},
    {"REFERENCE_RUNNING_TIME_BOTTOM_TOP", DP_INTEGER, 3, 1, "0", "255", "0", "s", "", ""},
};
const ps_decl bidi_master = {"BIDI", DP_BOOL, 3, 1, "0", "1", "0", "", "", ""};

const ps_decl command_values_common[] = {
    {"CMD_RUNS", DP_ACTION, 2, 2, "", "", "", "", "", ""},
    {"CMD_RUNL", DP_ACTION, 2, 2, "", "", "", "", "", ""},
    {"CMD_KILL", DP_STRING, 2, 1, "", "", "", "", "", ""},
    {"CMD_EXEC", DP_STRING, 2, 1, "", "", "", "", "", ""},
    {"LOGIT", DP_STRING, 2, 2, "", "", "", "", "", ""},
    {"POSTIT", DP_STRING, 2, 2, "", "", "", "", "", ""},
    {"SYSLOG", DP_STRING, 2, 2, "", "", "", "", "", ""},
    {"WRITE_FILE", DP_STRING, 2, 2, "", "", "", "", "", ""},
    {"CMD_SETS", DP_STRING, 7, 1, "", "", "", "", "", ""},
    {"CMD_SETL", DP_STRING, 7, 1, "", "", "", "", "", ""},
};
const ps_decl command_values_query[] = {
    {"CMD_RETS", DP_STRING, 5, 1, "", "", "", "", "", ""},
    {"CMD_RETL", DP_STRING, 5, 1, "", "", "", "", "", ""},
};
const ps_decl command_values_rest[] = {
    {"CMD_QUERY_RET", DP_ACTION, 2, 2, "", "", "", "", "", ""},
    {"WORKING", DP_BOOL, 5, 1, "0", "1", "0", "", "", ""},
    {"CONTROL", DP_INTEGER, 1, 2, "0", "1", "0", "", "", ""},
    {"SET_STATE", DP_STRING, 7, 2, "", "", "", "", "", ""},
    {"SET_STATES", DP_STRING, 2, 2, "", "", "", "", "", ""},
    {"RAND", DP_STRING, 3, 2, "", "", "", "", "", ""},
    {"INHIBIT", DP_BOOL, 3, 1, "0", "1", "0", "", "", ""},
};
const ps_decl toggle_values = {"TOGGLE", DP_ACTION, 2, 1, "0", "1", "0", "", "", ""};
const ps_decl value_item = {"", DP_STRING, 2, 1, "", "", "", "", "", ""};

// ---- Kind 4 ----
const ps_decl power_ch1_master[] = {
    {"CMD_SHORT", DP_STRING, 3, 1, "", "", "", "", "", ""},
    {"CMD_LONG", DP_STRING, 3, 1, "", "", "", "", "", ""},
    {"EXEC_TIMEOUT", DP_INTEGER, 3, 1, "1", "999", "60", "Min", "", ""},
    {"TIMER_PRESET", DP_STRING, 3, 1, "", "", "", "", "", ""},
    {"CMD_TIMER", DP_STRING, 3, 1, "", "", "", "", "", ""},
    {"BIDI", DP_BOOL, 3, 1, "0", "1", "0", "", "", ""},
};
const ps_decl power_ch2_master[] = {
    {"SET_CURRENT", DP_ENUM, 3, 1, "0", "1", "0", "", "", "mA,A"},
    {"SET_ENERGY", DP_ENUM, 3, 1, "0", "1", "0", "", "", "Wh,kWh"},
    {"MAX_ENERGY_COUNTER", DP_INTEGER, 3, 1, "1", "1999999999", "999999999", "Wh", "", ""},
};
const ps_decl power_ch3_master[] = {
    {"LEVEL_ON", DP_INTEGER, 3, 1, "0", "9999", "0", "W", "", ""},
    {"LEVEL_OFF", DP_INTEGER, 3, 1, "0", "9999", "0", "W", "", ""},
};
const ps_decl power_ch1_values[] = {
    {"STATE", DP_BOOL, 7, 1, "0", "1", "0", "", "SWITCH.STATE", ""},
    {"INHIBIT", DP_BOOL, 7, 1, "0", "1", "0", "", "", ""},
    {"TOGGLE", DP_ACTION, 2, 1, "0", "1", "0", "", "", ""},
    {"WORKING", DP_BOOL, 5, 1, "0", "1", "0", "", "", ""},
    {"CMD_RETS", DP_STRING, 5, 1, "", "", "", "", "", ""},
    {"CMD_RETL", DP_STRING, 5, 1, "", "", "", "", "", ""},
    {"CMD_KILL", DP_STRING, 2, 1, "", "", "", "", "", ""},
    {"CMD_EXEC", DP_STRING, 2, 1, "", "", "", "", "", ""},
    {"SET_STATE", DP_BOOL, 2, 2, "0", "1", "0", "", "", ""},
    {"SET_STATES", DP_STRING, 2, 2, "", "", "", "", "", ""},
};
const ps_decl power_ch2_values_head[] = {
    {"BOOT", DP_BOOL, 5, 2, "0", "1", "0", "", "POWERMETER.BOOT", ""},
};
const ps_decl power_ch2_values_tail[] = {
    {"POWER", DP_FLOAT, 5, 1, "-999999999", "999999999", "0", "W", "POWERMETER.POWER", ""},
    {"CURRENT", DP_FLOAT, 5, 1, "-999999999", "999999999", "0", "mA", "POWERMETER.CURRENT", ""},
    {"VOLTAGE", DP_FLOAT, 5, 1, "-999999", "999999", "0", "V", "POWERMETER.VOLTAGE", ""},
    {"FREQUENCY", DP_FLOAT, 5, 1, "0", "1000", "0", "Hz", "POWERMETER.FREQUENCY", ""},
};
const ps_decl power_ch3_values[] = {
    {"STATE", DP_BOOL, 5, 1, "0", "1", "0", "", "", ""},
};

bool device_level(uint16_t channel) { return channel == SYS_DEVICE_LEVEL || channel == SYS_ALL_CHANNELS; }

// A text parameter under one of the static names.
void declare_named(device* dev, uint16_t ch, uint8_t set, const ps_decl& shape, const char* name) {
  ps_decl d = shape;
  d.name = name;
  ps_declare(dev, ch, set, d);
}

// mode of channel type 4, with 0 counting as all three shown.
uint8_t rgbw_mode(const sys_cmd_rec* c) {
  const uint8_t m = static_cast<uint8_t>(c->mode & 0x7F);
  return m == 0 ? 7 : m;
}

void declare_device_master(sys_cmd_rec* c) {
  const uint8_t t = c->channel_type;
  if (t == SYS_CT_RGBW) ps_declare_all(c, SYS_DEVICE_LEVEL, PS_MASTER, mode_master);
  ps_declare_all(c, SYS_DEVICE_LEVEL, PS_MASTER, channels_master);
  ps_declare_all(c, SYS_DEVICE_LEVEL, PS_MASTER, unreach_master);
  if (sys_is_blind(t)) ps_declare(c, SYS_DEVICE_LEVEL, PS_MASTER, invert_master);
  for (int k = 1; k <= SYS_PARAMS; k++)
    declare_named(c, SYS_DEVICE_LEVEL, PS_MASTER, text_master, system_dev_param_name(k));
  ps_declare(c, SYS_DEVICE_LEVEL, PS_MASTER, syslog_master);
}

void declare_channel_master(sys_cmd_rec* c, uint16_t n) {
  const uint8_t t = c->channel_type;
  ps_declare_all(c, n, PS_MASTER, command_master_head);
  for (int k = 1; k <= 5; k++) declare_named(c, n, PS_MASTER, text_master, system_ch_param_name(k));
  ps_declare_all(c, n, PS_MASTER, command_master_tail);
  if (t > SYS_CT_SWITCH) ps_declare(c, n, PS_MASTER, max_val_master);
  if (sys_is_blind(t)) ps_declare_all(c, n, PS_MASTER, running_time_master);
  ps_declare(c, n, PS_MASTER, bidi_master);
}

// The VALUES that depend on the channel type (and, for type 4, on mode).
void declare_typed_values(sys_cmd_rec* c, uint16_t n) {
  const uint8_t t = c->channel_type;
  const uint8_t m = rgbw_mode(c);
  const char* level_control = "";
  uint8_t level_flags = 1;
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
  ps_declare(c, n, PS_VALUES, {"LEVEL", DP_FLOAT, 7, level_flags, "0", "1", "0", "100%", level_control, ""});
  ps_declare(c, n, PS_VALUES, {"OLD_LEVEL", DP_ACTION, 6, 2, "", "", "", "", "", ""});
  if (t == SYS_CT_RGBW) {
    ps_declare(c, n, PS_VALUES,
               {"RGBW", DP_STRING, 3, static_cast<uint8_t>((m & SYS_MODE_RGBW) ? 1 : 2), "", "",
                "rgb(255,255,255,255)", "", "RGBW_COLOR.RGBW", ""});
    ps_declare(c, n, PS_VALUES,
               {"WHITE", DP_FLOAT, 3, static_cast<uint8_t>((m & SYS_MODE_WHITE) ? 1 : 2), "2000", "6500",
                "2000", "K", "COLORTEMP.WHITE", ""});
  }
  if (t == SYS_CT_JALOUSIE) {
    ps_declare(c, n, PS_VALUES,
               {"LEVEL_SLATS", DP_FLOAT, 7, 1, "0", "1", "0", "100%", "JALOUSIE.LEVEL_SLATS", ""});
    ps_declare(c, n, PS_VALUES, {"LEVEL_COMBINED", DP_STRING, 2, 1, "", "", "", "", "JALOUSIE.LEVEL_COMBINED", ""});
  }
  const char* stop_control = t == SYS_CT_BLIND      ? "BLIND.STOP"
                             : t == SYS_CT_WINMATIC ? "WINDOW.STOP"
                             : t == SYS_CT_JALOUSIE ? "JALOUSIE.STOP"
                                                    : "";
  ps_declare(c, n, PS_VALUES,
             {"STOP", DP_ACTION, 6, static_cast<uint8_t>(*stop_control ? 1 : 2), "", "", "", "", stop_control, ""});
  if (t == SYS_CT_WINMATIC)
    ps_declare(c, n, PS_VALUES, {"STATE_UNCERTAIN", DP_BOOL, 5, 1, "0", "1", "1", "", "WINDOW.UNCERTAIN", ""});
  const bool sw = t == SYS_CT_SWITCH;
  ps_declare(c, n, PS_VALUES,
             {"STATE", DP_BOOL, 7, static_cast<uint8_t>(sw ? 1 : 2), "0", "1", "0", "", sw ? "SWITCH.STATE" : "", ""});
}

int value_count_of(const sys_cmd_rec* c, int idx) {
  const int k = c->value_count[idx];
  return k < 0 ? 0 : (k > SYS_MAX_VALUES ? SYS_MAX_VALUES : k);
}

void declare_channel_values(sys_cmd_rec* c, uint16_t n) {
  const uint8_t t = c->channel_type;
  declare_typed_values(c, n);
  const bool key = t == SYS_CT_KEY;
  ps_declare(c, n, PS_VALUES,
             {"PRESS_SHORT", DP_ACTION, 6, static_cast<uint8_t>(key ? 1 : 2), "", "", "", "", key ? "BUTTON.SHORT" : "", ""});
  ps_declare(c, n, PS_VALUES,
             {"PRESS_LONG", DP_ACTION, 6, static_cast<uint8_t>(key ? 1 : 2), "", "", "", "", key ? "BUTTON.LONG" : "", ""});
  ps_declare_all(c, n, PS_VALUES, command_values_common);
  for (const ps_decl& d : command_values_query)
    if (param_rec* p = ps_declare(c, n, PS_VALUES, d)) p->bits |= PARAM_FGET;
  ps_declare_all(c, n, PS_VALUES, command_values_rest);
  if (t == SYS_CT_SWITCH || t == SYS_CT_DIMMER || t == SYS_CT_RGBW) ps_declare(c, n, PS_VALUES, toggle_values);
  const int k = value_count_of(c, n - 1);
  for (int i = 1; i <= k; i++) declare_named(c, n, PS_VALUES, value_item, system_value_name('S', i));
  for (int i = 1; i <= k; i++) declare_named(c, n, PS_VALUES, value_item, system_value_name('L', i));
  // Values beyond the current count were declared for a larger PARAMETER.
  for (int i = k + 1; i <= c->value_names_count && i <= SYS_MAX_VALUES; i++) {
    del_device_paramset(c, n, PS_VALUES, system_value_name('S', i));
    del_device_paramset(c, n, PS_VALUES, system_value_name('L', i));
  }
}

}  // namespace

void sync_command_paramsets(sys_cmd_rec* c, uint16_t channel, int what) {
  const int visible = sys_last_index(c->flags) + 1;
  if (ps_master(what) && device_level(channel)) declare_device_master(c);
  bool grown = false;
  if (ps_values(what)) {
    int largest = 0;
    for (int i = 0; i < visible; i++)
      if (value_count_of(c, i) > largest) largest = value_count_of(c, i);
    if (largest > c->value_names_count) {
      c->value_names_count = static_cast<int16_t>(largest);
      grown = true;
    }
    if (grown || ps_wants(channel, 0)) ps_declare_all(c, 0, PS_VALUES, maintenance_values);
  }
  for (int n = 1; n <= visible; n++) {
    const uint16_t ch = static_cast<uint16_t>(n);
    if (ps_master(what) && ps_wants(channel, n)) declare_channel_master(c, ch);
    if (ps_values(what) && (grown || ps_wants(channel, n))) declare_channel_values(c, ch);
  }
  ps_delete_hidden(c, channel, visible + 1, SYS_CH);
}

void sync_power_paramsets(sys_cmd_rec* c, uint16_t channel, int what) {
  if (ps_master(what)) {
    if (device_level(channel)) {
      ps_declare_all(c, SYS_DEVICE_LEVEL, PS_MASTER, unreach_master);
      ps_declare(c, SYS_DEVICE_LEVEL, PS_MASTER, syslog_master);
    }
    if (ps_wants(channel, 1)) ps_declare_all(c, 1, PS_MASTER, power_ch1_master);
    if (ps_wants(channel, 2)) ps_declare_all(c, 2, PS_MASTER, power_ch2_master);
    if (ps_wants(channel, 3)) ps_declare_all(c, 3, PS_MASTER, power_ch3_master);
  }
  if (!ps_values(what)) return;
  if (ps_wants(channel, 0)) ps_declare_all(c, 0, PS_VALUES, maintenance_values);
  if (ps_wants(channel, 1)) ps_declare_all(c, 1, PS_VALUES, power_ch1_values);
  if (ps_wants(channel, 2)) {
    // The bounds are texts of max_energy at the time of the declaration; a
    // FLOAT record keeps them as numbers, so the buffers may go.
    char low[16], high[16];
    std::snprintf(low, sizeof low, "-%u", c->max_energy);
    std::snprintf(high, sizeof high, "%u", c->max_energy);
    ps_declare_all(c, 2, PS_VALUES, power_ch2_values_head);
    ps_declare(c, 2, PS_VALUES,
               {"ENERGY_COUNTER", DP_FLOAT, 5, 1, low, high, "0", "Wh", "POWERMETER.ENERGY_COUNTER", ""});
    ps_declare_all(c, 2, PS_VALUES, power_ch2_values_tail);
  }
  if (ps_wants(channel, 3)) ps_declare_all(c, 3, PS_VALUES, power_ch3_values);
}
