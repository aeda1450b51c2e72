// The once-a-second work of the VLD switch and dimmer actuators (37.2,
// 37.3) and the VLD blind (37.4): status queries that a command left due
// or that a silent device needs, the blind's running times, UNREACH, and
// the actuators' on-time ends.
#include <cstdio>

#include "enocean/enocean_set.h"
#include "enocean/enocean_timer.h"
#include "enocean/esp_send.h"

namespace {

using W = eno_vld_actuator_device;
using B = eno_vld_blind_device;

constexpr uint32_t CYCLIC = 2;
constexpr uint8_t ALL_OUTPUTS = 0x1E;

// A device silent for ten minutes that was not asked for as long.
template <class T>
bool poll_due(const T& d, const eno_tick& t) {
  return (d.flags & CYCLIC) && eno_age(t, d.lastts) > 600 && eno_age(t, d.status_ts) > 600;
}

void actuator(W& d, const eno_tick& t) {
  const bool asked = d.pending & 0x21;
  bool query;
  if (d.reqts && asked && eno_age(t, d.reqts) >= 2) {
    if (d.pending & 1) d.reqts = t.now;
    query = true;
  } else {
    query = poll_due(d, t);
  }
  serial_interface* iface = eno_esp3_gateway(&d);
  if (query && iface) {  // without a gateway the query stays due
    d.status_ts = t.now;
    d.pending &= ~0x21;
    send_esp3_vld_status_query(iface, d.code, ALL_OUTPUTS);
  }
  if (eno_vld_unreach(&d, d.flags, d.lastts, d.reqts, t)) {
    for (int c = 0; c < d.channels && c < ENO_ACT_CHANNELS; c++) {
      if (!d.timer[c]) continue;
      d.timer[c] = 0;
      eno_event(&d, c + 1, "WORKING");
    }
    eno_send();
  }
  for (int c = 0; c < d.channels && c < ENO_ACT_CHANNELS; c++) {
    if (!eno_due(t, d.timer[c])) continue;
    d.timer[c] = 0;
    char value[32];
    if (d.kind == ENO_37_3)
      std::snprintf(value, sizeof value, "%.2f", d.timerstate[c] / 100.0);
    else
      std::snprintf(value, sizeof value, "%s", d.timerstate[c] ? "1" : "0");
    const int32_t ontime = d.ontime[c];
    d.ontime[c] = 0;
    eno_set_through(&d, c + 1, d.kind == ENO_37_3 ? "LEVEL" : "STATE", value);
    d.ontime[c] = ontime;
  }
}

void blind(B& d, const eno_tick& t) {
  serial_interface* iface = eno_esp3_gateway(&d);
  const bool answer_due = d.reqts && (d.pending & 1) && eno_age(t, d.reqts) >= 2;
  if (answer_due || poll_due(d, t)) {
    if (answer_due) d.reqts = t.now;
    const uint8_t query[] = {0xD2, 0xF3};
    if (iface) {
      if (eno_send_vld(iface, d.code, query, sizeof query)) d.pending &= ~1;
      d.status_ts = t.now;
    }
  } else {
    // The running times the actuator is to learn, one telegram per channel.
    for (int i = 0; i < d.channels && i < ENO_BLIND_CHANNELS; i++) {
      if (!d.cpend[i]) continue;
      const bool vt = d.cpend[i] & 1, rot = d.cpend[i] & 2;
      const uint8_t io = static_cast<uint8_t>(d.iomap[i] ? d.iomap[i] - 1 : i);
      const uint8_t msg[] = {0xD2,
                             static_cast<uint8_t>(vt ? d.set_vt[i] >> 8 : 0x7F),
                             static_cast<uint8_t>(vt ? d.set_vt[i] : 0xFF),
                             static_cast<uint8_t>(rot ? d.set_rot[i] : 0xFF),
                             0x07,
                             static_cast<uint8_t>((io & 0x0F) << 4 | 5)};
      if (iface && eno_send_vld(iface, d.code, msg, sizeof msg)) d.cpend[i] = 0;
    }
  }
  if (eno_vld_unreach(&d, d.flags, d.lastts, d.reqts, t)) eno_send();
}

}  // namespace

void eno_timer_vld_actuators(enocean_device* d, const eno_tick& t) {
  if (d->kind == ENO_37_4) {
    auto& b = *static_cast<B*>(d);
    if (b.code) blind(b, t);
    return;
  }
  auto& w = *static_cast<W*>(d);
  if (w.code) actuator(w, t);
}
