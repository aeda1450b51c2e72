// Commands of the dimmer actuators (kind 36.1): LEVEL, OLD_LEVEL, TOGGLE and
// INSTALL_TEST with the channel's ramp and on-time, and the learn telegram
// of the "4BS-Eltako" style. Levels run 0..100 in that style, else 0..255.
#include <algorithm>
#include <cstring>

#include "enocean/enocean_set_actuator.h"
#include "enocean/esp_send.h"
#include "registry/events.h"

namespace {

using A = eno_actuator_device;

int level_of(const eno_act_cmd& k, int scale) {
  const A& d = k.d;
  const int c = k.c;
  const int last = d.laststate[c] ? d.laststate[c] : scale;
  const char* name = k.a.name;
  if (std::strcmp(name, "LEVEL") == 0) return static_cast<int>(eno_clamp(eno_trunc(k.a.real * scale), 0, scale));
  if (std::strcmp(name, "OLD_LEVEL") == 0) return last;
  if (std::strcmp(name, "TOGGLE") == 0) return d.state[c] ? 0 : last;
  return d.state[c] ? 0 : scale;  // INSTALL_TEST
}

}  // namespace

int eno_dimmer_command(eno_act_cmd& k) {
  A& d = k.d;
  const int c = k.c;
  const uint32_t style = eno_style(d);
  const bool inhibited = d.inhibit & (1u << c);
  if (std::strcmp(k.a.name, "LEARN") == 0) {
    eno_act_send(k, ESP_SEND_4BS, 0x02, d.state[c], 0, d.state[c] ? 0x29 : 0x28);
    return 0;
  }
  const int scale = style == DIM_ELTAKO ? 100 : 255;
  const int level = level_of(k, scale);
  // ramptime is in tenths and rounds to the nearest second: 14 gives 1, 15 gives 2.
  const int32_t ramp = (d.ramptime[c] + 5) / 10;  // seconds
  const auto L = static_cast<uint8_t>(level);
  if (d.code[c]) d.movets[c] = k.now;
  int sent = 0;
  if (style == DIM_4BS_38_08 || style == DIM_ELTAKO) {
    // The condition reads as (level || ramp), so a ramp down to 0 still sets bit 0.
    uint8_t b = level || ramp ? 1 : 0;
    if (style == DIM_ELTAKO && inhibited) b |= 2;
    sent = eno_act_send(k, ESP_SEND_4BS, 0x02, L, static_cast<uint8_t>(std::min<int32_t>(ramp, 255)),
                        static_cast<uint8_t>(b | 8));
  } else if (style == DIM_4BS_38_09) {
    // The ramp is held at 16 bits.
    const int32_t t = std::min<int32_t>(ramp, 65535);
    sent = eno_act_send(k, ESP_SEND_4BS, L, static_cast<uint8_t>(t >> 8), static_cast<uint8_t>(t),
                        static_cast<uint8_t>(0x6A | (inhibited ? 1 : 0)));
  }
  // A style that none of the branches handles leaves sent at 0 and is refused here too.
  if (!sent) return eno_refuse(&d, k.a, "the gateway did not take the telegram");
  d.cflags[c] = static_cast<uint8_t>((d.cflags[c] & ~1) | (d.ontime[c] ? 1 : 0));
  if (ramp && d.ontime[c]) d.ontime[c] += (style == DIM_ELTAKO ? ramp : ramp * 10) + 10;
  // Must run before state is overwritten below: OLD_LEVEL, TOGGLE and the target after the on-time
  // all read laststate.
  if (d.state[c]) d.laststate[c] = d.state[c];
  if (d.ontime[c]) {
    // Tenths round to whole seconds again, so an ontime of 25 ends 3 seconds from now.
    d.offtime[c] = k.now + (d.ontime[c] + 5) / 10;
    d.target[c] = level > 0 ? 0 : d.laststate[c];
  } else {
    d.offtime[c] = 0;
  }
  // On-time and ramp serve one command only; the next one has to bring its own.
  d.ontime[c] = d.ramptime[c] = 0;
  make_wd(&d, static_cast<uint16_t>(c + 1));
  // With a code set, the new level is not entered in state here, only WORKING is reported. Without
  // one, the sent level becomes the state at once.
  if (d.code[c]) {
    execute_event_put_s("WORKING", "1");
    d.cflags[c] |= 2;
  } else {
    d.state[c] = L;
    execute_event_put("LEVEL");
    execute_event_put("WORKING");
  }
  eno_send();
  return 1;
}
