// Parameter writes of the VLD switch with power metering (kind 37.0, EEP
// D2-01). Commands go from the gateway's chip ID to the device's ID; with
// BIDI the state waits for the device's answer. Settings that the device
// keeps itself are marked in `pending` for the timer to send.
#include <cstring>

#include "core/config.h"
#include "core/log.h"
#include "enocean/enocean_family.h"
#include "enocean/enocean_set.h"
#include "registry/device_upkeep.h"

namespace {

using M = eno_vld_switch_device;

// The flags word also holds fields that the rows address by number: bit 1 for CYCLIC_INFO_MSG,
// bits 4 and 5 for POWERUP_ACTION, bits 12 and 13 for INFO_LED. A new flag has to avoid those.
constexpr uint32_t LEARNING = 1, UNREACH = 4, BIDI = 8, INHIBIT = 1u << 6, NIGHT = 1u << 7, OUTPUT_ON = 1u << 14,
                   KWH = 1u << 15;
// Bits a new device starts without: unreachable, local settings, errors,
// LED and output.
constexpr uint32_t NEW_DEVICE_CLEARS = 0x77C4;

// The meter starts over: kind 1 a new device or unit, kind 2 RESET (the
// device's own counter is reset too).
int sensor_reset(M& d, int kind) {
  if (par_num(P_LOGLEVEL) > 0) ddprintf("QOV%02d%05d: RESET SENSOR\n", d.type, d.serial);
  for (uint32_t& s : d.dsum) s = 0;
  d.hhsum = d.last = d.sum = 0;
  d.timerhh = d.energy_ts = 0;
  for (const char* e : {"POWER", "ENERGY_COUNTER", "SUM_1H", "SUM_24H"}) eno_event(&d, 2, e);
  eno_send();
  d.pending |= kind == 1 ? 4 : 8;
  return 1;
}

// A new device ID or I/O channel: the device is asked for everything anew.
int new_device(M& d) {
  d.lastts = 0;
  d.timer = 0;
  eno_event(&d, 0, "UNREACH");
  eno_send();
  if (d.code) {
    // The mask covers bits 2, 6 to 10 and 12 to 14, so learning, BIDI, POWERUP_ACTION and the unit
    // bit survive a change of device.
    d.flags &= ~NEW_DEVICE_CLEARS;
    d.statusts = eno_now();
    d.reqts = 0;
    // Plain assignment drops what was waiting for the former device or channel. 0x34 is 32 + 16 +
    // 4, so the 4 that sensor_reset adds below is already in.
    d.pending = 0x34;
  } else {
    d.statusts = 0;
  }
  sensor_reset(d, 1);
  return 1;
}

// Local settings need the gateway and a taught-in device.
bool can_configure(M& d) { return !(d.flags & LEARNING) && eno_esp3_gateway(&d); }

int local_bit(M& d, const eno_set_args& a, uint32_t bit) {
  if (!can_configure(d)) return 0;
  eno_bits_to(d.flags, bit, a.on);
  d.pending |= 16;
  return 0;
}

int switching(M& d, const eno_set_args& a) {
  if (a.channel != 1 || (d.flags & LEARNING)) return 1;
  serial_interface* iface = eno_esp3_gateway(&d);
  if (!iface) return 1;
  // Only STATE uses the given value; TOGGLE and INSTALL_TEST invert bit 0 of state. With BIDI that
  // bit does not change here, so two toggles before the answer send the same value.
  const bool v = std::strcmp(a.name, "STATE") == 0 ? a.on : !(d.state & 1);
  const bool bidi = d.flags & BIDI;
  const int32_t now = eno_now();
  if (bidi) d.reqts = now;
  // The low five bits of the third byte are the I/O channel, the last byte is the level in
  // percent: channel 30 switched on gives D2 01 1E 64.
  const uint8_t t[] = {0xD2, 0x01, static_cast<uint8_t>(d.id & 0x1F), static_cast<uint8_t>(v ? 100 : 0)};
  // A failed send leaves ontime, timer and state untouched, so the on-time still applies to the
  // next switch command.
  if (!eno_send_vld(iface, d.code, t, sizeof t)) return 1;
  // ontime counts for one command. The timer's target is the opposite of what was just sent: on
  // with 60 gives now + 60 and timerstate 0. Without an ontime a running timer is cancelled.
  if (d.ontime) {
    d.timer = now + d.ontime;
    d.timerstate = v ? 0 : 1;
  } else {
    d.timer = 0;
  }
  d.ontime = 0;
  if (bidi) {
    // Bit 1 marks the open answer while bit 0 keeps the old state, and no STATE event goes out
    // yet.
    d.state |= 2;
    d.pending |= 1;
    return 1;
  }
  const uint32_t before = d.flags;
  d.state = static_cast<uint8_t>((d.state & ~1) | (v ? 1 : 0));
  eno_event(&d, 1, "STATE");
  eno_event(&d, 1, "WORKING");
  if (!v) {
    d.flags &= ~OUTPUT_ON;
    d.last = 0;
    eno_event(&d, 2, "POWER");
    eno_event(&d, 3, "STATE");
  }
  eno_send();
  // Of the lines since the copy in `before`, only the off branch writes flags, so this runs when
  // an output bit that was set has been cleared.
  if (d.flags != before) enocean_bidi_sw_exec(&d);
  return 1;
}

const eno_set_row<M> rows[] = {
    {"CODE", nullptr,
     [](M& d, const eno_set_args& a) {
       if (!eno_new_code(d, a)) return 0;
       return new_device(d);
     }},
    {"ID", nullptr,
     [](M& d, const eno_set_args& a) {
       // 1..31 become 0..30 and everything else becomes 30: 1 gives 0, while 0, 31 and 32 give 30.
       const auto io = static_cast<uint8_t>(a.num <= 0 || a.num > 31 ? 30 : a.num - 1);
       if (io == d.id) return 0;
       d.id = io;
       return new_device(d);
     }},
    {"CYCLIC_INFO_MSG", nullptr,
     [](M& d, const eno_set_args& a) {
       if (eno_bits_to(d.flags, 2, a.on)) {
         d.flags &= ~UNREACH;
         d.pending |= 4;
         d.lastts = eno_now();
         eno_event(&d, 0, "UNREACH");
         eno_send();
       }
       return 1;
     }},
    {"LEARN", nullptr,
     [](M& d, const eno_set_args& a) {
       eno_bits_to(d.flags, LEARNING, a.on);
       // Switching learning off only clears the bit; switching it on also forgets the device ID,
       // the times and the meter sums.
       if (!a.on) return 0;
       d.code = 0;
       d.lastts = d.timer = d.statusts = d.reqts = 0;
       return sensor_reset(d, 1);
     }},
    {"TYPE", nullptr,
     [](M& d, const eno_set_args& a) {
       const auto type = static_cast<uint16_t>(eno_clamp(a.num, 0, 65535));
       if (type == d.devtype) return 0;
       d.pending |= 4;
       d.devtype = type;
       eno_redeclare(&d, 99, 0);
       return 0;
     }},
    {"POWERUP_ACTION", nullptr,
     [](M& d, const eno_set_args& a) {
       if (!can_configure(d)) return 0;
       eno_bits2_to(d.flags, 4, a.num & 3);
       d.pending |= 16;
       return 0;
     }},
    {"LEVEL_ON", nullptr, [](M& d, const eno_set_args& a) { return d.levelon = eno_fit<uint32_t>(a.num), 0; }},
    {"LEVEL_OFF", nullptr, [](M& d, const eno_set_args& a) { return d.leveloff = eno_fit<uint32_t>(a.num), 0; }},
    {"CMD_EXEC", nullptr, eno_w_text<M, &M::cmd_exec>},
    {"INHIBIT", nullptr, [](M& d, const eno_set_args& a) { return local_bit(d, a, INHIBIT); }},
    {"NIGHT_MODE", nullptr, [](M& d, const eno_set_args& a) { return local_bit(d, a, NIGHT); }},
    {"INFO_LED", nullptr,
     [](M& d, const eno_set_args& a) {
       if (!can_configure(d)) return 0;
       const long led = a.num & 3;
       eno_bits2_to(d.flags, 12, led);
       // The choice sits in the top two bits of the fourth byte, so 2 becomes 0x80.
       const uint8_t t[] = {0xD1, 0x02, 0x50, static_cast<uint8_t>(led << 6), 0x00};
       eno_send_vld(eno_esp3_gateway(&d), d.code, t, sizeof t);
       return 0;
     }},
    {"RESET", nullptr, [](M& d, const eno_set_args& a) { return a.on ? sensor_reset(d, 2) : 0; }},
    {"UNIT", nullptr,
     [](M& d, const eno_set_args& a) {
       if (!eno_bits_to(d.flags, KWH, a.on)) return 0;
       _sync_enocean_paramsets(&d, 2, 2);
       sensor_reset(d, 1);
       reset_device_fw(&d);
       return 1;
     }},
    {"ON_TIME", nullptr, [](M& d, const eno_set_args& a) { return d.ontime = a.real > 0 ? eno_trunc(a.real + 0.5) : 0, 0; }},
    {"STATE", nullptr, switching},
    {"TOGGLE", nullptr, switching},
    {"INSTALL_TEST", nullptr, switching},
    {"BIDI", nullptr, eno_w_bit<M, 3>},
    {"STICKY_UNREACH", nullptr, eno_w_clear<M, 20>},
};

}  // namespace

int eno_set_vld_switch(enocean_device* d, const eno_set_args& a) {
  return eno_set_walk(rows, *static_cast<M*>(d), a);
}
