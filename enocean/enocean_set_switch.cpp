// Commands of the switch actuators (kind 36.0): STATE, TOGGLE and
// INSTALL_TEST in the channel's telegram style, and the learn telegram of
// the "4BS-Eltako" style.
#include <algorithm>
#include <cstring>

#include "enocean/enocean_set_actuator.h"
#include "enocean/esp_send.h"

namespace {

using A = eno_actuator_device;

// The switching telegram of value v in the device's style; 1 when taken.
int send_switch(const eno_act_cmd& k, bool v) {
  const A& d = k.d;
  const int c = k.c;
  const bool inhibited = d.inhibit & (1u << c);
  const uint8_t on = v ? 1 : 0;
  switch (eno_style(d)) {
    case SW_RPS: return v ? eno_act_press(k, static_cast<uint8_t>(c % 4)) : eno_act_release(k);
    case SW_RPS2:
      // Each channel uses a pair of buttons: index 1 presses 2 for on and 3 for off. Once the
      // press is taken the command counts as sent, whatever the release returns.
      if (!eno_act_press(k, static_cast<uint8_t>(2 * (c % 4) + (v ? 0 : 1)))) return 0;
      eno_act_release(k);
      return 1;
    case SW_1BS: return eno_act_send(k, ESP_SEND_1BS, static_cast<uint8_t>(on | 8), 0, 0, 0);
    case SW_4BS_38_08:
    case SW_ELTAKO: {
      // The on-time in tenths, capped to fit the two bytes: 300 goes out as 0x01 0x2C.
      const int32_t t = d.flags & ACT_DEV_TIMER ? std::min<int32_t>(d.ontime[c], 65535) : 0;
      const uint8_t i = inhibited ? (eno_style(d) == SW_4BS_38_08 ? 4 : 2) : 0;
      return eno_act_send(k, ESP_SEND_4BS, 0x01, static_cast<uint8_t>(t >> 8), static_cast<uint8_t>(t),
                          static_cast<uint8_t>(on | 8 | i));
    }
    case SW_4BS_38_09:
      return eno_act_send(k, ESP_SEND_4BS, 0, 0, 0, static_cast<uint8_t>((v ? 0x2A : 0x1A) | (inhibited ? 1 : 0)));
    default: return 0;
  }
}

}  // namespace

int eno_switch_command(eno_act_cmd& k) {
  A& d = k.d;
  const int c = k.c;
  if (std::strcmp(k.a.name, "LEARN") == 0) {
    eno_act_send(k, ESP_SEND_4BS, 0x01, 0, 0, d.state[c] ? 0x29 : 0x28);
    return 0;
  }
  const bool inverted = d.flags & (1u << (c + 24));
  // STATE is turned by the inversion bit; other commands flip the stored state, which is already
  // in the actuator's sense.
  const bool v = std::strcmp(k.a.name, "STATE") == 0 ? k.a.on != inverted : !d.state[c];
  if (d.code[c] && eno_style(d) != SW_1BS) d.movets[c] = k.now;
  // Returns before the on-time and the teach bit are cleared, so both still hold for the next
  // command.
  if (!send_switch(k, v)) return eno_refuse(&d, k.a, "the gateway did not take the telegram");
  if (d.ontime[c]) {
    // Tenths rounded to whole units of k.now: 14 gives 1, 15 gives 2. The target is the opposite
    // of the commanded state, with the inversion taken out.
    d.offtime[c] = k.now + (d.ontime[c] + 5) / 10;
    d.target[c] = v == inverted ? 1 : 0;
  } else {
    d.offtime[c] = 0;
  }
  d.flags &= ~eno_teach_bit(c);
  d.ontime[c] = 0;
  // With no actuator ID stored, the sent value is taken as the state at once.
  if (!d.code[c]) {
    d.state[c] = v ? 1 : 0;
    eno_event(&d, c + 1, "STATE");
  }
  eno_event(&d, c + 1, "WORKING");
  eno_send();
  return 1;
}
