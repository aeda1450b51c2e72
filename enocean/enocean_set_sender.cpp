// Parameter writes of the 16-channel 4BS command sender (kind 36.5): each
// channel keeps one 4BS command "a, b, c, d" that PRESS_SHORT or SEND_CMD
// sends; the first command after TEACH sends the teach-in instead.
#include <cstdlib>
#include <cstring>

#include "enocean/enocean_family.h"
#include "enocean/enocean_set.h"
#include "enocean/esp_send.h"
#include "registry/events.h"

namespace {

using S = eno_sender_device;

constexpr uint32_t TEACH = 1;

bool own_channel(const enocean_device* d, int ch) { return ch >= 1 && ch <= d->channels && ch <= ENO_SENDER_CHANNELS; }

uint32_t pack(uint8_t db3, uint8_t db2, uint8_t db1, uint8_t db0) {
  const uint8_t b[4] = {db3, db2, db1, db0};
  uint32_t v = 0;
  std::memcpy(&v, b, 4);
  return v;
}

}  // namespace

// "a, b, c, d": DB3 = a (1..15) x 16 + b (0..10), DB2 = c (1..99),
// DB1 = d (1..255), DB0 9. Missing numbers count as 0. False for an empty text.
bool eno_sender_command(const char* text, uint32_t& command) {
  if (!text || !*text) return false;
  long n[4] = {0, 0, 0, 0};
  const char* p = text;
  for (int i = 0; i < 4 && p; i++) {
    while (*p == ' ' || *p == '\t') p++;
    n[i] = std::strtol(p, nullptr, 10);
    p = std::strchr(p, ',');
    if (p) p++;
  }
  command = pack(static_cast<uint8_t>(eno_clamp(n[0], 1, 15) * 16 + eno_clamp(n[1], 0, 10)),
                 static_cast<uint8_t>(eno_clamp(n[2], 1, 99)), static_cast<uint8_t>(eno_clamp(n[3], 1, 255)), 9);
  return true;
}

namespace {

// Sends the channel's command (or the teach-in while TEACH is set).
int send(S& d, const eno_set_args& a, uint32_t command) {
  serial_interface* iface = eno_gateway(&d);
  if (!iface) return 1;
  const esp_sender_base base = eno_sender_base(d.id_base, d.flags, iface);
  if (d.flags & TEACH) {
    if (send_esp_command(iface, base, d.id & 0x7F, ESP_SEND_4BS, 0xFF, 0x7F, 0x0D, 0x80, 0)) d.flags &= ~TEACH;
    return 0;
  }
  if (!(d.flags & (1u << (a.channel + 3)))) return 1;
  uint8_t b[4];
  std::memcpy(b, &command, 4);
  if (!send_esp_command(iface, base, d.id & 0x7F, ESP_SEND_4BS, b[0], b[1], b[2], b[3], 0)) return 1;
  make_wd(&d, static_cast<uint16_t>(a.channel));
  execute_event_put(a.name);
  if (std::strcmp(a.name, "PRESS_SHORT") != 0 && std::strcmp(a.name, "PRESS_LONG") != 0)
    execute_event_put("PRESS_SHORT");
  eno_send();
  return 1;
}

const eno_set_row<S> rows[] = {
    {"ID", nullptr, [](S& d, const eno_set_args& a) { return d.id = static_cast<uint8_t>(eno_clamp(a.num, 0, 127)), 0; }},
    {"TEACH", nullptr, eno_w_bit<S, 0>},
    {"ACTIVE", own_channel,
     [](S& d, const eno_set_args& a) {
       if (eno_bits_to(d.flags, 1u << (a.channel + 3), a.on)) eno_redeclare(&d, static_cast<uint16_t>(a.channel), 2);
       return 0;
     }},
    {"CMD", own_channel,
     [](S& d, const eno_set_args& a) { return eno_sender_command(a.text, d.command[a.channel - 1]), 0; }},
    {"SEND_CMD", own_channel,
     [](S& d, const eno_set_args& a) {
       if (!eno_sender_command(a.text, d.command[a.channel - 1])) return 1;
       return send(d, a, d.command[a.channel - 1]);
     }},
    {"PRESS_SHORT", own_channel,
     [](S& d, const eno_set_args& a) {
       uint8_t b[4];
       std::memcpy(b, &d.command[a.channel - 1], 4);
       return send(d, a, pack(b[0], b[1], b[2], 9));
     }},
    {"PRESS_LONG", own_channel, [](S& d, const eno_set_args& a) { return send(d, a, pack(0, 0, 0, 8)); }},
};

}  // namespace

int eno_set_sender(enocean_device* e, const eno_set_args& a) { return eno_set_walk36(rows, e, a); }
