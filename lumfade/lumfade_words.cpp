// Number words of the command line and playlists, random picks, clamping.
#include "lumfade/lumfade.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

// Turns words such as 5:10:50 into a channel and up to two values, and supplies the clamping,
// random picks and step times used by the dimming functions. Parsing reports no errors: text
// without a leading number reads as 0, and callers check the channel range.
int clamp_level(long v) {
  return v < 0 ? 0 : v > 255 ? 255 : static_cast<int>(v);
}

long random_between(long lo, long hi) {
  if (hi <= lo) return lo;
  return lo + static_cast<long>(rand() % (static_cast<long long>(hi) - lo + 1));
}

int64_t random_time_us(int t1_ms, int t2_ms) {
  // Picks in steps of 10 ms: 20 and 55 give 20, 30, 40 or 50 ms.
  long k = random_between(0, (static_cast<long>(t2_ms) - t1_ms) / 10);
  return (static_cast<int64_t>(t1_ms) + 10LL * k) * 1000;
}

int64_t step_for(int64_t ramp_us, int diff) {
  if (ramp_us == 0) return 0;
  // About one level per step, but at least 10 ms: 1000 ms over 200 levels would be 5 ms, so 10 ms
  // and two levels per step result.
  int64_t step = diff > 0 ? std::llround(static_cast<double>(ramp_us) / diff) : ramp_us;
  return step < 10000 ? 10000 : step;
}

namespace {

long bounded(const char* text) {
  long v = atol(text);
  return v < -1000000000L ? -1000000000L : v > 1000000000L ? 1000000000L : v;
}

}  // namespace

channel_word parse_channel_word(const char* word) {
  channel_word w;
  w.channel = atoi(word);
  const char* c = std::strchr(word, ':');
  if (!c) return w;
  w.colon = true;
  if (c[1]) {
    w.a = bounded(c + 1);
    w.values = 1;
  }
  const char* c2 = std::strchr(c + 1, ':');
  if (c2) {
    w.b = bounded(c2 + 1);
    w.values = 2;
  }
  return w;
}
