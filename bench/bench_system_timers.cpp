// The once-a-second work of 200 system devices of 16 channels each (timer
// devices, command devices with command timers, host watches): the cost of
// a quiet second, in which nothing is due, and of a busy second, in which
// every timer channel fires.
#include <stdlib.h>
#include <sys/time.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>

#include "daemon/families.h"
#include "core/strutil.h"
#include "logic/system_family.h"
#include "registry/device.h"
#include "registry/param_values.h"

namespace {

// Times one pass of the per-second device work in two states of the same device list. make_devices
// sets up three groups whose deadlines lie far ahead, and second() then walks the list as a
// daemon's tick would. make_busy overwrites those deadlines before each busy run, which is why the
// quiet measurement has to come first.
constexpr int TIMER_DEVICES = 80, COMMAND_DEVICES = 80, HOST_WATCHES = 40;

using clock_type = std::chrono::steady_clock;

template <typename F>
double us_per_run(int runs, F&& f) {
  const auto start = clock_type::now();
  for (int i = 0; i < runs; i++) f();
  return std::chrono::duration<double, std::micro>(clock_type::now() - start).count() / runs;
}

// One pass of the per-second work over every device.
void second() {
  // Devices without a _check_timer are passed over, so the figure includes the walk over the whole
  // list.
  for (device* d = device_list; d; d = d->next)
    if (d->_check_timer) d->_check_timer(d, 0);
}

// The result has 32 bits, which span about 49.7 days of milliseconds, so it serves to compare near
// points in time and is not a full date.
uint32_t now_ms() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  return milliseconds(tv.tv_sec, tv.tv_usec);
}

void make_devices() {
  const uint32_t now = static_cast<uint32_t>(time(nullptr));
  // Two absolute times in seconds, about 27.8 and 55.6 hours ahead, so neither is reached while
  // the benchmark runs.
  const std::string far = "T" + std::to_string(now + 100000) + "/T" + std::to_string(now + 200000);
  for (int i = 1; i <= TIMER_DEVICES; i++) {
    device* d = internal_add_device(SYSTEM_TYPE, i, nullptr, 0, nullptr, "CHANNELS=16");
    d->_sync_paramsets(d, 99, 0);
    for (int16_t ch = 1; ch <= 16; ch++) set_parameter(SET_SETVALUE, d, ch, "TIMER_SET", far.c_str(), 0);
  }
  const std::string preset = "T" + std::to_string(now + 100000);
  for (int i = 1; i <= COMMAND_DEVICES; i++) {
    // The groups share SYSTEM_TYPE, so their serials must not overlap: 1 to 80, 1001 to 1080 and
    // 3001 to 3040.
    device* d = internal_add_device(SYSTEM_TYPE, 1000 + i, nullptr, 0, "1", "CHANNELS=16");
    d->_sync_paramsets(d, 99, 0);
    for (int16_t ch = 1; ch <= 16; ch++) {
      set_parameter(SET_PUTPARAMSET, d, ch, "CMD_TIMER", "true", 0);
      set_parameter(SET_PUTPARAMSET, d, ch, "TIMER_PRESET", preset.c_str(), 0);
    }
  }
  for (int i = 1; i <= HOST_WATCHES; i++) {
    device* d = internal_add_device(SYSTEM_TYPE, 3000 + i, nullptr, 0, nullptr, nullptr);
    d->_sync_paramsets(d, 99, 0);
    sys_ping_rec* p = as_ping_rec(d);
    for (int ch = 0; ch < 16; ch++) {
      p->host[ch] = "127.0.0.1";
      // One hour ahead on the scale of now_ms, the clock that next_probe is set from here.
      p->next_probe[ch] = now_ms() + 3600 * 1000;  // answered a moment ago
    }
  }
}

// Every timer channel due now; every host watch waiting for an answer.
void make_busy() {
  const uint32_t now = static_cast<uint32_t>(time(nullptr));
  // A device that yields neither a timer record nor a ping record is left as it is.
  for (device* d = device_list; d; d = d->next) {
    if (sys_timer_rec* t = as_timer_rec(d)) {
      for (int ch = 0; ch < 16; ch++) {
        t->timer_next[ch] = now;
        t->timer_word[ch] = 0;
      }
    } else if (sys_ping_rec* p = as_ping_rec(d)) {
      for (int ch = 0; ch < 16; ch++) p->probe_wait[ch] = 5;
    }
  }
}

}  // namespace

int main() {
  install_families();
  char tmpl[] = "/tmp/qovd_bench_XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  // Set before make_devices, so that device code already finds the temporary root in the
  // environment.
  setenv("QOVD_SYSROOT", tmpl, 1);
  make_devices();
  int devices = 0;
  for (const device* d = device_list; d; d = d->next) devices++;

  const double quiet = us_per_run(200, second);
  // Rearming is inside the timed function, so its cost is part of the busy figure. It is repeated
  // for each run so that all 20 start from the same due state and not from what the run before
  // left.
  const double busy = us_per_run(20, [] {
    make_busy();
    second();
  });

  std::printf("bench_system_timers: %d system devices of 16 channels (%d timer, %d command, %d host watch)\n",
              devices, TIMER_DEVICES, COMMAND_DEVICES, HOST_WATCHES);
  std::printf("  quiet second (nothing due)                 %8.1f us per second\n", quiet);
  std::printf("  busy second (%4d timer channels firing)    %8.1f us per second\n", TIMER_DEVICES * 16, busy);

  while (device_list) internal_delete_device(device_list->type, device_list->serial);
  // rmdir takes only an empty directory, so this works as long as the run has left nothing below
  // it.
  rmdir(tmpl);
  return 0;
}
