// One second of timer work with 1,000 EnOcean devices of every kind in
// turn (taught in, sensors supervised, actuators with their channels): a
// quiet second, in which nothing is due, and a busy one, in which every
// sensor's silence limit has just passed, every actuator channel is due
// for a poll, every meter files its hour and every switch's on-time ends.
// No gateway port, so no telegram waits; the VLD devices are left
// unsupervised, so that the busy second writes nothing to the system log.
#include <stdlib.h>
#include <sys/time.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>

#include "daemon/families.h"
#include "enocean/enocean_device.h"
#include "enocean/enocean_family.h"
#include "enocean/esp_link.h"
#include "registry/device.h"

namespace {

constexpr int DEVICES = 1000;

using clock_type = std::chrono::steady_clock;

// Average wall time of one call to f in microseconds. Everything f does is counted, including any
// preparation inside it.
template <typename F>
double us_per_run(int runs, F&& f) {
  const auto start = clock_type::now();
  for (int i = 0; i < runs; i++) f();
  return std::chrono::duration<double, std::micro>(clock_type::now() - start).count() / runs;
}

// One walk over the global device list, calling the timer hook of each device that has one.
void second() {
  for (device* d = device_list; d; d = d->next)
    if (d->_check_timer) d->_check_timer(d, 0);
}

const struct {
  int type, block;
  const char* control;
} kinds[] = {{33, 0, "4"}, {34, 0, nullptr}, {35, 0, nullptr}, {35, 1, nullptr}, {35, 2, nullptr}, {35, 3, nullptr},
             {35, 4, nullptr}, {35, 5, nullptr}, {35, 6, nullptr}, {35, 7, nullptr}, {35, 8, nullptr}, {35, 9, nullptr},
             {35, 10, nullptr}, {36, 0, "4"}, {36, 1, "4"}, {36, 2, "4"}, {36, 3, nullptr}, {36, 4, nullptr},
             {36, 5, nullptr}, {37, 0, "1"}, {37, 1, nullptr}, {37, 2, "4"}, {37, 3, "2"}, {37, 4, "2"},
             {37, 5, nullptr}, {37, 6, nullptr}, {37, 7, nullptr}};
constexpr int KINDS = sizeof kinds / sizeof kinds[0];

// Taught in, with CYCLIC_INFO_MSG on, heard `age` seconds ago.
template <class T>
void heard(enocean_device* e, int32_t now, int32_t age) {
  // The cast is unchecked: T must be the type that belongs to e->kind, which the switch in prepare
  // takes care of. Bits 0 and 2 of flags are cleared and bit 1 is set, the rest stay: 0x0D becomes
  // 0x0A.
  T* t = static_cast<T*>(e);
  t->flags = (t->flags & ~5u) | 2;
  t->lastts = now - age;
}

// Sets the state the next timer walk finds, with times relative to now. It overwrites fields
// instead of adding to them, so it can be repeated on the same device before each run.
void prepare(device* dev, int32_t now, bool busy) {
  enocean_device* d = enocean_of(dev);
  const int32_t age = busy ? 3601 : 10;
  switch (d->kind) {
    case ENO_34: heard<eno_contact_device>(d, now, age); break;
    case ENO_35_1: heard<eno_temp_device>(d, now, age); break;
    case ENO_35_2: heard<eno_temphum_device>(d, now, age); break;
    case ENO_35_4: heard<eno_light_device>(d, now, age); break;
    case ENO_35_6: heard<eno_panel_device>(d, now, age); break;
    case ENO_35_7: heard<eno_multi_device>(d, now, age); break;
    case ENO_35_10: heard<eno_gas_device>(d, now, age); break;
    case ENO_35_9: {
      auto* m = static_cast<eno_meter_device*>(d);
      heard<eno_meter_device>(d, now, age);
      // Busy puts the time one second into the past, quiet an hour ahead, on all four channels.
      for (int c = 0; c < 4; c++) m->ch[c].timerhh = busy ? now - 1 : now + 3600;
      break;
    }
    case ENO_36_0:
    case ENO_36_1:
    case ENO_36_2: {
      auto* a = static_cast<eno_actuator_device*>(d);
      a->flags |= 1u << 17;
      for (int c = 0; c < a->channels; c++) {
        a->code[c] = esp_id_of_number(0x01000000u + static_cast<uint32_t>(c));
        a->lastts[c] = now - (busy ? 3301 : 10);
        if (d->kind == ENO_36_0) a->offtime[c] = busy ? now : 0;
      }
      break;
    }
    case ENO_37_0: {
      auto* s = static_cast<eno_vld_switch_device*>(d);
      s->code = esp_id_of_number(0x02000000u + static_cast<uint32_t>(dev->serial));
      // Flags and both timestamps are the same in either mode, which leaves timerhh as the sole
      // difference between busy and quiet.
      s->flags = 0;
      s->lastts = now - 10;
      s->status_ts = now;
      s->timerhh = busy ? now - 1 : now + 3600;
      break;
    }
    case ENO_37_2:
    case ENO_37_3: {
      auto* w = static_cast<eno_vld_actuator_device*>(d);
      w->code = esp_id_of_number(0x03000000u + static_cast<uint32_t>(dev->serial));
      w->flags = 0;
      w->lastts = now - 10;
      w->status_ts = now;
      break;
    }
    // Kinds without a case keep what make_devices gave them; second() still visits them, so they
    // count in both timings.
    default: break;
  }
}

void make_devices(int32_t now) {
  for (int i = 0; i < DEVICES; i++) {
    const auto& k = kinds[i % KINDS];
    const int n = i / KINDS + 1;
    // For i = 30 the row is 30 % 27 = 3, {35, 1}, and n = 30 / 27 + 1 = 2, giving serial 1002.
    // Types 33 and 34 use n alone. No two devices of a type share a serial.
    const int serial = k.type >= 35 ? k.block * 1000 + n : n;
    device* d = internal_add_device(k.type, serial, nullptr, 0, k.control, nullptr);
    if (!d) continue;
    d->_sync_paramsets(d, 99, 0);
    prepare(d, now, false);
  }
}

void reset(bool busy) {
  // The clock is read once, so all devices are set against the same second.
  const int32_t now = static_cast<int32_t>(time(nullptr));
  for (device* d = device_list; d; d = d->next) prepare(d, now, busy);
}

}  // namespace

int main() {
  install_families();
  char tmpl[] = "/tmp/qovd_bench_XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  setenv("QOVD_SYSROOT", tmpl, 1);
  make_devices(static_cast<int32_t>(time(nullptr)));
  int devices = 0;
  for (const device* d = device_list; d; d = d->next) devices++;

  reset(false);
  const double quiet = us_per_run(200, second);
  // A walk may use up what is due, so each run starts with a fresh reset. The resets are timed
  // alone below and subtracted when printing: 900 us with 300 us of resets is shown as 600.
  const double busy = us_per_run(20, [] {
    reset(true);
    second();
  });
  const double resets = us_per_run(20, [] { reset(true); });

  std::printf("bench_enocean_timer: %d EnOcean devices of %d kinds\n", devices, KINDS);
  std::printf("  quiet second (nothing due)                      %8.1f us per second\n", quiet);
  std::printf("  busy second (silences, hour sums, on-time ends)  %8.1f us per second\n", busy - resets);

  while (device_list) internal_delete_device(device_list->type, device_list->serial);
  rmdir(tmpl);
  return 0;
}
