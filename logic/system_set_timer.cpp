// The set work of timer devices (kind 0): device settings, channel settings,
// and setting, selecting and stopping a channel's timer.
#include <string>

#include "core/config.h"
#include "core/log.h"
#include "logic/system_timers.h"
#include "logic/system_family.h"
#include "registry/device_upkeep.h"
#include "logic/system_set.h"
#include "logic/system_timer_exec.h"
#include "logic/timer_expr.h"
#include "registry/events.h"

namespace {

// Takes the settings of a timer device and arms, selects or stops the timers of its channels.
// Device-wide values go to one helper and settings accepted on hidden channels to another; only
// then is the channel's visibility checked before its bits or timer are touched. Each arming path
// lets set_timer turn an expression into a fire time and a state word, hands the result to
// note_sun_wait, and strips TIMER_ITEM_MARK before the word is kept. A fire time of 0 means that
// no timer is armed.
uint16_t channel_mask(int ch) { return static_cast<uint16_t>(1u << (ch - 1)); }

void put_mask(uint16_t& bits, int ch, bool on) {
  // Channel 3 is bit 2, so its mask is 4; the bits of the other channels stay as they are.
  if (on) bits = static_cast<uint16_t>(bits | channel_mask(ch));
  else bits = static_cast<uint16_t>(bits & ~channel_mask(ch));
}

bool is_relative(const std::string& expr) { return !expr.empty() && (expr[0] == '+' || expr[0] == '-'); }

// TIMER_SET / TIMER_PRESET texts: no blanks, "|" as "/", every item's
// random part in the form "r<n>*<k>".
std::string normalise_expression(const char* value) {
  std::string text = value;
  remove_blanks(text);
  for (char& c : text)
    if (c == '|') c = '/';
  std::string out;
  size_t start = 0;
  // Each item is rewritten by itself and the slashes are put back between them. After a trailing
  // slash, start equals the text length, which find and substr both accept, and the last item is
  // empty.
  for (;;) {
    const size_t slash = text.find('/', start);
    std::string item = text.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    rewrite_random_part(item);
    out += item;
    if (slash == std::string::npos) break;
    out += '/';
    start = slash + 1;
  }
  return out;
}

int device_parameter(sys_timer_rec* t, const char* name, const char* value) {
  if (is_name(name, "SYSLOG")) {
    if (value_on(value)) t->flags |= SYS_SYSLOG;
    else t->flags &= ~SYS_SYSLOG;
  } else if (is_name(name, "HOLDOFF_TIME")) {
    t->holdoff_time = static_cast<int16_t>(clamp_long(value_long(value), 0, 600));
  } else if (is_name(name, "CHANNELS")) {
    const int last = static_cast<int>(clamp_long(value_long(value), 1, SYS_CH)) - 1;
    const int before = sys_last_index(t->flags);
    // The same count ends here, so the device is not reset for nothing.
    if (last == before) return 0;
    t->flags = (t->flags & ~SYS_LAST_INDEX_MASK) | static_cast<uint32_t>(last);
    _sync_system_paramsets(t, 99, 0);
    // Channels that become visible start without a timer; the channels that
    // were visible keep theirs.
    for (int ch = before + 2; ch <= last + 1; ch++) {
      t->timer_next[ch - 1] = 0;
      t->flags &= ~sys_channel_bit(ch);
    }
    reset_device_fw(t);
  }
  return 0;
}

// The channel's STATE bit takes bit 0 of its state word, and its command
// runs: the timer was set for an item after the first.
void catch_up(sys_timer_rec* t, int ch) {
  // Word 3 sets the STATE bit and word 2 clears it. The bit is written before the command runs.
  put_mask(t->state_bits, ch, t->timer_word[ch - 1] & 1);
  system_timer_exec(t, static_cast<uint16_t>(ch - 1));
}

void set_repeat(sys_timer_rec* t, int ch, bool on) {
  const int idx = ch - 1;
  if (on) t->flags |= sys_channel_bit(ch);
  else t->flags &= ~sys_channel_bit(ch);
  // Switching repeat off leaves an armed timer armed, and switching it on does not disturb one;
  // only an idle channel is armed from its stored expression below.
  if (!on || t->timer_next[idx] != 0) return;
  t->timer_word[idx] = 0;
  t->timer_next[idx] = set_timer(0, t->timer_expr[idx].c_str(), &t->timer_word[idx]);
  note_sun_wait(t->sun_wait_bits, idx, t->timer_next[idx], t->timer_expr[idx]);
  const int16_t w = t->timer_word[idx];
  // The command runs at once only when there is a fire time and the word is neither 0 nor marked.
  // The mark is needed for this test and is stripped afterwards.
  if (t->timer_next[idx] && w != 0 && !(w & TIMER_ITEM_MARK)) catch_up(t, ch);
  t->timer_word[idx] = static_cast<int16_t>(t->timer_word[idx] & ~TIMER_ITEM_MARK);
}

// The channel settings taken on every channel 1..16; false for another name.
bool channel_setting(sys_timer_rec* t, int ch, const char* name, const char* value) {
  const int idx = ch - 1;
  if (is_name(name, "REPEAT")) {
    set_repeat(t, ch, value_on(value));
  } else if (is_name(name, "EXEC_TIMEOUT")) {
    // Minutes come in and seconds are kept: the top value 999 gives 59940, which still fits 16
    // bits.
    t->exec_timeout[idx] = static_cast<uint16_t>(clamp_long(value_long(value), 1, 999) * 60);
  } else if (is_name(name, "FILTER_EVENT")) {
    t->filter_event[idx] = static_cast<uint8_t>(clamp_long(value_long(value), 1, 255));
  } else if (is_name(name, "CMD_EXEC")) {
    t->exec_cmd[idx] = value;
    trace_text_set(t, ch, name);
  } else if (is_name(name, "EXEC_FUNC")) {
    const uint32_t f = static_cast<uint32_t>(clamp_long(value_long(value), 0, 2));
    // Two bits per channel, cleared before the new value goes in: for channel 3 the shift is 4,
    // the mask 0x30, and function 2 becomes 0x20.
    t->exec_func_bits = (t->exec_func_bits & ~(3u << (2 * idx))) | (f << (2 * idx));
  } else {
    return false;
  }
  return true;
}

int select_item(sys_timer_rec* t, int ch, const char* value) {
  const int idx = ch - 1;
  // The item number must be in the word before set_timer is called, where the other arming paths
  // start from 0. Only the low eight bits count, so 260 becomes 4.
  t->timer_word[idx] = static_cast<int16_t>(value_long(value) & 255);
  t->timer_next[idx] = set_timer(0, t->timer_expr[idx].c_str(), &t->timer_word[idx]);
  note_sun_wait(t->sun_wait_bits, idx, t->timer_next[idx], t->timer_expr[idx]);
  t->timer_set_time[idx] = sys_now();
  t->timer_word[idx] = static_cast<int16_t>(t->timer_word[idx] & ~TIMER_ITEM_MARK);
  make_wd(t, static_cast<uint16_t>(ch));
  put_filtered(t, ch, {SYS_EV_WORKING, SYS_EV_TIMER_GET, SYS_EV_TIMER_NUM, SYS_EV_TIMER_SEC, SYS_EV_TS});
  send_rpc_events(0);
  return 1;
}

// TIMER_SET, TIMER_PRESET and TIMER_STOP.
int set_channel_timer(sys_timer_rec* t, int ch, const char* name, const char* value) {
  const int idx = ch - 1;
  if (par_num(P_LOGLEVEL) >= 2) ddprintf("set_system_parameter(%s) '%s'\n", name, value);
  // Saved before the word is cleared, because a relative text puts it back.
  const int16_t remembered = t->timer_word[idx];
  bool clear = is_name(name, "TIMER_STOP");
  if (clear) {
    t->timer_next[idx] = 0;
  } else {
    const std::string text = normalise_expression(value);
    if (par_num(P_LOGLEVEL) >= 2) ddprintf("timer_value='%s'\n", text.c_str());
    // A preset equal to the stored expression leaves the timer as it is, yet the events below are
    // still put.
    if (!(is_name(name, "TIMER_PRESET") && t->timer_expr[idx] == text)) {
      t->timer_word[idx] = 0;
      // The present fire time goes in, where the other callers pass 0, so timer_next must not be
      // overwritten before this call.
      const uint32_t next = set_timer(t->timer_next[idx], text.c_str(), &t->timer_word[idx]);
      // Read before the next line strips the mark, since the choice to catch up depends on it.
      const bool unmarked = !(t->timer_word[idx] & TIMER_ITEM_MARK);
      t->timer_word[idx] = static_cast<int16_t>(t->timer_word[idx] & ~TIMER_ITEM_MARK);
      t->timer_next[idx] = next;
      note_sun_wait(t->sun_wait_bits, idx, next, text);
      if (next == 0 && (t->sun_wait_bits >> idx & 1)) {
        // Only the location is missing: kept, and armed when it arrives.
        t->timer_expr[idx] = text;
      } else if (next == 0) {
        clear = true;
      } else {
        t->timer_set_time[idx] = sys_now();
        // A relative text moves only the fire time: the word comes back and the stored expression
        // stays, so set_repeat still finds the former one.
        if (is_relative(text)) {
          t->timer_word[idx] = remembered;
        } else {
          // STATE starts as on, and catch_up may then replace it with bit 0 of the word, so this
          // has to come first.
          put_mask(t->state_bits, ch, true);
          t->timer_expr[idx] = text;
          if (t->timer_word[idx] != 0 && unmarked) catch_up(t, ch);
        }
      }
    }
  }
  // Shared by TIMER_STOP and by a text that gave no fire time and is not waiting for the location.
  if (clear) {
    t->timer_expr[idx].clear();
    t->timer_word[idx] = 0;
  }
  make_wd(t, static_cast<uint16_t>(ch));
  execute_event_put("TIMER_SET");
  // The filter can hold back WORKING only while a timer is armed; without one it is put
  // regardless.
  if ((t->filter_event[idx] & SYS_EV_WORKING) || t->timer_next[idx] == 0) execute_event_put("WORKING");
  put_filtered(t, ch, {SYS_EV_TIMER_GET, SYS_EV_TIMER_NUM, SYS_EV_TIMER_SEC, SYS_EV_TS});
  send_rpc_events(0);
  if (t->timer_next[idx] == 0) t->timer_set_time[idx] = 0;
  return 1;
}

}  // namespace

int set_timer_parameter(sys_timer_rec* t, int16_t channel, const char* name, const char* value) {
  if (channel == -1) return device_parameter(t, name, value);
  if (channel < 1 || channel > SYS_CH) return 0;
  // Comes before the visibility test, so that hidden channels can be configured; true means the
  // name has been dealt with.
  if (channel_setting(t, channel, name, value)) return 0;
  if (channel > sys_last_index(t->flags) + 1) return 0;
  if (is_name(name, "STATE")) {
    // Only the bit changes here; no command runs.
    put_mask(t->state_bits, channel, value_on(value));
  } else if (is_name(name, "INHIBIT")) {
    put_mask(t->inhibit_bits, channel, value_on(value));
  } else if (is_name(name, "TIMER_NUM")) {
    return select_item(t, channel, value);
  } else if (is_name(name, "TIMER_SET") || is_name(name, "TIMER_PRESET") || is_name(name, "TIMER_STOP")) {
    return set_channel_timer(t, channel, name, value);
  }
  return 0;
}
