// Step pacing: a mark that follows the sleeps, or a fixed schedule of steps.
#include "lumfade/lumfade.h"

#include <ctime>

int64_t now_us() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

void sleep_us(int64_t us) {
  if (us <= 0) return;
  timespec ts{static_cast<time_t>(us / 1000000), static_cast<long>(us % 1000000) * 1000};
  while (nanosleep(&ts, &ts) != 0) {
  }
}

namespace {

// Whole milliseconds left until due; 1 ms when late or beyond one period.
int64_t sleep_before(int64_t due, int64_t now, int64_t period) {
  int64_t ms = (due - now) / 1000;
  if (ms < 1 || ms * 1000 > period) ms = 1;
  return ms * 1000;
}

}  // namespace

void mark_pacer::sleep_period(int64_t period_us) {
  int64_t now = now_us();
  int64_t s = sleep_before(mark + period_us, now, period_us);
  sleep_us(s);
  mark = now + s;
}

void fixed_pacer::sleep_step() {
  sleep_us(sleep_before(due, now_us(), step));
  due += step;
}
