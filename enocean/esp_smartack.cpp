// Smart-Ack learning: the RESPONSE to every SA_CONFIRM_LEARN event, and the
// learn confirmation through the best postmaster candidate.
#include <syslog.h>

#include <cstdio>

#include "core/log.h"
#include "core/serial_iface.h"
#include "enocean/esp_internal.h"
#include "enocean/esp_send.h"
#include "enocean/esp_trace.h"

namespace {

constexpr int SA_EVENT_SIZE = 17;
constexpr uint8_t SA_CONFIRM_LEARN = 2;
constexpr uint8_t SA_WR_LEARNCONFIRM = 3;
constexpr uint8_t CONFIRM_LEARN_IN = 0x00;
constexpr uint8_t CONFIRM_DELETE = 0x20;
constexpr int MIN_PRIORITY = 4;
constexpr unsigned COLLECT_MS = 60;

struct candidate {
  uint32_t postmaster;
  int priority;
  int hops;
  int rssi;
};

candidate candidate_of(const uint8_t* event) {
  return {esp_id_from_bytes(event + 8), event[1] & 0x0F, event[16], event[7]};
}

// Higher priority wins; at equal priority fewer hops, then the greater RSSI value.
bool better(const candidate& c, const candidate& best) {
  if (c.priority != best.priority) return c.priority > best.priority;
  if (c.hops != best.hops) return c.hops < best.hops;
  return c.rssi > best.rssi;
}

bool learn_event_of(const esp_packet& p, uint32_t client) {
  return p.size() >= 7 + SA_EVENT_SIZE && p[4] == ESP3_EVENT && p[1] == 0 && p[2] == SA_EVENT_SIZE &&
         p[6] == SA_CONFIRM_LEARN && esp_id_from_bytes(&p[6 + 12]) == client;
}

// The SA_CONFIRM_LEARN events of other candidates for the same client that
// came within 120 ms: each is answered and compared with the best. What
// either of the two reads brought counts, so an early candidate is compared
// too.
void collect_candidates(serial_interface* iface, uint32_t client, candidate& best) {
  esp_wd_guard keep_wd;
  port_sleep_ms(COLLECT_MS);
  int got = read_ser_rawbuffer(iface);
  port_sleep_ms(COLLECT_MS);
  got += read_ser_rawbuffer(iface);
  if (got <= 0) return;
  while (true) {
    esp_packet p = read_esp3_packet(iface);
    if (p.empty()) break;
    if (!learn_event_of(p, client)) {
      process_esp3_packet(iface, p, 1);
      continue;
    }
    const uint8_t* event = &p[6];
    sa_confirmlearn_ret(iface, event);
    const candidate c = candidate_of(event);
    if (better(c, best)) best = c;
  }
}

}  // namespace

int sa_confirmlearn_ret(serial_interface* iface, const uint8_t* event) {
  if (!iface || !event || iface->type != IFACE_ESP3) return 0;
  write_syslog(LOG_INFO,
               "EnOcean SA_CONFIRM_LEARN EEP(%02X-%02X-%02X) addr(%08X) via pm(%08X) prio(0x%02X) hops(%d) rssi(%02X)",
               event[4], event[5], event[6], esp_id_number(esp_id_from_bytes(event + 12)),
               esp_id_number(esp_id_from_bytes(event + 8)), event[1], event[16], event[7]);
  // RET_OK, response time 500 ms, confirm code learn in.
  const uint8_t answer[4] = {0x00, 0x01, 0xF4, CONFIRM_LEARN_IN};
  esp_trace_sent(iface, 1, esp_telegram_text(ESP3_RESPONSE, answer, 4, nullptr, 0));
  return send_esp3_packet(iface, ESP3_RESPONSE, 4, answer, 0, nullptr, 1);
}

uint32_t send_sa_learnconfirm(serial_interface* iface, const uint8_t* event) {
  if (!iface || !event || iface->type != IFACE_ESP3) return 0;
  const uint32_t client = esp_id_from_bytes(event + 12);
  candidate best = candidate_of(event);
  char text[40];
  uint8_t code;
  if (event[4] != 0) {
    collect_candidates(iface, client, best);
    if (best.priority < MIN_PRIORITY) {
      write_syslog(LOG_WARNING, "EnOcean SA_CONFIRM_LEARN prio(%d < 4) failed!", best.priority);
      return 0;
    }
    std::snprintf(text, sizeof text, "prio(%d) EEP(%02X-%02X-%02X)", best.priority, event[4], event[5], event[6]);
    code = CONFIRM_LEARN_IN;
  } else {
    std::snprintf(text, sizeof text, "delete mailbox");
    code = CONFIRM_DELETE;
  }
  write_syslog(LOG_INFO, "EnOcean SA_WR_LEARNCONFIRM %s addr(%08X) via pm(%08X)", text, esp_id_number(client),
               esp_id_number(best.postmaster));
  // Response time 500 ms, the confirm code, postmaster, client.
  uint8_t data[12] = {SA_WR_LEARNCONFIRM, 0x01, 0xF4, code};
  esp_id_to_bytes(best.postmaster, &data[4]);
  esp_id_to_bytes(client, &data[8]);
  if (!send_esp_packet(iface, ESP3_SMART_ACK_COMMAND, sizeof data, data, 0, nullptr, 1, 1)) return 0;
  return best.postmaster;
}
