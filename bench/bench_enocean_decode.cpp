// EnOcean telegrams per second through decoding with 500 EnOcean devices on
// the device list (rocker keys, contacts, temperature and humidity sensors,
// room panels, meters, VLD switches, each with an ID of its own): each
// telegram is offered to every device and taken by its sender's device,
// which updates its record and queues its events; once straight into the
// decoder and once through the receive classification (trace, line
// routing, sender record) as the link hands packets on.
#include <cstdio>
#include <vector>

#include "bench/bench_rate.h"
#include "core/serial_iface.h"
#include "daemon/families.h"
#include "enocean/enocean_device.h"
#include "enocean/esp_link.h"
#include "enocean/esp_receive.h"
#include "registry/address_list.h"
#include "registry/device.h"

namespace {

constexpr int DEVICES = 500;

struct kind_row {
  int type, first;  // type and first serial of the kind
  std::vector<uint8_t> data;  // RORG and data bytes of its telegram
};
const kind_row rows[] = {
    {33, 1, {0xF6, 0x30}},                       // rocker key pressed
    {34, 1, {0xD5, 0x09}},                       // contact closed
    {35, 1001, {0xA5, 0x00, 0x00, 0x80, 0x08}},  // temperature
    {35, 2001, {0xA5, 0x00, 0x7D, 0x7D, 0x0A}},  // temperature and humidity
    {35, 6001, {0xA5, 0xC8, 0x80, 0x40, 0x09}},  // room panel
    {35, 9001, {0xA5, 0x00, 0x03, 0xE8, 0x09}},  // meter counter
    {37, 1, {0xD2, 0x04, 0x00, 0x64}},           // VLD switch status
};
constexpr int KINDS = sizeof rows / sizeof rows[0];

uint32_t id_of(int i) { return esp_id_of_number(0x01000000u + static_cast<uint32_t>(i)); }

// The telegram of device i: its kind's data, its ID, STATUS.
std::vector<uint8_t> telegram_of(int i, uint8_t toggle) {
  std::vector<uint8_t> t = rows[i % KINDS].data;
  if (t[0] == 0xF6) t[1] = toggle ? 0x30 : 0x00;  // press and release in turn
  uint8_t id[4];
  esp_id_to_bytes(id_of(i), id);
  t.insert(t.end(), id, id + 4);
  t.push_back(t[0] == 0xF6 ? (toggle ? 0x30 : 0x20) : 0x00);
  return t;
}

template <class Decode>
double per_second(Decode decode, long& taken) {
  taken = 0;
  return bench::calls_per_second(0.5, 100, [&](long n) { taken += decode(static_cast<int>(n % DEVICES), static_cast<uint8_t>((n / DEVICES) & 1)); });
}

}  // namespace

int main() {
  install_families();
  serial_interface gw;
  std::snprintf(gw.tty, sizeof gw.tty, "ttyEO0");
  gw.type = IFACE_ESP3;
  for (int i = 0; i < DEVICES; i++) {
    const kind_row& k = rows[i % KINDS];
    device* d = internal_add_device(k.type, k.first + i / KINDS, nullptr, 0, k.type == 33 ? "2" : nullptr, nullptr);
    if (!d) return 1;
    d->_sync_paramsets(d, 99, 0);
    // Every layout's ID follows the common part; learning mode off.
    enocean_device* e = enocean_of(d);
    const uint32_t id = id_of(i);
    if (auto* r = eno_as<eno_rps_device>(e, ENO_33)) r->code = id, r->flags &= ~1u;
    if (auto* c = eno_as<eno_contact_device>(e, ENO_34)) c->code = id, c->flags &= ~1u;
    if (auto* t = eno_as<eno_temp_device>(e, ENO_35_1)) t->code = id, t->flags &= ~1u;
    if (auto* h = eno_as<eno_temphum_device>(e, ENO_35_2)) h->code = id, h->flags &= ~1u;
    if (auto* p = eno_as<eno_panel_device>(e, ENO_35_6)) p->code = id, p->flags &= ~1u;
    if (auto* m = eno_as<eno_meter_device>(e, ENO_35_9)) m->code = id, m->flags = (m->flags & ~1u) | 0xFFFF0;
    if (auto* s = eno_as<eno_vld_switch_device>(e, ENO_37_0)) s->code = id, s->flags &= ~1u;
  }
  std::vector<std::vector<uint8_t>> telegrams[2];
  for (int toggle = 0; toggle < 2; toggle++)
    for (int i = 0; i < DEVICES; i++) telegrams[toggle].push_back(telegram_of(i, static_cast<uint8_t>(toggle)));

  long taken = 0;
  const double decoded = per_second(
      [&](int i, uint8_t toggle) {
        const std::vector<uint8_t>& t = telegrams[toggle][static_cast<size_t>(i)];
        return process_enocean_received(&gw, 1, esp_radio_kind(t.data(), static_cast<int>(t.size())), id_of(i),
                                        static_cast<int>(t.size()), t.data(), 0, nullptr, 0);
      },
      taken);
  std::printf("bench_enocean_decode: %d devices, %.0f telegrams/s decoded (%ld taken)\n", DEVICES, decoded, taken);
  const uint8_t optional[7] = {0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x2D, 0x00};
  const double classified = per_second(
      [&](int i, uint8_t toggle) {
        const std::vector<uint8_t>& t = telegrams[toggle][static_cast<size_t>(i)];
        const int took = _process_esp_received(&gw, 1, static_cast<int>(t.size()), t.data(), 7, optional, 1);
        esp_record_sender(&gw, 5, 1, t.data(), static_cast<int>(t.size()), optional, 7, took);
        return took;
      },
      taken);
  std::printf("bench_enocean_decode: %d devices, %.0f packets/s classified and decoded (%ld taken)\n", DEVICES,
              classified, taken);
  free_address_list();
  return 0;
}
