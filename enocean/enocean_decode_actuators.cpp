// Decoders of the answers of actuators driven with the daemon's own sender
// IDs (type 36): switch, dimmer and blind channels (36.0-36.2), the
// air-conditioning gateway (36.3) and the battery valve (36.4), which waits
// for the daemon's answer to every status telegram.
#include <syslog.h>

#include <algorithm>
#include <climits>

#include "core/config.h"
#include "core/log.h"
#include "core/numeric.h"
#include "enocean/enocean_decode.h"
#include "enocean/esp_link.h"
#include "enocean/esp_send.h"
#include "registry/events.h"
#include "registry/paramset_store.h"

namespace {

using A = eno_actuator_device;
using G = eno_intesis_device;
using V = eno_valve_device;

// These devices mark unreachability in bit 18 because the low flag bits are taken: bits 0-2 hold
// the COMMAND style of the channel kinds, and bit 2 means SELF_CONTROL on the valve. The common
// tail, which clears bit 2, would therefore corrupt them.
constexpr uint32_t UNREACHABLE = 1u << 18;

// Arrays count channels from 0 and events from 1; event channel 0 stands for the device as a
// whole.
uint16_t ch(int c) { return static_cast<uint16_t>(c + 1); }

// Reachable again: bit 18 cleared, RSSI_PEER and UNREACH on channel 0.
void reachable(device* d, uint32_t& flags, bool still_unreachable, const eno_rx& rx) {
  const bool was = flags & UNREACHABLE;
  // A device with several channels keeps the flag until its last silent channel has answered; the
  // strength is still stored and reported meanwhile.
  if (!still_unreachable) flags &= ~UNREACHABLE;
  if (rx.dbm) d->rssi = static_cast<int16_t>(rx.dbm);
  if (was && !still_unreachable) {
    eno_event(d, 0, "RSSI_PEER");
    eno_event(d, 0, "UNREACH");
  } else if (rx.dbm) {
    eno_event(d, 0, "RSSI_PEER");
  }
}

// ---- 36.0-36.2 switch, dimmer, blind channels ----

// The "4BS-Eltako" COMMAND style of each kind.
int eltako_style(enocean_kind k) { return k == ENO_36_0 ? 4 : k == ENO_36_1 ? 1 : 3; }
int style(const A& a) { return a.flags & 7; }
bool eltako(const A& a) { return style(a) == eltako_style(a.kind); }

// RPS answers of a switch: on and off data byte by answer type 1-4 (5-8
// the same, inverted).
struct rps_pair {
  uint8_t on, off;
};
constexpr rps_pair rps_answers[] = {{0x30, 0x10}, {0x70, 0x50}, {0xB0, 0x90}, {0xF0, 0xD0}};
constexpr rps_pair eltako_switch = {0x70, 0x50};

struct answer {
  // -1 means that the telegram did not bring the value, so a level or power of 0 still counts as a
  // reading.
  int level = -1;
  long long power = -1, energy = -1;
};

answer answer_4bs(const A& a, int c, const eno_rx& rx) {
  answer r;
  const uint8_t db0 = rx.db(0);
  const bool on = db0 & 1;
  static constexpr int divisors[] = {1, 10, 100, 1000};
  // The dimmer's own layout is tested before the profile, so it wins whatever func and eeptype the
  // channel holds. The level is in DB2 here, not in DB1 as in the other layouts.
  if (a.kind == ENO_36_1 && eltako(a) && rx.db(3) == 0x02) {
    r.level = on ? rx.db(2) : 0;
  } else if (a.func[c] == 0x12 && a.eeptype[c] == 1) {
    // Meter reading of 24 bits: DB0 bits 0-1 choose the divisor and bit 2 tells power from energy.
    // With value 12345 and divisor 10, power becomes 1234 (the fraction is dropped) and energy 100
    // * 12345 = 1234500.
    const long long value = static_cast<long long>(rx.db(3)) << 16 | rx.db(2) << 8 | rx.db(1);
    const int dv = divisors[db0 & 3];
    if (db0 & 4)
      r.power = value / dv;
    else
      r.energy = (1000 / dv) * value;
  } else if (a.func[c] == 0x11 && a.eeptype[c] == 4) {
    // DB0 bits 1-2 choose the content: 0 is a level, 4 a measured value whose unit is in DB1. The
    // other two combinations leave the answer empty, so level_answer changes nothing.
    if ((db0 & 6) == 0) {
      r.level = on ? rx.db(1) : 0;
    } else if ((db0 & 6) == 4) {
      const long long value = rx.db(3) << 8 | rx.db(2);
      switch (rx.db(1)) {
        case 0: r.power = value / 1000; break;
        case 1: r.power = value; break;
        case 2: r.power = value * 1000; break;
        case 4: r.energy = value; break;
        case 5: r.energy = value * 1000; break;
        default: break;
      }
    }
  } else {
    r.level = on ? rx.db(1) : 0;
  }
  return r;
}

void level_answer(A& a, int c, const eno_rx& rx) {
  const answer r = answer_4bs(a, c, rx);
  // Bit 1 of cflags is set by dimmer_rps when the dimmer went on without telling its level. The
  // next level is then reported even if it equals the stored one, which also ends the WORKING
  // state announced there. Blinds use cflags differently and are left out.
  const bool shown = a.kind != ENO_36_2 && (a.cflags[c] & 2);
  if (r.level >= 0 && (r.level != a.state[c] || shown)) {
    a.state[c] = static_cast<uint8_t>(std::min(r.level, 255));
    if (a.kind != ENO_36_2) a.cflags[c] &= static_cast<uint8_t>(~2);
    eno_event(&a, ch(c), a.kind == ENO_36_0 ? "STATE" : "LEVEL");
    eno_event(&a, ch(c), "WORKING");
  }
  // Measured values raise their event with every answer, changed or not, unlike the level.
  if (r.power >= 0) {
    a.power[c] = static_cast<uint32_t>(r.power);
    eno_event(&a, ch(c), "POWER");
  }
  if (r.energy >= 0) {
    a.energy[c] = static_cast<uint32_t>(r.energy);
    eno_event(&a, ch(c), "ENERGY_COUNTER");
  }
}

void switch_rps(A& a, int c, uint8_t db0) {
  rps_pair pair{};
  bool inverted = false;
  if (eltako(a)) {
    pair = eltako_switch;
  } else if (a.func[c] == 0 && a.eeptype[c] >= 1 && a.eeptype[c] <= 8) {
    // Types 5-8 reuse the pairs of 1-4. Type 6 gives index (6 - 1) % 4 = 1, the pair 0x70/0x50,
    // and is inverted, so 0x70 means off.
    pair = rps_answers[(a.eeptype[c] - 1) % 4];
    inverted = a.eeptype[c] >= 5;
  } else {
    return;
  }
  // Any other byte leaves the state alone, but decode_channels still counts the telegram as a sign
  // of life.
  if (db0 != pair.on && db0 != pair.off) return;
  const uint8_t s = static_cast<uint8_t>((db0 == pair.on) != inverted);
  // An on-time whose end state the actuator already reports is over.
  if (a.offtime[c] && s == a.target[c]) {
    a.offtime[c] = 0;
    if (eno_debug()) ddprintf("QOV%02d%05d:%d timercheck(%d)\n", a.type, a.serial, c + 1, s);
  }
  // This test must follow the on-time check: an answer that repeats the known state raises no
  // event but can still end the on-time.
  if (s == a.state[c]) return;
  a.state[c] = s;
  eno_event(&a, ch(c), "STATE");
  eno_event(&a, ch(c), "WORKING");
}

void dimmer_rps(A& a, int c, uint8_t db0) {
  if (!eltako(a)) return;
  if (db0 == 0x50) {
    if (a.state[c] == 0) return;
    a.state[c] = 0;
    eno_event(&a, ch(c), "LEVEL");
    eno_event(&a, ch(c), "WORKING");
  } else if (db0 == 0x70) {
    // Switched on at a level it does not report.
    if (a.state[c] == 0 && !a.offtime[c] && !a.movets[c]) {
      a.state[c] = 1;
      eno_event(&a, ch(c), "LEVEL");
    }
    // Makes level_answer report the next level in any case; until then WORKING is announced as 1
    // by the explicit value below.
    a.cflags[c] |= 2;
    make_wd(&a, ch(c));
    execute_event_put_s("WORKING", "1");
  }
}

// The end of every blind answer: end positions, the start of a run, events.
void blind_close(A& a, int c, const eno_rx& rx, uint8_t old_level, uint8_t old_inhibit) {
  // Bits 0-1 of bdir are the running direction, 0 meaning stopped. A stop at 0 or 100 restarts the
  // count of runs, since the position is certain there; a stop in between drops cflags instead.
  if (!(a.bdir[c] & 3)) {
    if (a.state[c] == 0 || a.state[c] == 100) {
      a.runs[c] = 0;
      if (a.cflags[c]) a.bdir[c] |= 8;
    } else {
      a.cflags[c] = 0;
    }
  } else if (!a.startts[c]) {
    // Only the first answer of a run sets the start time; later ones must not move it.
    a.startts[c] = rx.now;
  }
  const uint8_t bit = static_cast<uint8_t>(1u << c);
  if (a.state[c] != old_level) eno_event(&a, ch(c), "LEVEL");
  // The XOR singles out this channel's bit. blind_rps passes the current inhibit value as the old
  // one, so it never raises this event.
  if ((a.inhibit ^ old_inhibit) & bit) eno_event(&a, ch(c), "INHIBIT");
  eno_event(&a, ch(c), "WORKING");
  eno_event(&a, ch(c), "DIRECTION");
}

void blind_rps(A& a, int c, const eno_rx& rx, uint8_t db0) {
  if (!eltako(a)) return;
  // Right after a 4BS answer the key telegram only says the actuator lives.
  if (a.answerts[c] && rx.tenths_since(a.answerts[c], a.answer_us[c]) < 3) return;
  const uint8_t old = a.state[c];
  // The direction is cleared first, so every byte other than 0x01 and 0x02 means stopped; an
  // unknown byte keeps the position.
  a.bdir[c] &= static_cast<uint8_t>(~3);
  switch (db0) {
    case 0x50: a.state[c] = 0; break;
    case 0x70: a.state[c] = 100; break;
    case 0x01: a.bdir[c] |= 1; break;
    case 0x02: a.bdir[c] |= 2; break;
    default: break;
  }
  if (eno_debug())
    ddprintf("DBG: QOV%02d%05d:%d r dir(%d) RPS d1[%02X] timerstop(%d)\n", a.type, a.serial, c + 1, a.bdir[c] & 3,
             db0, a.offtime[c] != 0);
  blind_close(a, c, rx, old, a.inhibit);
}

// A finished run of the "4BS-Eltako" style: its time and direction move the position.
void blind_4bs(A& a, int c, const eno_rx& rx) {
  // Both old values are saved before anything changes, as blind_close compares against them to
  // choose its events.
  const uint8_t old = a.state[c], old_inhibit = a.inhibit;
  const uint8_t bit = static_cast<uint8_t>(1u << c);
  a.inhibit = static_cast<uint8_t>((rx.db(0) & 4) ? a.inhibit | bit : a.inhibit & ~bit);
  a.answerts[c] = rx.now;
  a.answer_us[c] = rx.now_us;
  // Without a stored direction no run is known, and the reported time does not move the position.
  const int stored = a.bdir[c] & 3;
  if (stored) {
    // The time is brought to tenths of a second: with DB0 bit 1 set it is a 16-bit count of
    // tenths, otherwise DB2 holds whole seconds.
    const int t = (rx.db(0) & 2) ? rx.db(3) << 8 | rx.db(2) : rx.db(2) * 10;
    // A direction of 1 or 2 in the telegram overrides the stored one; anything else falls back to
    // it.
    const int dir = rx.db(1) == 1 || rx.db(1) == 2 ? rx.db(1) : stored;
    if (eno_debug())
      ddprintf("DBG: QOV%02d%05d:%d r dir(%d) diff(%.1fs)\n", a.type, a.serial, c + 1, dir, t / 10.0);
    // A time of 0 leaves the direction bits set, so blind_close treats the blind as still running.
    if (t) {
      const bool inverted = a.flags & (1u << 16);
      // Bit 16 of the flags swaps only the two run times; direction 1 still raises the position.
      const int r = (dir == 1) != inverted ? a.rt_up[c] : a.rt_down[c];
      // Rounded percentage of the full run, which is kept in seconds. For 15 s (t = 150) and r =
      // 30: 15000 / 30 = 500, (500 + 5) / 10 = 50, so a blind at 20 goes to 70 in direction 1. A
      // run time of 0 counts as the whole way and ends at a limit.
      const int moved = r ? (t * 100 / r + 5) / 10 : 100;
      const int p = std::clamp(dir == 1 ? a.state[c] + moved : a.state[c] - moved, 0, 100);
      if (dir != stored) a.runs[c]++;
      if (eno_debug())
        ddprintf("DBG: QOV%02d%05d:%d r state_old(%d) state_new(%d), dir_old(%X) dir_new(%X) run_counter(%d) "
                 "startts(%ld)\n",
                 a.type, a.serial, c + 1, a.state[c], p, stored, dir, a.runs[c], static_cast<long>(a.startts[c]));
      a.state[c] = static_cast<uint8_t>(p);
      a.bdir[c] &= static_cast<uint8_t>(~3);  // the run is over
    }
  }
  blind_close(a, c, rx, old, old_inhibit);
}

// One channel's answer.
void channel_answer(A& a, int c, const eno_rx& rx) {
  if (rx.kind == 3) {
    if (!rx.data_4bs()) {
      // With the LRN bit clear, DB0 bits 4-5 equal to 01 ask for deletion. The code becomes 0,
      // which also keeps decode_channels from stamping the channel afterwards. Other teach-in
      // telegrams are ignored here.
      if ((rx.db(0) & 0x30) == 0x10) {
        write_syslog(LOG_INFO, "QOV%02d%05d:%d 4BS delete Teach-in code(%08X)", a.type, a.serial, c + 1,
                     esp_id_number(a.code[c]));
        a.code[c] = 0;
        trigger_saveparamset(a.type, static_cast<uint32_t>(a.serial), 0, static_cast<uint32_t>(rx.now), 2);
      }
      return;
    }
    a.reqcount[c] = 0;
    a.movets[c] = 0;
    if (a.kind == ENO_36_2 && eltako(a))
      blind_4bs(a, c, rx);
    else
      level_answer(a, c, rx);
    return;
  }
  // The RPS data byte follows RORG directly, so it is byte 1 and not db(0), which addresses byte
  // 4. Everything but 4BS is taken as RPS, relying on the kinds admitted by the rows below.
  const uint8_t db0 = rx.at(1);
  switch (a.kind) {
    case ENO_36_0: switch_rps(a, c, db0); break;
    case ENO_36_1: dimmer_rps(a, c, db0); break;
    default: blind_rps(a, c, rx, db0); break;
  }
}

int decode_channels(enocean_device* d, eno_rx& rx) {
  A& a = *static_cast<A*>(d);
  // The stored count is limited to the size of the per-channel arrays before it is used as an
  // index bound.
  const int channels = std::clamp<int>(a.channels, 0, ENO_ACT_CHANNELS);
  int handled = 0;
  // The loop does not stop at a match: channels that share an answer ID all take the telegram.
  for (int c = 0; c < channels; c++) {
    const uint8_t bit = static_cast<uint8_t>(1u << c);
    if (a.code[c] != rx.sender) {
      // The answer ID of a channel whose teach-in was sent in the "4BS-Eltako" style.
      if (rx.kind != 1 || !(a.ack & bit) || !eltako(a)) continue;
      // The waiting bit is cleared with the ID, so it is taken once per teach-in, and the same
      // telegram is then decoded as the channel's first answer.
      a.code[c] = rx.sender;
      a.ack &= static_cast<uint8_t>(~bit);
      trigger_saveparamset(a.type, static_cast<uint32_t>(a.serial), static_cast<int16_t>(c + 1),
                           static_cast<uint32_t>(rx.now), 2);
    }
    handled++;
    channel_answer(a, c, rx);
    if (a.unreach & bit) {
      write_syslog(LOG_INFO, "QOV%02d%05d:%d.UNREACH OK", a.type, a.serial, c + 1);
      a.unreach &= static_cast<uint8_t>(~bit);
    }
    if (a.code[c]) {
      a.reqcount[c] = 0;
      a.movets[c] = 0;
      a.lastts[c] = rx.now;
    }
  }
  if (!handled) return 0;
  // The device flag falls only when no channel is left in unreach.
  reachable(&a, a.flags, a.unreach != 0, rx);
  return 1;
}

// ---- 36.3 air-conditioning gateway ----

struct intesis_answer {
  uint8_t func, type;
};
// The three answer IDs: status, errors, set point and room temperature.
constexpr intesis_answer intesis_answers[] = {{0x20, 0x10}, {0x20, 0x11}, {0x10, 0x03}};

void intesis_teach(G& g, const eno_rx& rx) {
  for (int i = 0; i < 3; i++) {
    // Bits 8-10 mark which of the three IDs are still to be learned. Each is cleared on its own,
    // so the remaining ones stay open for later telegrams.
    const uint32_t bit = 1u << (8 + i);
    if (!(g.flags & bit) || rx.func != intesis_answers[i].func || rx.type != intesis_answers[i].type) continue;
    g.code[i] = rx.sender;
    g.flags &= ~bit;
    trigger_saveparamset(g.type, static_cast<uint32_t>(g.serial), 0, static_cast<uint32_t>(rx.now), 2);
    const int offset = g.id + i;
    // With an offset of 0 the ID is learned and saved, but neither an answer nor a log line
    // follows.
    if (offset == 0) continue;
    uint8_t response[10] = {0xA5, rx.db(3), rx.db(2), rx.db(1), 0xF0};
    esp_id_to_bytes(eno_base_of(rx.iface, g.id_base), &response[5]);
    // The offset goes into the last byte of the sender ID: 0x80 with offset 3 gives 0x83. OR
    // equals addition only while the base has those bits clear.
    response[8] = static_cast<uint8_t>(response[8] | offset);
    send_esp_radio_packet(rx.iface, sizeof response, response, 0, nullptr, 1, 1);
    write_syslog(LOG_INFO, "QOV%02d%05d LRN EnOcean IntesisBox EEP(4BS-%02X-%02X) code(%08X) id(%d)", g.type,
                 g.serial, rx.func, rx.type, esp_id_number(rx.sender), offset);
  }
}

int decode_intesis(enocean_device* d, eno_rx& rx) {
  G& g = *static_cast<G*>(d);
  if (rx.kind != 3) return 0;
  if (rx.teach_4bs()) {
    if (rx.manuf == 0x019 && (g.flags & 0x700)) intesis_teach(g, rx);
    // A teach-in counts as taken when its sender is known, including one learned just now, but it
    // does not touch reachability or lastts.
    return g.code[0] == rx.sender || g.code[1] == rx.sender || g.code[2] == rx.sender;
  }
  if (!rx.data_4bs()) return 0;
  if (rx.sender == g.code[0]) {
    g.mode = rx.db(3);
    g.fanvane = rx.db(2);
    g.spare = rx.db(1);
    g.db0 = rx.db(0);
    eno_event(&g, 3, "STATE");
    // All bits set in a field means no value: the raw byte is stored above, but the field's event
    // is left out.
    if (rx.db(3) != 0xFF) eno_event(&g, 4, "MODE");
    if ((rx.db(2) >> 4) != 0xF) eno_event(&g, 4, "VANE");
    if ((rx.db(2) & 0x0F) != 0xF) eno_event(&g, 4, "SPEED");
    eno_event(&g, 4, "ROOM");
  } else if (rx.sender == g.code[1]) {
    const uint16_t e = static_cast<uint16_t>(rx.db(3) << 8 | rx.db(2));
    // The previous alarm is read before the flag is rewritten, so the end of an alarm is reported
    // too.
    const bool alarm = rx.db(0) & 1, was = g.flags & (1u << 16);
    g.error = e;
    g.flags = alarm ? g.flags | 1u << 16 : g.flags & ~(1u << 16);
    if (alarm || was || e != 0) eno_event(&g, 5, "ALARM");
    eno_event(&g, 5, "ERROR");
  } else if (rx.sender == g.code[2]) {
    // Both bytes are scaled with rounding from 0-255 to 0-400: 128 gives 51328 / 255 = 201. The
    // room temperature runs backwards, 0 meaning 400 and 255 meaning 0.
    g.setpoint = static_cast<uint16_t>((rx.db(2) * 400 + 128) / 255);
    g.temperature = static_cast<int16_t>(400 - (rx.db(1) * 400 + 128) / 255);
    eno_event(&g, 2, "SETPOINT");
    if (rx.db(1) != 0xFF) eno_event(&g, 1, "TEMPERATURE");
  } else {
    return 0;
  }
  reachable(&g, g.flags, false, rx);
  g.lastts = rx.now;
  return 1;
}

// ---- 36.4 battery valve (A5-20-01) ----

constexpr uint32_t VALVE_TEACH = 1u << 8, CONTROLLER = 1u << 9, SELF_CONTROL = 1u << 2, SUMMER = 1u << 4,
                   TEMP_LINKED = 1u << 5, TEMP_BY_USER = 1u << 7;

// The valve position of the daemon's own controller.
void valve_control(V& v, const eno_rx& rx) {
  // With tz set nothing is calculated here, and valve_answer sends the position already stored.
  if (v.tz != 0) return;
  // Without a proportional band the valve is switched with hysteresis. For set point 210 and h =
  // 10 it closes from 215 up and opens fully from 205 down; in between it keeps its position.
  if (v.xp == 0) {
    if (v.temperature >= v.setpoint + v.h / 2)
      v.valve = 0;
    else if (v.temperature <= v.setpoint - v.h / 2)
      v.valve = 100;
  } else {
    // The first run has no interval and uses 0; a clock set back also gives 0 instead of a
    // negative time.
    const int tz = v.last_ctrl ? static_cast<int>(std::clamp<int64_t>(rx.since(v.last_ctrl), 0, INT32_MAX)) : 0;
    const float y = pid_controller(&v.i, nullptr, tz, v.xp, v.tn, 0, v.temperature / 10.0f, v.setpoint / 10.0f, 0,
                                   10000);
    v.valve = static_cast<uint8_t>(std::clamp(round_pival(y, v.h, 0.1f, 100), 0.0f, 100.0f));
  }
  v.last_ctrl = rx.now;
}

// The answer the valve waits for: its position or the set point and room temperature.
void valve_answer(V& v, const eno_rx& rx) {
  const uint8_t sb = (v.flags & SUMMER) ? 0x08 : 0;
  // A linked temperature forces mode 0 and is left as it stands. Otherwise the valve's own reading
  // plus offset is used, unless the user supplies the temperature.
  if (v.flags & TEMP_LINKED)
    v.flags &= ~3u;
  else if (!(v.flags & TEMP_BY_USER))
    v.temperature = static_cast<int16_t>(v.valve_temp + v.tempoffset);
  uint8_t db3 = 0, db2 = 0, db1 = sb;
  switch (v.flags & 3) {
    case 1: db3 = v.valve; break;
    case 0:
      if (!(v.flags & CONTROLLER)) {
        // Limited before scaling, so that the inverted DB2 stays within a byte.
        v.temperature = static_cast<int16_t>(std::clamp<int>(v.temperature, 0, 400));
        v.valve = rx.db(3);
        // Tenths of a degree scaled to a byte with rounding: set point 210 gives 53750 / 400 =
        // 134, and room temperature 200 gives 255 - 128 = 127. DB1 bit 2 marks this set point form
        // of the answer.
        db3 = static_cast<uint8_t>(std::clamp((v.setpoint * 255 + 200) / 400, 0, 255));
        db2 = static_cast<uint8_t>(255 - (v.temperature * 255 + 200) / 400);
        db1 = static_cast<uint8_t>(sb | 0x04);
      } else {
        valve_control(v, rx);
        db3 = v.valve;
        if (eno_debug()) ddprintf("QOV%02d%05d:2 pi_controller(send) valvestate:%d\n", v.type, v.serial, v.valve);
      }
      break;
    default: return;  // the valve keeps its own course
  }
  // DB0 0x08 sets the LRN bit, which makes this a data telegram and not a teach-in.
  send_esp_command(rx.iface, eno_answer_sender(rx.iface, v.id_base, v.flags), static_cast<uint8_t>(v.id),
                   ESP_SEND_4BS, db3, db2, db1, 0x08, 0);
}

int decode_valve(enocean_device* d, eno_rx& rx) {
  V& v = *static_cast<V*>(d);
  if (rx.kind != 3) return 0;
  if (rx.teach_4bs()) {
    if (!(v.flags & VALVE_TEACH) || rx.func != 0x20 || (rx.type != 0x01 && rx.type != 0x04)) return v.code == rx.sender;
    v.eeptype = rx.type;
    v.eepfunc = 0x20;
    // The teach bit is passed explicitly because bit 0 belongs to the valve's operating mode.
    eno_learn(&v, &v.code, &v.flags, VALVE_TEACH, rx);
    send_esp_command(rx.iface, eno_answer_sender(rx.iface, v.id_base, v.flags), static_cast<uint8_t>(v.id),
                     ESP_SEND_4BS, rx.db(3), rx.db(2), rx.db(1), 0xF0, 0);
    write_syslog(LOG_INFO, "QOV%02d%05d LRN EnOcean MD15-FTL EEP(4BS-%02X-%02X) code(%08X) id(%d)", v.type,
                 v.serial, rx.func, rx.type, esp_id_number(rx.sender), v.id);
    return 1;
  }
  if (!rx.data_4bs() || v.code != rx.sender) return 0;
  // DB1 is rounded to half degrees and kept in tenths: 128 gives 10368 / 255 = 40 steps, times 5
  // is 200, or 20.0 degrees.
  v.valve_temp = static_cast<int16_t>(((rx.db(1) * 80 + 128) / 255) * 5);
  const bool self_was = v.flags & SELF_CONTROL;
  v.flags = (rx.db(0) & 4) ? v.flags | SELF_CONTROL : v.flags & ~SELF_CONTROL;
  v.flags = !(rx.db(2) & 0x30) ? v.flags | 1u << 19 : v.flags & ~(1u << 19);
  v.flags = (rx.db(2) & 1) ? v.flags | 1u << 16 : v.flags & ~(1u << 16);
  // The valve listens only briefly after its telegram: answer first.
  valve_answer(v, rx);
  // The events also have to follow valve_answer because it updates the position and temperature
  // they report.
  eno_event(&v, 0, "LOWBAT");
  eno_event(&v, 1, "TEMPERATURE");
  eno_event(&v, 3, "ALARM");
  if (self_was || (v.flags & SELF_CONTROL)) eno_event(&v, 3, "SELFCONTROL");
  eno_event(&v, 3, "VALVE_STATE");
  eno_event(&v, 3, "TEMPERATURE");
  reachable(&v, v.flags, false, rx);
  v.lastts = rx.now;
  return 1;
}

// With ENO_TAIL_OWN the entry calls decode at once and never uses fields or teach, so both may be
// null. Each decoder here must do its own teach-in, reachability and lastts.
constexpr eno_decoder rows[] = {
    {ENO_36_0, ENO_RX_RPS | ENO_RX_4BS, nullptr, nullptr, false, decode_channels, ENO_TAIL_OWN},
    {ENO_36_1, ENO_RX_RPS | ENO_RX_4BS, nullptr, nullptr, false, decode_channels, ENO_TAIL_OWN},
    {ENO_36_2, ENO_RX_RPS | ENO_RX_4BS, nullptr, nullptr, false, decode_channels, ENO_TAIL_OWN},
    {ENO_36_3, ENO_RX_4BS, nullptr, nullptr, false, decode_intesis, ENO_TAIL_OWN},
    {ENO_36_4, ENO_RX_4BS, nullptr, nullptr, false, decode_valve, ENO_TAIL_OWN},
};

}  // namespace

// The extern declaration in the header gives this constant external linkage; without it the entry
// could not link to the table.
const eno_decoder_table eno_decode_actuators = {rows, sizeof rows / sizeof rows[0]};
