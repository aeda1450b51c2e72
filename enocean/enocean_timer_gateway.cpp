// The once-a-second work of the air-conditioning gateway (36.3: its
// teach-in, reachability) and of the battery valve (36.4: reachability and
// the steps of the daemon's PI controller, whose valve position the valve
// learns when its next telegram is answered).
#include "core/log.h"
#include "core/numeric.h"
#include "enocean/enocean_set.h"
#include "enocean/enocean_timer.h"
#include "enocean/esp_send.h"

namespace {

constexpr uint32_t TEACH = 1u << 11, CYCLIC = 1u << 17, UNREACH = 1u << 18, STICKY = 1u << 20;
constexpr uint32_t SUMMER = 1u << 4, CONTROLLER = 1u << 9;

// The flag is set along with the events, so the callers' test for UNREACH keeps the report from
// repeating every second. STICKY is set too and is not cleared here.
void report_unreach(device* d, uint32_t& flags) {
  flags |= UNREACH | STICKY;
  eno_event(d, 0, "UNREACH");
  eno_event(d, 0, "STICKY_UNREACH");
  eno_send();
}

}  // namespace

void eno_timer_gateway(enocean_device* e, const eno_tick& t) {
  auto& d = *static_cast<eno_intesis_device*>(e);
  if (d.flags & TEACH) {
    // Teach-ins of 4BS-20-10, 4BS-20-11 and 4BS-10-03 (manufacturer 7FF).
    if (serial_interface* iface = eno_gateway(&d)) {
      const esp_sender_base base = eno_sender_base(d.id_base, d.flags, iface);
      const uint8_t queries[3][3] = {{0x80, 0x87, 0xFF}, {0x80, 0x8F, 0xFF}, {0x40, 0x1F, 0xFF}};
      // Each query uses the next sender offset, wrapped to 7 bits: id 126 gives 126, 127 and 0.
      for (int n = 0; n < 3; n++)
        send_esp_command(iface, base, static_cast<uint8_t>((d.id + n) & 0x7F), ESP_SEND_4BS, queries[n][0],
                         queries[n][1], queries[n][2], 0x80, 0);
    }
    // Cleared with or without a gateway, so a request is handled once and not retried each second.
    d.flags &= ~TEACH;
  }
  // A device never heard from (lastts 0) is not reported.
  if (d.lastts && eno_age(t, d.lastts) > 1800 && (d.flags & CYCLIC) && !(d.flags & UNREACH)) {
    write_syslog(4, "QOV%02d%05d:0.UNREACH last(%llds)", d.type, d.serial, static_cast<long long>(eno_age(t, d.lastts)));
    report_unreach(&d, d.flags);
  }
}

void eno_timer_valve(enocean_device* e, const eno_tick& t) {
  auto& d = *static_cast<eno_valve_device*>(e);
  bool silent = false;
  // Summer mode allows 7500 s of silence instead of 1500. The result is only noted here, and the
  // events go out after the controller step.
  if (d.lastts && (d.flags & CYCLIC) && !(d.flags & UNREACH) &&
      eno_age(t, d.lastts) > (d.flags & SUMMER ? 7500 : 1500)) {
    write_syslog(4, "QOV%02d%05d:0.UNREACH last(%llds)", 36, d.serial, static_cast<long long>(eno_age(t, d.lastts)));
    silent = true;
  }
  // A tz of 0 turns the controller off; otherwise it is the step length in seconds.
  if (d.tz && (d.flags & CONTROLLER) && eno_age(t, d.last_ctrl) >= d.tz) {
    // With xp 0 the valve keeps its position, but the step still counts as done.
    if (d.xp != 0) {
      // Temperatures are held in tenths, so 215 enters as 21.5. The integral part lives on in d.i
      // between steps.
      const float out = pid_controller(&d.i, nullptr, d.tz, d.xp, d.tn, 0, d.temperature / 10.0f, d.setpoint / 10.0f,
                                       0, 10000);
      const float rounded = round_pival(out, d.h, 0.1f, 100);
      // Limited before the cast, as a float outside the range of uint8_t has no defined
      // conversion.
      d.valve = static_cast<uint8_t>(rounded < 0 ? 0 : rounded > 100 ? 100 : rounded);
    }
    // Counted from now, so missed steps are not made up.
    d.last_ctrl = t.now;
  }
  if (silent && (d.flags & CYCLIC) && !(d.flags & UNREACH)) report_unreach(&d, d.flags);
}
