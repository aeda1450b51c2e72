// Ramps: dim_ramp (timed, used by the playlist, random colour and dimto-time),
// function 1 (one level per step) and function 7 (dimto-time).
#include "lumfade/lumfade.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

// Moves channels to given levels, either one level per step or over a set time. lum_dimto rereads
// the shared levels and steps each channel on every pass, while lum_dimto_time turns its words
// into arrays for dim_ramp, which computes levels from the elapsed steps. Both loops first clear
// the stop flags and then check a channel before writing it, so a stop request or a foreign change
// of level ends the run.
void append_send(std::string& line, int channel, int level) {
  char item[32];
  snprintf(item, sizeof item, " %hd:%hd", static_cast<short>(channel), static_cast<short>(level));
  line += item;
}

// Level of a channel elapsed_us into a ramp from start to target.
int ramp_level(int start, int target, int64_t elapsed_us, int64_t ramp_us) {
  // This also covers a ramp time of 0, which would otherwise be the divisor below.
  if (elapsed_us >= ramp_us) return target;
  int d = std::abs(target - start);
  // Rounded to the nearest level: going from 100 to 0 over 1000 ms, 250 ms give a delta of 25 and
  // so level 75.
  int delta = static_cast<int>(std::floor(static_cast<double>(elapsed_us) * d / ramp_us + 0.5));
  return start < target ? std::min(target, start + delta) : std::max(target, start - delta);
}

struct level_word {
  int channel;
  int level;
};

level_word parse_level_word(const std::string& word) {
  channel_word w = parse_channel_word(word.c_str());
  // A word without a value means level 0.
  return {w.channel, w.values ? clamp_level(w.a) : 0};
}

}  // namespace

int dim_ramp(const int16_t* list, int count, const uint8_t* start, const uint8_t* target,
             int64_t ramp_us, int64_t step_us) {
  fixed_pacer pace(step_us);
  if (lum.verbose && ramp_us != 0)
    log_info("dimto(ramptime=%dms,step=%dms)", static_cast<int>(ramp_us / 1000),
             static_cast<int>(step_us / 1000));
  for (int i = 0; i < count; ++i) clear_stop_flag(list[i]);
  // Elapsed time is counted in steps, not read from the clock, and begins at one step so that the
  // first pass already moves. With ramp and step both 0, that pass reaches the targets.
  for (int64_t elapsed = step_us;; elapsed += step_us) {
    if (count < 1) return 0;
    bool changed = false, unfinished = false;
    std::string line = "send";
    for (int i = 0; i < count; ++i) {
      int ch = list[i];
      int shared = shared_level(ch);
      if (check_channel(ch, shared)) return 1;
      int level = ramp_level(start[ch - 1], target[ch - 1], elapsed, ramp_us);
      // A pass that changes no level ends the ramp, so the step must be long enough to move some
      // channel each time. step_for derives such a step from the largest difference.
      if (level != shared) {
        set_level(ch, level);
        changed = true;
        if (level != target[ch - 1]) unfinished = true;
      }
      if (lum.verbose) append_send(line, ch, level);
    }
    if (changed) {
      // The new levels are already in the segment but reach the node only after the sleep, so the
      // first change goes out one step after the start and the last at about the end of the ramp.
      if (step_us != 0) pace.sleep_step();
      if (lum.verbose) log_info("%s", line.c_str());
      if (send_universe()) return 1;
    }
    if (!unfinished) return 0;
  }
}

int lum_dimto(int64_t wait_us, const std::vector<std::string>& words) {
  printf("function[%d] - dimto ch:level wait(%dms)\n", 1, static_cast<int>(wait_us / 1000));
  // A channel given twice would be stepped towards both levels for ever.
  bool given[lum_channels + 1] = {};
  for (const std::string& word : words) {
    const int ch = parse_level_word(word).channel;
    if (ch < 1 || ch > lum_channels) continue;  // refused with its message below
    if (given[ch]) {
      log_error("error channel[%d] given twice!", ch);
      return 1;
    }
    given[ch] = true;
  }
  // Done once, before the loop, so that a flag set later is seen by check_channel. Numbers out of
  // range are ignored here.
  for (const std::string& word : words) clear_stop_flag(parse_level_word(word).channel);
  if (lum.verbose) log_info("dimto(step=%dms)", static_cast<int>(wait_us / 1000));
  mark_pacer pace;
  for (;;) {
    bool unfinished = false;
    std::string line = "send";
    for (const std::string& word : words) {
      level_word lw = parse_level_word(word);
      if (lw.channel < 1 || lw.channel > lum_channels) {
        log_error("error channel[%d] must be from 1..%d!", lw.channel, lum_channels);
        return 1;
      }
      int shared = shared_level(lw.channel);
      if (check_channel(lw.channel, shared)) return 1;
      int level = lw.level;
      // The two comparisons add 1 below the wanted level, subtract 1 above it and cancel at it:
      // from 10 towards 12 the passes give 11 and 12. Without a step time the wanted level is set
      // directly.
      if (wait_us != 0) level = shared + (lw.level > shared) - (lw.level < shared);
      set_level(lw.channel, level);
      if (level != lw.level) unfinished = true;
      if (lum.verbose) append_send(line, lw.channel, level);
    }
    if (lum.verbose) log_info("%s", line.c_str());
    if (send_universe()) return 1;
    if (!unfinished) return 0;
    pace.sleep_period(wait_us);
  }
}

int lum_dimto_time(const char* wait_word, const std::vector<std::string>& words) {
  srand(static_cast<unsigned>(time(nullptr)));
  int wait_ms = atoi(wait_word);
  int64_t ramp_us = static_cast<int64_t>(wait_ms) * 1000;
  // 0 stays 0 and means at once; other times below 10 ms become 10 ms.
  if (ramp_us != 0 && ramp_us < 10000) ramp_us = 10000;
  bool chosen = false;
  int maxw_ms = 0;
  if (const char* c = std::strchr(wait_word, ':')) {
    maxw_ms = std::max(atoi(c + 1), 10);
    // "5:100" picks 10, 20 and so on up to 100 ms, while "300:100" has no range to pick from and
    // takes 100 ms.
    if (wait_ms < maxw_ms) {
      ramp_us = random_time_us(static_cast<int>(ramp_us / 1000), maxw_ms);
      chosen = true;
    } else {
      ramp_us = static_cast<int64_t>(maxw_ms) * 1000;
    }
  }
  printf("function[%d] - dimto-time ch:level dim_time(%d", 7, wait_ms);
  if (chosen) printf("-%dms) => (%d", maxw_ms, static_cast<int>(ramp_us / 1000));
  printf("ms)\n");

  // The list below has room for lum_channels entries, and each word takes one, even when a channel
  // is repeated.
  if (words.size() > static_cast<size_t>(lum_channels)) {
    log_error("error to many channels(%d) in commandline!", lum_channels);
    return 1;
  }
  int16_t list[lum_channels];
  uint8_t start[lum_channels] = {}, target[lum_channels] = {};
  int count = 0, largest = 0;
  for (const std::string& word : words) {
    level_word lw = parse_level_word(word);
    if (lw.channel < 1 || lw.channel > lum_channels) {
      log_error("error channel[%d] must be from 1..%d!", lw.channel, lum_channels);
      return 1;
    }
    list[count++] = static_cast<int16_t>(lw.channel);
    target[lw.channel - 1] = static_cast<uint8_t>(lw.level);
    start[lw.channel - 1] = lum.expected[lw.channel - 1];
    largest = std::max(largest, std::abs(lw.level - shared_level(lw.channel)));
  }
  // With no channel to move, the run ends without sending a packet.
  if (largest == 0) {
    printf(" level unchanged!\n");
    return 0;
  }
  return dim_ramp(list, count, start, target, ramp_us, step_for(ramp_us, largest));
}
