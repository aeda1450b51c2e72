// DALI commands of several frames: fade time and rate, ramp time, colour;
// and ON_TIME, which waits for the next switching command.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/strutil.h"
#include "enocean/dali_bus.h"
#include "enocean/dali_device.h"
#include "enocean/dali_set.h"
#include "registry/device.h"
#include "registry/events.h"

namespace {

// Turns the named settings into runs of 16-bit frames in the bus's ring; ON_TIME is only kept in
// the device record. A run first loads values into the data transfer registers and then sends the
// command that uses them, so its frames must stay in order. dali_set_sequence picks the case by
// name. Fades and ramps go straight to queue_all, while a colour passes through parse_colour,
// which also updates d->rgbw, and set_colour, which queues up to twelve frames and publishes.
constexpr uint16_t DTR0 = 0xA300, DTR1 = 0xC300, DTR2 = 0xC500;
constexpr uint16_t ENABLE_DT8 = 0xC108;
constexpr uint16_t STORE_FADE_TIME = 0x12E, STORE_FADE_RATE = 0x12F;
constexpr uint16_t ACTIVATE = 0x1E2, SET_TEMP_RGB = 0x1EB, SET_TEMP_WAF = 0x1EC;
constexpr int MASK = 255;
constexpr int32_t MAX_ON_TIME = 86400;


// Queues the frames in order, all or (when the ring lacks the room for
// them) none.
bool queue_all(dali_bus* bus, dali_device* d, std::initializer_list<uint16_t> frames) {
  // Room is checked before the first frame, so a ring that is too full does not take the start of
  // a run.
  if (dali_ring_room(bus) < static_cast<int>(frames.size())) {
    dali_ring_refused(bus);
    return false;
  }
  for (uint16_t f : frames)
    if (!queue_dali_packet(bus, d, f)) return false;
  return true;
}

// The fade time code nearest to a ramp of t tenths of a second.
int ramp_code(double seconds) {
  long t = static_cast<long>(std::trunc(seconds * 10));
  if (t <= 0) return 0;
  if (t <= 8) return 1;
  t = std::min(t, 900L);
  // Each code above 2 stands for about 7/5 of the time before it, so dividing by that until about
  // one second is left counts up to the code. For 2.0 s t goes 20, 14, 10 and n ends at 4; the cap
  // of 900 ends at 15.
  int n = 2;
  while (10 * t > 125) {
    t = 5 * t / 7;
    n++;
  }
  return n;
}

// The colour text: "rgb(" or "rgbw(" skipped, then R, G, B, W, A, F.
struct colour {
  // MASK marks a colour that was not given.
  int v[6] = {MASK, MASK, MASK, MASK, MASK, MASK};
};

colour parse_colour(const char* text, uint32_t& rgbw) {
  colour c;
  const char* p = text;
  if (!std::strncmp(p, "rgbw(", 5))
    p += 5;
  else if (!std::strncmp(p, "rgb(", 4))
    p += 4;
  for (int k = 0; k < 6; k++) {
    char* end = nullptr;
    const long n = std::strtol(p, &end, 10);
    if (end == p) break;
    const int shift = 24 - 8 * k;
    if (k < 3) {
      if (n >= 0 && n < MASK) {
        c.v[k] = static_cast<int>(n);
      } else if (n >= MASK) {
        c.v[k] = 254;
      }
      // rgbw keeps the full 255 where the frame value stops at 254, because 255 is MASK.
      // "rgb(255,0,10)" gives 254, 0, 10 and upper bytes FF000A; a negative number leaves its
      // colour unchanged.
      if (n >= 0) rgbw = (rgbw & ~(0xFFu << shift)) | (static_cast<uint32_t>(std::min(n, 255L)) << shift);
    } else if (n >= 0 && n < MASK) {
      c.v[k] = static_cast<int>(n);
      if (k == 3) rgbw = (rgbw & ~0xFFu) | static_cast<uint32_t>(n);
    }
    p = end;
    while (*p == ' ') p++;
    if (*p != ',') break;
    p++;
  }
  return c;
}

int set_colour(dali_device* d, int i, dali_bus* bus, uint16_t bits, const char* value) {
  // parse_colour writes into d->rgbw at once, so the old value is needed to undo it on a refusal.
  const uint32_t before = d->rgbw;
  const colour c = parse_colour(value, d->rgbw);
  const bool rgb = c.v[0] != MASK || c.v[1] != MASK || c.v[2] != MASK;
  const bool waf = c.v[3] != MASK || c.v[4] != MASK || c.v[5] != MASK;
  // The whole sequence or nothing: a colour half sent would leave the
  // lamp's registers set for the next command.
  const int frames = (rgb ? 5 : 0) + (waf ? 5 : 0) + (rgb || waf ? 2 : 0);
  if (dali_ring_room(bus) < frames) {
    d->rgbw = before;
    dali_ring_refused(bus);
    return SET_REFUSED;
  }
  bool ok = true;
  auto dtr = [](uint16_t base, int v) { return static_cast<uint16_t>(base + v); };
  // ENABLE_DT8 holds only for the command right after it, so each of these commands has its own.
  if (rgb)
    ok = queue_all(bus, d, {dtr(DTR0, c.v[0]), dtr(DTR1, c.v[1]), dtr(DTR2, c.v[2]), ENABLE_DT8,
                            static_cast<uint16_t>(bits | SET_TEMP_RGB)});
  if (ok && waf)
    ok = queue_all(bus, d, {dtr(DTR0, c.v[3]), dtr(DTR1, c.v[4]), dtr(DTR2, c.v[5]), ENABLE_DT8,
                            static_cast<uint16_t>(bits | SET_TEMP_WAF)});
  // A single ACTIVATE after both groups makes them take effect together.
  if (ok && (rgb || waf)) ok = queue_all(bus, d, {ENABLE_DT8, static_cast<uint16_t>(bits | ACTIVATE)});
  if (ok && (rgb || waf)) check_dali_buffer(nullptr, bus);
  dali_publish(d, static_cast<int16_t>(i + 1), "RGBW");
  send_rpc_events(0);
  return 1;
}

}  // namespace

// Returns 0 when done, SET_REFUSED when the ring takes no more, 1 for a handled colour and -1 for
// a name that is not one of these.
int dali_set_sequence(dali_device* d, int i, dali_bus* bus, const char* name, const char* value) {
  const double v = dali_value(value);
  // The address sits above the nine command bits: address 5 gives 0x0A00, and with STORE_FADE_TIME
  // the frame is 0x0B2E.
  const auto bits = static_cast<uint16_t>(dali_command_address(d, i) << 9);
  if (same_text(name, "FADE_TIME")) {
    const long t = static_cast<long>(v);
    return queue_all(bus, d, {static_cast<uint16_t>(DTR0 + (t < 0 || t > 15 ? 15 : t)),
                              static_cast<uint16_t>(bits | STORE_FADE_TIME)})
               ? 0
               : SET_REFUSED;
  }
  if (same_text(name, "FADE_RATE")) {
    long r = static_cast<long>(v);
    // 0 becomes 1, while a negative rate or one above 15 becomes 15.
    if (r == 0) r = 1;
    if (r < 0 || r > 15) r = 15;
    return queue_all(bus, d, {static_cast<uint16_t>(DTR0 + r), static_cast<uint16_t>(bits | STORE_FADE_RATE)})
               ? 0
               : SET_REFUSED;
  }
  if (same_text(name, "RAMP_TIME")) {
    return queue_all(bus, d, {static_cast<uint16_t>(DTR0 + ramp_code(v)), static_cast<uint16_t>(bits | STORE_FADE_TIME)})
               ? 0
               : SET_REFUSED;
  }
  if (same_text(name, "ON_TIME")) {
    d->on_time[i] = static_cast<int32_t>(std::clamp(v, 0.0, static_cast<double>(MAX_ON_TIME)));
    return 0;
  }
  if (same_text(name, "RGBW") || same_text(name, "COLOR")) return set_colour(d, i, bus, bits, value);
  return -1;
}
