// A DALI gateway answer for one lamp channel: its level and status, the
// bus's request sets that drive the next queries, and the events.
#include <syslog.h>

#include <ctime>

#include "core/config.h"
#include "core/log.h"
#include "enocean/dali_answer.h"
#include "enocean/dali_bus.h"
#include "enocean/dali_device.h"
#include "registry/events.h"

namespace {

bool tracing() { return par_num(P_LOGLEVEL) != 0; }

// The frame is used for the trace alone, which appears only when a request was really withdrawn.
void drop_request(uint64_t& set, int ballast, const char* name, uint16_t frame) {
  if (!(set & ballast_bit(ballast))) return;
  set &= ~ballast_bit(ballast);
  if (tracing()) ddprintf("DALI remove %s for balast(%d) dalicmd(%04X)\n", name, ballast, frame);
}

// Filled by the answer handlers and read by events(), which publishes a level only with mode 2 and
// a level of 0 or more.
struct outcome {
  int level = -1;     // level to publish, -1 none
  int mode = 0;       // 2: the level is the lamp's
  bool error = false;
  bool ballast_specific = false;
};

// A status request for the channel's ballast: its real level is read back by the queries.
void request_status(dali_device* d, int i, dali_bus* bus, outcome& o) {
  bus->status_request |= ballast_bit(d->id[i]);
  if (tracing()) ddprintf("DALI add status_request for this balast(%d)\n", d->id[i]);
  // Mode 0 holds back the level events: the commanded level is unconfirmed until the queries have
  // answered.
  o.mode = 0;
  if (d->alt_address[i] != 0xFF) o.ballast_specific = true;
}

// Decides whether a commanded level is believed. An id that is no short address has no single
// ballast to ask, so the level stands. A short address is read back if DALI_BIDI or DALI_ALT_SET
// is set, else the level stands too.
void echo(dali_device* d, int i, dali_bus* bus, outcome& o) {
  if (!dali_short_address(d->id[i])) {
    o.mode = 2;
  } else if ((d->flags & DALI_BIDI) || (d->alt_address[i] & DALI_ALT_SET)) {
    request_status(d, i, bus, o);
  } else {
    o.mode = 2;
    o.ballast_specific = true;
  }
}

void level_answer(dali_device* d, int i, dali_bus* bus, const dali_answer& a, outcome& o) {
  o.ballast_specific = true;
  if (!dali_short_address(a.address)) return;
  if (a.retcode == 2) {
    d->state[i] = a.value;
    o.level = a.value;
  } else {
    o.error = true;
  }
  // Done after a failure as well: a request added while this query was under way is served by it,
  // and the new last_query puts the lamp behind older ones in the periodic re-reading.
  drop_request(bus->level_request, a.address, "level_request", a.frame);
  d->last_query[i] = static_cast<int32_t>(time(nullptr));
}

void status_answer(dali_device* d, int i, dali_bus* bus, const dali_answer& a, outcome& o) {
  o.ballast_specific = true;
  if (!dali_short_address(a.address)) return;
  const uint64_t bit = ballast_bit(a.address);
  // An answered status has three outcomes: 0x00 lacks bit 0x04, so the level is 0 without a level
  // query; 0x14 has both bits, so the status is asked again later; 0x04 alone starts the level
  // query.
  if (a.retcode != 2) {
    o.error = true;
  } else if (!(a.value & 0x04)) {
    d->state[i] = 0;
    o.level = 0;
  } else if (a.value & 0x10) {
    bus->status_request_delay3 |= bit;
    if (tracing()) ddprintf("DALI add status_request_delay3 for balast(%d)\n", a.address);
  } else {
    drop_request(bus->status_request, a.address, "status_request", a.frame);
    drop_request(bus->status_request_delay3, a.address, "status_request_delay3", a.frame);
    bus->level_request |= bit;
    if (tracing()) ddprintf("DALI add level_request for balast(%d)\n", a.address);
  }
  d->last_query[i] = static_cast<int32_t>(time(nullptr));
}

void command_answer(dali_device* d, int i, dali_bus* bus, const dali_answer& a, outcome& o) {
  if (a.data == 0) {
    d->state[i] = 0;
    o.level = 0;
    echo(d, i, bus, o);
  } else if (a.data == 5) {
    d->state[i] = d->oldstate[i] = 254;
    o.level = 254;
    echo(d, i, bus, o);
  } else if (a.data <= 8 || (a.data >= 0x10 && a.data <= 0x20)) {
    // The resulting level is not known from these commands, so state stays as it was and a short
    // address is asked. In the other case mode 2 publishes no level, as o.level is still -1.
    if (dali_short_address(d->id[i]))
      request_status(d, i, bus, o);
    else
      o.mode = 2;
  }
}

// The channel counts from 1, status from 0. Comparing with the status at entry keeps an unchanged
// bit from sending an event.
void publish_if_changed(dali_device* d, int channel, uint8_t before, uint8_t bit, const char* name) {
  if ((before ^ d->status[channel - 1]) & bit) dali_publish(d, static_cast<int16_t>(channel), name);
}

void events(dali_device* d, int i, const dali_answer& a, const outcome& o, uint8_t before) {
  const int channel = i + 1;
  const auto ch = static_cast<int16_t>(channel);
  const int sub = dali_subtype_of(d);
  // Only a failed level or status query sets this. DALI_COMERROR is raised just for lamps with
  // DALI_BIDI or DALI_CYCLIC_INFO, and its event repeats with each failure, while WORKING needs a
  // change. A DALI_KEY channel changes its flags without an event.
  if (o.error) {
    d->status[i] &= static_cast<uint8_t>(~DALI_WORKING);
    d->timer[i] = 0;
    if (dali_short_address(a.address) && (d->flags & (DALI_BIDI | DALI_CYCLIC_INFO))) {
      d->flags |= DALI_STICKY_UNREACH | DALI_UNREACH_PENDING;
      d->status[i] |= DALI_COMERROR;
    }
    if (sub == DALI_KEY) return;
    publish_if_changed(d, channel, before, DALI_WORKING, "WORKING");
    if (d->status[i] & DALI_COMERROR) {
      write_syslog(LOG_WARNING, "DALI QOV%02d%05d:%d balast(%d) error!", DALI_TYPE, d->serial, channel, d->id[i]);
      dali_publish(d, ch, "IODEVICE_COMERROR");
    }
    return;
  }
  if (sub == DALI_KEY) {
    d->status[i] &= static_cast<uint8_t>(~DALI_COMERROR);
    if (a.command && a.data >= 0x10 && a.data <= 0x1F) {
      // Data 0x13 is scene 3 and matches a scene0 whose low four bits are 3. If both settings
      // match, PRESS_SHORT wins.
      const uint8_t scene = a.data & 15;
      if (scene == (d->scene0[i] & 15))
        dali_publish(d, ch, "PRESS_SHORT");
      else if (scene == (d->scene1[i] & 15))
        dali_publish(d, ch, "PRESS_LONG");
    }
  } else if (o.mode == 2 && o.level >= 0) {
    d->status[i] &= static_cast<uint8_t>(~DALI_COMERROR);
    if (sub == DALI_DIMMER || sub == DALI_RGBW) {
      dali_publish(d, ch, "LEVEL");
      dali_publish(d, ch, "DAPC_LEVEL");
      if (par_num(P_LEVELFILTER) && d->levelset[i] != DALI_NO_LEVELSET)
        d->status[i] = static_cast<uint8_t>((d->status[i] & ~DALI_BLOCK_MASK) | 1);
    } else {
      dali_publish(d, ch, "STATE");
      dali_publish(d, ch, "DAPC_LEVEL");
    }
    publish_if_changed(d, channel, before, DALI_WORKING, "WORKING");
  } else {
    publish_if_changed(d, channel, before, DALI_WORKING, "WORKING");
  }
  if ((before ^ d->status[i]) & DALI_COMERROR) {
    write_syslog(LOG_INFO, "DALI QOV%02d%05d:%d balast(%d) ok!", DALI_TYPE, d->serial, channel, d->id[i]);
    dali_publish(d, ch, "IODEVICE_COMERROR");
  }
}

}  // namespace

// The handlers update the state and the request sets and fill the outcome. WORKING is then derived
// from those sets, and events() runs last because it compares the finished status with the one at
// entry.
bool dali_take_answer(dali_device* d, int i, dali_bus* bus, const dali_answer& a) {
  const int channel = i + 1;
  if (tracing())
    ddprintf("QOV%02d%05d:%d DALIin id(%d) cmd(%02X) retcode(%02X) retval(%02X)\n", DALI_TYPE, d->serial, channel,
             a.address, a.data, a.retcode, a.value);
  const auto now = static_cast<int32_t>(time(nullptr));
  d->last_response[i] = now;
  const uint8_t before = d->status[i];
  outcome o;
  // For a query, retcode 2 thus lets the level be published; echo() and request_status() overwrite
  // the mode for levels and commands.
  o.mode = a.retcode;
  if (a.command && a.data == (DALI_QUERY_LEVEL & 0xFF)) {
    level_answer(d, i, bus, a, o);
  } else if (a.command && a.data == (DALI_QUERY_STATUS & 0xFF)) {
    status_answer(d, i, bus, a, o);
  } else if (!a.command) {
    // 0xFF sets no level, so o.level stays -1. oldstate skips 0: after the levels 200 and 0, state
    // is 0 and oldstate still 200.
    if (a.data != 0xFF) {
      d->state[i] = a.data;
      if (a.data) d->oldstate[i] = a.data;
      o.level = a.data;
    }
    echo(d, i, bus, o);
  } else {
    command_answer(d, i, bus, a, o);
  }
  // This must precede the WORKING decision, or a request for a ballast outside known_ballasts
  // would show the channel as busy with a query that is not sent.
  bus->status_request_delay3 &= bus->known_ballasts;
  bus->status_request &= bus->known_ballasts;
  bus->level_request &= bus->known_ballasts;
  const uint64_t waiting = bus->status_request_delay3 | bus->status_request | bus->level_request;
  const bool queried = dali_short_address(d->id[i]) && (waiting & ballast_bit(d->id[i]));
  if (queried || d->timer[i]) {
    d->status[i] |= DALI_WORKING;
    // Stamped at the request already, so that the periodic re-reading does not pick the same lamp
    // meanwhile.
    if (queried) d->last_query[i] = now;
  } else {
    d->status[i] &= static_cast<uint8_t>(~DALI_WORKING);
  }
  events(d, i, a, o, before);
  return o.ballast_specific;
}
