// Decoders of the RPS transmitters (type 33: rocker keys, smoke detector,
// switch, window contact, window handle), the 1BS contact (34) and the key
// tracker (35.0, RPS key plus a 4BS status telegram).
#include <syslog.h>

#include <algorithm>

#include "core/config.h"
#include "core/log.h"
#include "enocean/enocean_decode.h"
#include "enocean/enocean_family.h"
#include "enocean/esp_link.h"
#include "registry/events.h"

namespace {

using R = eno_rps_device;
using C = eno_contact_device;
using T = eno_tracker_device;

// The RPS keys and the tracker share these bits. PRESS_PENDING marks a press that has not yet been
// reported as short or long; the release that reports it clears the bit.
constexpr uint32_t LOWBAT = 1u << 2, INVERT = 1u << 3, INHIBIT = 1u << 6, INSTANT_LONGPRESS = 1u << 8,
                   PRESS_PENDING = 1u << 9;

// ---- Type 33 ----

void smoke_detector(R& r, uint8_t db0) {
  // The battery telegram leaves r.state alone and runs no command. Every other byte counts as a
  // sign that the battery is good again.
  if (db0 == 0x30) {
    r.flags |= LOWBAT;
    eno_event(&r, 0, "LOWBAT");
    return;
  }
  // Read before the bit is cleared, so that the recovery can be reported once as a last LOWBAT
  // event.
  const bool was_low = r.flags & LOWBAT;
  r.flags &= ~LOWBAT;
  r.state = db0 == 0x10 || db0 == 0x11;
  eno_event(&r, 1, "STATE");
  if (!(r.flags & INHIBIT)) run_enocean_rps_command(&r, 1, 0);
  if (was_low) eno_event(&r, 0, "LOWBAT");
}

// Switch and window contact: a larger data byte than the last is on.
void switching(R& r, uint8_t db0) {
  // An equal byte raises no event and runs no command. With -1 there is no earlier byte to compare
  // with, so any nonzero byte is on. After 0x00, a 0x10 gives on and the next 0x00 gives off;
  // INVERT swaps both.
  if (db0 == r.db0) return;
  bool on = r.db0 == -1 ? db0 != 0 : db0 >= r.db0;
  if (r.flags & INVERT) on = !on;
  r.state = on;
  eno_event(&r, 1, "STATE");
  if (!(r.flags & INHIBIT)) run_enocean_rps_command(&r, 1, 0);
  r.db0 = db0;
}

void window_handle(R& r, const eno_rx& rx, uint8_t db0) {
  // Only a telegram without the N-message bit in the status byte and with both top data bits set
  // is a handle position. Anything else leaves state and time untouched.
  if ((rx.at(6) & 0x10) || (db0 & 0xC0) != 0xC0) return;
  r.state = db0;
  r.press_ts = rx.now;
  if (eno_debug()) ddprintf("ESP: windowhandle state(%02X)\n", db0);
  eno_event(&r, 1, "STATE");
}

// The keys held by a telegram: by the one key's code, or the rocker
// actions of an N-message reduced to the channels.
uint8_t held_keys(R& r, const eno_rx& rx, uint8_t db0) {
  // With one channel r.db0 is the key code to match, and 0 accepts any nonzero byte. With code
  // 0x30, byte 0x30 is a press and 0x00 a release. DB0 is raised before the comparison, so codes
  // that do not match are reported too.
  if (r.channels <= 1) {
    eno_event(&r, 1, "DB0");
    return (r.db0 == 0 && db0 != 0) || (r.db0 != 0 && db0 == r.db0) ? 1 : 0;
  }
  // Without the N-message bit no rocker is held, which releases every channel. From here on there
  // are at least two channels, so the modulo below never divides by zero.
  if (!(rx.at(6) & 0x10)) return 0;
  const int n = r.channels;
  uint8_t held = 0;
  // Bits 7-5 are the first action, valid with bit 4; bits 3-1 are the second, valid with bit 0.
  // For 0x15 and four channels the actions are 0 and 2, so the mask is 5: channels 1 and 3.
  if (db0 & 0x10) held |= static_cast<uint8_t>(1u << ((db0 >> 5) % n));
  if (db0 & 0x01) held |= static_cast<uint8_t>(1u << (((db0 >> 1) & 7) % n));
  return held;
}

void keys(R& r, const eno_rx& rx, uint8_t db0) {
  // r.state holds the raw byte of the last telegram and r.db0_mode the mask of held channels. A
  // repeated byte only refreshes the time.
  if (db0 == r.state) {
    r.lastts = rx.now;
    return;
  }
  r.state = db0;
  const uint8_t held = held_keys(r, rx, db0);
  if (eno_debug()) ddprintf("ESP: old_buttons(%02X) new_buttons(%02X)\n", r.db0_mode, held);
  if (held != r.db0_mode) {
    // A clock set back gives no negative press.
    const int32_t d = r.press_ts ? std::max(rx.tenths_since(r.press_ts, r.press_usec), 0) : 0;
    // The duration d was taken above, before the start time is overwritten here. Any change that
    // leaves a key held restarts the measurement for all channels together.
    if (held) {
      r.flags |= PRESS_PENDING;
      r.keypresstime = 0;
      r.press_ts = rx.now;
      r.press_usec = rx.now_us;
    } else {
      // Zero means no press is running, so a release without a seen press measures 0.
      r.press_ts = 0;
    }
    const uint8_t old = r.db0_mode;
    // Stored before the events, so that whatever they trigger finds the new mask.
    r.db0_mode = held;
    const int channels = r.channels < ENO_KEYS ? r.channels : ENO_KEYS;
    for (int c = 1; c <= channels; c++) {
      const uint8_t bit = static_cast<uint8_t>(1u << (c - 1));
      // Only channels whose bit changed are handled: from mask 1 to mask 3 that is channel 2
      // alone.
      if (!((old ^ held) & bit)) continue;
      make_wd(&r, static_cast<uint16_t>(c));
      if (eno_debug())
        ddprintf("ESP: ch(%hhd) old_press(%d) new_press(%d) press_ts(%d)\n", static_cast<signed char>(c),
                 old & bit ? 1 : 0, held & bit ? 1 : 0, r.press_ts);
      if (old & bit) {
        r.keypresstime = d;
        eno_event(&r, static_cast<uint16_t>(c), "KEYPRESS_TIME");
        // One flag serves all channels. If two keys are released by one telegram, the lower
        // channel reports PRESS_SHORT or PRESS_LONG and the other only its time and WORKING. Times
        // are tenths of a second: with a limit of 5, 4 is short and 5 is long.
        if (r.flags & PRESS_PENDING) {
          eno_event(&r, static_cast<uint16_t>(c), d < r.longpresstime ? "PRESS_SHORT" : "PRESS_LONG");
          r.flags &= ~PRESS_PENDING;
        }
        eno_event(&r, static_cast<uint16_t>(c), "WORKING");
        if (!(r.flags & INHIBIT)) run_enocean_rps_command(&r, static_cast<int16_t>(c), 0);
      } else {
        eno_event(&r, static_cast<uint16_t>(c), "WORKING");
        // INSTANT_LONGPRESS holds back the command at the press only; the release above still runs
        // it.
        if (!(r.flags & (INHIBIT | INSTANT_LONGPRESS))) run_enocean_rps_command(&r, static_cast<int16_t>(c), 0);
      }
    }
  }
  r.lastts = rx.now;
}

int decode_rps(enocean_device* d, eno_rx& rx) {
  R& r = *static_cast<R*>(d);
  const uint8_t db0 = rx.at(1);
  make_wd(&r, 1);
  switch (r.rocker) {
    case ROCKER_SMOKE: smoke_detector(r, db0); break;
    case ROCKER_SWITCH:
    case ROCKER_CONTACT: switching(r, db0); break;
    case ROCKER_HANDLE: window_handle(r, rx, db0); break;
    default: keys(r, rx, db0); break;  // 0..7 and every layout below the smoke detector
  }
  return 1;
}

void log_rps(const enocean_device* d, const eno_rx& rx) {
  write_syslog(LOG_INFO, "QOV%02d%05d LRN EnOcean RPS code(%08X)", d->type, d->serial, esp_id_number(rx.sender));
}

const eno_teach_rule rps_teach = {ENO_TEACH_RPS, 0, 0, nullptr, nullptr, log_rps, nullptr};

// ---- Type 34 ----

int decode_contact(enocean_device* d, eno_rx& rx) {
  C& c = *static_cast<C*>(d);
  // Bit 0 set gives 0 and clear gives 1. STATE is raised for every telegram, changed or not.
  c.state = (rx.at(1) & 1) ? 0 : 1;
  eno_event(&c, 1, "STATE");
  return 1;
}

void log_contact(const enocean_device* d, const eno_rx& rx) {
  write_syslog(LOG_INFO, "QOV%02d%05d LRN EnOcean contact EEP(1BS-00-01) code(%08X)", d->type, d->serial,
               esp_id_number(rx.sender));
}

const eno_teach_rule contact_teach = {ENO_TEACH_1BS, 0, 0, nullptr, nullptr, log_contact, nullptr};

// ---- 35.0 tracker ----

// Module IDs of the tracker product that are taught in by a status
// telegram alone: single IDs and blocks of 4096 IDs (the 20 high bits
// fixed). The maker's list is not known here; none is taken until it is
// filled in.
struct id_block {
  uint32_t first;  // numeric ID
  uint32_t count;
};
constexpr id_block tracker_ids[] = {{0, 0}};

bool tracker_module(uint32_t sender) {
  const uint32_t id = esp_id_number(sender);
  // The lower bound is tested first, so the unsigned difference cannot wrap. A block from 0x1000
  // with count 4096 takes 0x1FFF and refuses 0x2000.
  for (const id_block& b : tracker_ids)
    if (b.count && id >= b.first && id - b.first < b.count) return true;
  return false;
}

// The key state after a status nibble: press or release measured, events, command.
void tracker_state(T& t, const eno_rx& rx, uint8_t nibble) {
  const int32_t old = t.state;
  // Bit 7 marks that a status has been received, and bit 2 of the nibble is clear while the key is
  // pressed. The first status therefore gets past the next check even if the key bit is unchanged.
  t.state = static_cast<int8_t>(0x80 | nibble);
  if ((old & 0x80) && !((old ^ t.state) & 4)) return;
  int32_t d = 0;
  bool measured = false;
  if ((old ^ t.state) & 4) {
    if (!(t.state & 4)) {
      t.flags |= PRESS_PENDING;
      // learnts doubles as the start of the press. It is zero when none is running, and a release
      // then raises no KEYPRESS_TIME and no short or long event.
      t.learnts = rx.now;
      t.press_usec = rx.now_us;
    } else {
      if (t.learnts) {
        d = std::max(rx.tenths_since(t.learnts, t.press_usec), 0);
        measured = true;
      }
      t.learnts = 0;
    }
  }
  t.keypresstime = d;
  eno_event(&t, 2, "STATE");
  if (measured) {
    eno_event(&t, 1, "KEYPRESS_TIME");
    if (t.flags & PRESS_PENDING) {
      eno_event(&t, 1, d < t.longpresstime ? "PRESS_SHORT" : "PRESS_LONG");
      t.flags &= ~PRESS_PENDING;
    }
  }
  eno_event(&t, 1, "WORKING");
  if (!(t.flags & INHIBIT)) enocean_tracker_exec(&t);
}

int decode_tracker(enocean_device* d, eno_rx& rx) {
  T& t = *static_cast<T*>(d);
  const bool teaching = t.flags & 1;
  if (rx.teach_4bs()) {
    if (teaching && rx.func == 0x07 && rx.type == 0x01 && (rx.manuf == 0x7FF || rx.manuf == 0x00D)) {
      eno_learn(&t, &t.code, &t.flags, 1, rx);
      write_syslog(LOG_INFO, "QOV%02d%05d LRN EnOcean Ombrix Tracker V%d EEP(4BS-%02X-%02X) code(%08X)", t.type,
                   t.serial, rx.manuf == 0x7FF ? 2 : 3, 0x07, 0x01, esp_id_number(rx.sender));
    }
  } else if (rx.kind == 3 && teaching && rx.db(0) == 0x0B) {
    if (t.code != rx.sender && tracker_module(rx.sender)) {
      eno_learn(&t, &t.code, &t.flags, 1, rx);
      write_syslog(LOG_INFO, "QOV%02d%05d LRN EnOcean Ombrix Tracker V1 code(%08X)", t.type, t.serial,
                   esp_id_number(rx.sender));
    }
  } else if (rx.kind == 3 && t.code == rx.sender) {
    t.lastts = rx.now;
    uint8_t nibble;
    // This form carries no key nibble. The old one is passed on, so tracker_state returns early
    // once a status is known. DB3 is scaled and truncated: 200 gives 142.
    if ((rx.db(1) & 0xF0) == 0xF0) {
      t.voltage = static_cast<int32_t>(rx.db(3) * 0.711111);
      nibble = static_cast<uint8_t>(t.state & 0x0F);
    } else {
      t.voltage = rx.db(3);
      nibble = rx.db(0) & 0x0F;
    }
    eno_event(&t, 2, "NOTIFICATION");
    eno_event(&t, 3, "BAT_VOLTAGE");
    eno_event(&t, 0, "LOWBAT");
    tracker_state(t, rx, nibble);
  } else if (rx.kind == 1 && t.code == rx.sender) {
    // The RPS telegram tells only pressed (0x70) or released, so the other three bits are kept.
    // Nibble 0x0F becomes 0x0B at a press and 0x0F again at the release.
    const uint8_t keep = static_cast<uint8_t>(t.state & 0x0B);
    tracker_state(t, rx, static_cast<uint8_t>(keep | (rx.at(1) != 0x70 ? 4 : 0)));
  }
  if (t.code != rx.sender) return 0;
  eno_rssi(&t, rx);
  return 1;
}

// The tracker row has no teach rule because decode_tracker learns the sender itself and checks it
// before returning 1.
constexpr eno_decoder rows[] = {
    {ENO_33, ENO_RX_RPS, eno_fields_of<R>, &rps_teach, false, decode_rps, ENO_TAIL_RSSI},
    {ENO_34, ENO_RX_1BS, eno_fields_of<C>, &contact_teach, true, decode_contact, ENO_TAIL_SEEN},
    {ENO_35_0, ENO_RX_RPS | ENO_RX_4BS, nullptr, nullptr, false, decode_tracker, ENO_TAIL_OWN},
};

}  // namespace

const eno_decoder_table eno_decode_keys = {rows, sizeof rows / sizeof rows[0]};
