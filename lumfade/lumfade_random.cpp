// Function 6: random levels per pass, set at once or ramped over the pass.
#include "lumfade/lumfade.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

// Draws a random level for each listed channel once per pass, num times. The wait word gives the
// range of pass times and a flag: with d the pass time is the length of a ramp to the new levels,
// otherwise they are set at once and the pass time is slept. Both ways go through dim_ramp, which
// checks the channels, writes the levels and sends the packets.
struct random_timing {
  int min_ms = 10;
  int max_ms = 10;
  char flag = 0;
};

// The wait word min[:max[:d]].
random_timing parse_timing(const char* wait_word) {
  random_timing t;
  t.min_ms = std::max(atoi(wait_word), 10);
  t.max_ms = 0;
  if (const char* c = std::strchr(wait_word, ':')) {
    t.max_ms = atoi(c + 1);
    // A second part that is no number serves as the flag: "500:d" means 500 ms with flag d, and
    // "500:900:d" means 500 to 900 ms with flag d.
    if (t.max_ms == 0) t.flag = c[1];
    if (const char* c2 = std::strchr(c + 1, ':')) t.flag = c2[1];
  }
  // A missing or smaller maximum leaves a fixed time, the minimum.
  if (t.max_ms < t.min_ms) t.max_ms = t.min_ms;
  return t;
}

// Level bounds of a word channel[:a[:b]].
void level_bounds(const channel_word& w, long& lo, long& hi) {
  lo = 0;
  hi = 255;
  // "5" allows 0 to 255, "5:80" allows 0 to 80 and "5:40:80" allows 40 to 80. An upper value
  // outside 1 to 255 counts as 255.
  if (w.values >= 1 && w.a >= 1 && w.a <= 255) hi = w.a;
  if (w.values == 2) {
    lo = std::max(w.a, 0L);
    hi = (w.b >= 1 && w.b <= 255) ? w.b : 255;
    // Reversed bounds keep the second as the top: "5:80:40" allows 0 to 40.
    if (hi <= lo) lo = 0;
  }
}

}  // namespace

int lum_random(int num, const char* wait_word, const std::vector<std::string>& words) {
  srand(static_cast<unsigned>(time(nullptr)));
  random_timing t = parse_timing(wait_word);
  printf("function[%d] - random color num(%d) wait(%d", 6, num, t.min_ms);
  if (t.max_ms > t.min_ms) printf("-%d", t.max_ms);
  printf("ms)\n");
  if (lum.verbose)
    log_info("random color num=%d min_step=%dms max_step=%dms", num, t.min_ms, t.max_ms);
  if (words.size() > static_cast<size_t>(lum_channels)) {
    log_error("error to many channels(%d) in commandline!", lum_channels);
    return 1;
  }
  mark_pacer pace;
  for (int pass = 0; pass < num; ++pass) {
    int64_t step_us =
        std::max<int64_t>(10000, 1000 * (t.min_ms + random_between(0, t.max_ms - t.min_ms)));
    int16_t list[lum_channels];
    uint8_t start[lum_channels] = {}, target[lum_channels] = {};
    int count = 0, largest = 0;
    for (const std::string& word : words) {
      channel_word w = parse_channel_word(word.c_str());
      if (w.channel < 1 || w.channel > lum_channels) {
        log_error("error channel[%d] must be from 1..%d!", w.channel, lum_channels);
        return 1;
      }
      long lo, hi;
      level_bounds(w, lo, hi);
      int level = static_cast<int>(random_between(lo, hi));
      list[count++] = static_cast<int16_t>(w.channel);
      target[w.channel - 1] = static_cast<uint8_t>(level);
      start[w.channel - 1] = lum.expected[w.channel - 1];
      largest = std::max(largest, std::abs(level - shared_level(w.channel)));
    }
    if (t.flag == 'd') {
      if (largest && dim_ramp(list, count, start, target, step_us, step_for(step_us, largest)))
        return 1;
      // The ramp itself takes up the pass time, so no sleep follows.
      continue;
    }
    if (largest && dim_ramp(list, count, start, target, 0, 0)) return 1;
    // No wait after the last pass, as nothing is left to send.
    if (pass + 1 < num) pace.sleep_period(step_us);
  }
  return 0;
}
