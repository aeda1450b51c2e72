// The receive entry of the EnOcean devices: every radio telegram and
// Smart-Ack learn request is offered to every EnOcean device in list order,
// through the decoder row of the device's kind. Several devices may take the
// same telegram; the number that took it is the result.
#include <syslog.h>

#include <array>
#include <climits>
#include <cstring>

#include "core/log.h"
#include "core/serial_iface.h"
#include "enocean/enocean_decode.h"
#include "enocean/esp_link.h"
#include "enocean/esp_receive.h"
#include "enocean/esp_send.h"
#include "registry/device.h"
#include "registry/events.h"
#include "registry/paramset_store.h"

void (*enocean_clock)(timeval* now) = [](timeval* now) { gettimeofday(now, nullptr); };

namespace {

constexpr int SA_EVENT_SIZE = 17;

// The shortest telegram of a kind: RORG, its data, sender ID and status
// (for a Smart-Ack learn request the event's bytes).
int shortest(uint8_t kind) {
  switch (kind) {
    case 1:
    case 2:
    case 4:
    case 5:
    case 8: return 7;
    case 3: return 10;
    case 6: return 13;
    case 9: return SA_EVENT_SIZE;
    default: return INT_MAX;
  }
}

// RORG, FUNC, TYPE and manufacturer of a telegram that carries its profile.
void take_teach_info(eno_rx& rx) {
  if (rx.teach_4bs()) {
    rx.func = rx.db(3) >> 2;
    rx.type = static_cast<uint8_t>((rx.db(3) & 3) << 5 | rx.db(2) >> 3);
    rx.manuf = static_cast<uint16_t>((rx.db(2) & 7) << 8 | rx.db(1));
  } else if (rx.kind == 6 && (rx.at(1) & 0x0E) == 0) {
    rx.rorg = rx.at(7);
    rx.func = rx.at(6);
    rx.type = rx.at(5);
    rx.manuf = static_cast<uint16_t>((rx.at(4) & 7) << 8 | rx.at(3));
  } else if (rx.kind == 9 && rx.at(0) == 2) {
    rx.rorg = rx.at(4);
    rx.func = rx.at(5);
    rx.type = rx.at(6);
    rx.manuf = static_cast<uint16_t>(rx.at(2) << 8 | rx.at(3));
  }
}

const eno_decoder* decoder_of(enocean_kind kind) {
  static const std::array<const eno_decoder*, ENO_KINDS> rows = [] {
    std::array<const eno_decoder*, ENO_KINDS> by_kind{};
    for (const eno_decoder_table* t : {&eno_decode_keys, &eno_decode_sensors, &eno_decode_panels,
                                       &eno_decode_actuators, &eno_decode_vld})
      for (size_t i = 0; i < t->count; i++) by_kind[t->rows[i].kind] = &t->rows[i];
    return by_kind;
  }();
  return kind > ENO_NONE && kind < ENO_KINDS ? rows[kind] : nullptr;
}

// Whether the telegram is one the rule learns from.
bool teach_telegram(const eno_teach_rule& r, const eno_rx& rx) {
  switch (r.style) {
    case ENO_TEACH_RPS: return rx.kind == 1;
    case ENO_TEACH_1BS: return rx.kind == 2 && !(rx.at(1) & 0x08);
    case ENO_TEACH_4BS: return rx.teach_4bs();
    case ENO_TEACH_UTE:
      return (rx.kind == 6 && (rx.at(1) & 0x0E) == 0) || (r.smart_ack && rx.kind == 9 && rx.at(0) == 2);
  }
  return false;
}

// A UTE request is a teach-in (request type 0) or a teach-in or deletion
// (2); a deletion (1) teaches nothing.
bool ute_teach_request(const eno_rx& rx) {
  const int request = (rx.at(1) >> 4) & 3;
  return request == 0 || request == 2;
}

bool rule_fits(const eno_teach_rule& r, const enocean_device* d, const eno_rx& rx) {
  switch (r.style) {
    case ENO_TEACH_4BS:
      if (rx.func != r.func && !(r.func2 && rx.func == r.func2)) return false;
      break;
    case ENO_TEACH_UTE:
      if (rx.rorg != 0xD2 || rx.func != r.func || (rx.kind == 6 && !ute_teach_request(rx))) return false;
      break;
    default: break;
  }
  return !r.fits || r.fits(d, rx);
}

// The answer to a teach-in query or learn request, given once per walk.
bool answered(eno_rx& rx) {
  if (rx.kind == 9) {
    if (!rx.sa_confirmed) rx.sa_postmaster = send_sa_learnconfirm(rx.iface, rx.data);
    rx.sa_confirmed = rx.sa_postmaster != 0;
    return rx.sa_confirmed;
  }
  if (rx.at(1) & 0x40) return true;  // no response expected
  if (rx.ute_answer == 0) rx.ute_answer = send_ute_response(rx.iface, rx.data) ? 1 : -1;
  return rx.ute_answer > 0;
}

void log_learned(const eno_teach_rule& r, const enocean_device* d, const eno_rx& rx) {
  if (r.log)
    r.log(d, rx);
  else if (r.style == ENO_TEACH_UTE)
    write_syslog(LOG_INFO, "QOV%02d%05d LRN EnOcean %s D2-%02X-%02X code(%08X)", d->type, d->serial, r.label,
                 rx.func, rx.type, esp_id_number(rx.sender));
  else
    write_syslog(LOG_INFO, "QOV%02d%05d LRN EnOcean %s EEP(4BS-%02X-%02X) code(%08X)", d->type, d->serial, r.label,
                 rx.func, rx.type, esp_id_number(rx.sender));
}

// A teach-in telegram while the device is in teach mode.
void teach(const eno_teach_rule& r, enocean_device* d, const eno_fields& f, eno_rx& rx) {
  if (!(*f.flags & 1) || !rule_fits(r, d, rx)) return;
  if (r.style != ENO_TEACH_UTE) {
    if (r.apply && !r.apply(d, rx)) return;
    eno_learn(d, f.code, f.flags, 1, rx);
    log_learned(r, d, rx);
    return;
  }
  // The ID is taken before the answer is tried: a failed answer leaves
  // teach mode on for the next query.
  *f.code = rx.sender;
  const bool done = answered(rx);
  if (r.apply) r.apply(d, rx);
  if (done) {
    *f.flags &= ~1u;
    log_learned(r, d, rx);
  }
  trigger_saveparamset(d->type, static_cast<uint32_t>(d->serial), 0, static_cast<uint32_t>(rx.now), 2);
}

// One device: teach-in half, data half, tail. 1 when it took the telegram.
int take(const eno_decoder& row, enocean_device* d, eno_rx& rx) {
  if (row.tail == ENO_TAIL_OWN) return row.decode(d, rx);
  const eno_fields f = row.fields(d);
  const bool is_teach = row.teach && teach_telegram(*row.teach, rx);
  if (is_teach) teach(*row.teach, d, f, rx);
  bool data = !is_teach || row.teach->style == ENO_TEACH_RPS;
  // A 4BS sensor reads only data telegrams: a teach-in never gives values.
  if (rx.kind == 3 && row.teach && row.teach->style == ENO_TEACH_4BS && !rx.data_4bs()) data = false;
  if (row.data_out_of_teach && (*f.flags & 1)) data = false;
  if (*f.code != rx.sender) return 0;
  if (data) row.decode(d, rx);
  if (row.tail == ENO_TAIL_RSSI) {
    eno_rssi(d, rx);
    return 1;
  }
  const bool was_unreachable = *f.flags & 4;
  *f.flags &= ~4u;
  *f.lastts = rx.now;
  if (rx.dbm) {
    d->rssi = static_cast<int16_t>(rx.dbm);
    eno_event(d, 0, "RSSI_PEER");
  }
  if (was_unreachable) eno_event(d, 0, "UNREACH");
  return 1;
}

}  // namespace

int process_enocean_received(serial_interface* iface, uint8_t, uint8_t kind, uint32_t sender, int n,
                             const uint8_t* data, int m, const uint8_t* opt, int dbm) {
  if (!data || n < shortest(kind) || sender == 0) return 0;
  eno_rx rx;
  rx.iface = iface;
  rx.kind = kind;
  rx.sender = sender;
  rx.data = data;
  rx.n = n;
  rx.opt = opt && m > 0 ? opt : nullptr;
  rx.m = rx.opt ? m : 0;
  rx.dbm = dbm;
  timeval now{};
  enocean_clock(&now);
  rx.now = static_cast<int32_t>(now.tv_sec);
  rx.now_us = static_cast<int32_t>(now.tv_usec);
  take_teach_info(rx);

  int count = 0;
  for (device* dev = device_list; dev; dev = dev->next) {
    if (dev->type < ENOCEAN_FIRST_TYPE || dev->type > ENOCEAN_LAST_TYPE) continue;
    enocean_device* d = enocean_of(dev);
    const eno_decoder* row = d ? decoder_of(d->kind) : nullptr;
    if (!row || !(row->kinds & eno_kind_bit(kind)) || !checkValidDevice(iface, d->iface_name)) continue;
    const int took = take(*row, d, rx);
    count += took;
    if (!rpc_events.empty()) send_rpc_events(0);
    if (took && row->after) row->after(d, rx);
  }
  // A learn request that no device in teach mode confirmed is discarded.
  if (kind == 9 && !rx.sa_confirmed) {
    uint8_t discard[SA_EVENT_SIZE];
    std::memcpy(discard, data, sizeof discard);
    discard[4] = 0;
    send_sa_learnconfirm(iface, discard);
  }
  return count;
}
