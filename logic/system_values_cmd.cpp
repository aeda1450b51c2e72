// Value read-out of the command devices (kind 1) and power meters (kind 4).
#include <cstdlib>

#include "core/config.h"
#include "logic/system_values.h"
#include "logic/system_values_detail.h"

namespace system_values_detail {

namespace {

// The answers for channel -1. Here m is the mode with 0 already replaced by 15; names paired on
// one line read the same bit.
std::string device_value(sys_cmd_rec* c, const char* name, uint8_t m) {
  int n = 0;
  if (is(name, "CHANNELS")) return fmt("%d", sys_last_index(c->flags) + 1);
  if (is(name, "LEVEL") || is(name, "POWER")) return bit(m & 0x01);
  if (is(name, "RGBW") || is(name, "CURRENT")) return bit(m & 0x02);
  if (is(name, "WHITE") || is(name, "VOLTAGE")) return bit(m & 0x04);
  if (is(name, "FREQUENCY")) return bit(m & 0x08);
  if (is(name, "INVERT")) return bit(c->flags & SYS_INVERT);
  // The same name has two meanings: here it is the configured code as a number, in channel 0 it is
  // the current state as 0 or 1.
  if (is(name, "UNREACH")) return fmt("%hd", c->unreach_code);
  if (is(name, "STICKY_UNREACH")) return bit(c->flags & SYS_STICKY_SETTING);
  // Parameter names count from 1 and the array from 0, so PARAM1 reads element 0.
  if (is_numbered(name, "PARAM", n)) return c->dev_param[n - 1];
  if (is(name, "SYSLOG")) return bit(c->flags & SYS_SYSLOG);
  return "";
}

std::string maintenance_value(sys_cmd_rec* c, const char* name) {
  if (is(name, "UNREACH")) return bit(c->flags & SYS_UNREACH);
  if (is(name, "STICKY_UNREACH")) return bit(c->flags & SYS_STICKY_STATE);
  return "";
}

// The caller guarantees a channel from 1 to SYS_CH. The order of the tests matters: names above
// the visible-channel test are answered for hidden channels too.
std::string channel_value(sys_cmd_rec* c, int ch, const char* name) {
  const int idx = ch - 1;
  int n = 0;
  const uint8_t t = c->channel_type;
  const uint16_t max = c->max_val[idx];
  if (is(name, "PARAMETER")) return fmt("%d", c->value_count[idx]);
  if (is(name, "EXEC_TIMEOUT")) return fmt("%.0f", c->exec_timeout[idx] / 60.0);
  if (is_numbered(name, "CH_PARAM", n)) return c->ch_param[idx][n - 1];
  if (is(name, "TIMER_PRESET")) return c->timer_expr[idx].value_or("");
  if (is(name, "CMD_TIMER")) return c->timer_cmd[idx].value_or("");
  if (is(name, "MAX_VAL")) return fmt("%u", max);
  if (is(name, "REFERENCE_RUNNING_TIME_TOP_BOTTOM")) return fmt("%hhu", c->rt_top_bottom[idx]);
  if (is(name, "REFERENCE_RUNNING_TIME_BOTTOM_TOP")) return fmt("%hhu", c->rt_bottom_top[idx]);
  if (is(name, "BIDI")) return bit(c->chan_flags[idx] & SYS_CF_BIDI);
  if (is(name, "STATE_UNCERTAIN")) return "0";
  // A locked channel reads as -0.05000, which no real level can give, since levels are never
  // negative.
  if (is(name, "LEVEL"))
    return (c->chan_flags[idx] & SYS_CF_LOCK) ? fmt("%.5f", -0.05) : level_text(c->level[idx], max);
  if (is(name, "LEVEL_SLATS")) return level_text(c->slats[idx], max);
  if (is(name, "SET_STATE")) {
    // Only blinds with the invert setting are turned round: a level of 30 with a maximum of 100
    // reads as 70 here, while LEVEL still shows 0.30000.
    const bool invert = sys_is_blind(t) && (c->flags & SYS_INVERT);
    return fmt("%hu", static_cast<uint16_t>(invert ? max - c->level[idx] : c->level[idx]));
  }
  if (is(name, "STATE")) return bit(c->flags & sys_channel_bit(ch));
  if (is(name, "RGBW")) {
    // Red is in the top byte and the fourth part in the lowest: 0xFF800010 reads as
    // rgb(255,128,0,16).
    const uint32_t v = c->rgbw[idx];
    return fmt("rgb(%u,%u,%u,%u)", (v >> 24) & 255, (v >> 16) & 255, (v >> 8) & 255, v & 255);
  }
  if (is(name, "WHITE")) return fmt("%hu", c->white[idx]);
  if (is(name, "CMD_SETS") || is(name, "CMD_SHORT")) return c->cmd_short[idx].value_or("");
  if (is(name, "CMD_SETL") || is(name, "CMD_LONG")) return c->cmd_long[idx].value_or("");
  if (is(name, "BOOT")) return "0";
  // The measured values belong to the whole record, so each channel number returns the same ones.
  if (is(name, "ENERGY_COUNTER")) return fmt("%lf", c->energy);
  if (is(name, "POWER")) return fmt("%lf", c->power);
  if (is(name, "CURRENT")) return fmt("%lf", c->current);
  if (is(name, "VOLTAGE")) return fmt("%lf", c->voltage);
  if (is(name, "FREQUENCY")) return fmt("%lf", c->frequency);
  if (is(name, "SET_ENERGY")) return bit(c->flags & SYS_SET_ENERGY);
  if (is(name, "SET_CURRENT")) return bit(c->flags & SYS_SET_CURRENT);
  if (is(name, "MAX_ENERGY_COUNTER")) return fmt("%u", c->max_energy);
  // These two read element 0 whatever channel is asked for.
  if (is(name, "LEVEL_ON")) return fmt("%hu", c->white[0]);
  if (is(name, "LEVEL_OFF")) return fmt("%hu", c->slats[0]);
  if (ch > sys_last_index(c->flags) + 1) return "";
  // The thousands of the serial number give the kind: 1005 / 1000 is 1, a command device. Power
  // meters use the same record, so the record type alone cannot tell them apart.
  const bool command_device = c->serial / 1000 == SYS_KIND_CMD;
  if (is(name, "CMD_RETS") || is(name, "CMD_RETL")) {
    // Without this test an ordinary read-out would start the command and wait for its output.
    if (!command_device || !system_query_child) return "";
    return run_query_command(c, idx, is(name, "CMD_RETL"));
  }
  // One recorded child in any of the three slots is enough to count as working.
  if (is(name, "WORKING"))
    return bit(c->child_pid[idx][0] != 0 || c->child_pid[idx][1] != 0 || c->child_pid[idx][2] != 0);
  // Draws anew at each read-out. The quotient stays below rand_max, but rounding can reach it: a
  // rand_max of 10 gives 0 to 10, with both ends half as likely as the numbers between.
  if (is(name, "RAND")) return fmt("%0.f", static_cast<double>(std::rand()) * c->rand_max[idx] / 2147483648.0);
  if (is(name, "INHIBIT")) return bit((c->inhibit_bits >> idx) & 1);
  return "";
}

// CONTROL and LOWBAT are answered before the channel is looked at, so they apply to every channel
// number, even one out of range.
std::string value_of(sys_cmd_rec* c, int16_t ch, const char* name) {
  if (is(name, "CONTROL")) return fmt("%d", c->channel_type);
  if (is(name, "LOWBAT")) return "0";
  // A mode of 0 means no selection was made and counts as all four bits set.
  const uint8_t m = c->mode ? c->mode : 15;
  if (ch == -1) return device_value(c, name, m);
  if (ch == 0) return maintenance_value(c, name);
  if (ch >= 1 && ch <= SYS_CH) return channel_value(c, ch, name);
  return "";
}

}  // namespace

// The single way out of the read-out, so the trace at log level 3 shows empty answers too.
std::string command_value(sys_cmd_rec* c, int16_t channel, const char* name) {
  std::string value = value_of(c, channel, name);
  if (par_num(P_LOGLEVEL) >= 3) ddprintf("QOV%02d%05d:%d %s=%s\n", c->type, c->serial, channel, name, value.c_str());
  return value;
}

}  // namespace system_values_detail
