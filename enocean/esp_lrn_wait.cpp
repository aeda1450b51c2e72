// The wait for a 4BS teach-in response after a teach-in query was sent.
#include "core/log.h"
#include "core/serial_iface.h"
#include "enocean/esp_internal.h"
#include "enocean/esp_send.h"
#include "enocean/esp_trace.h"

namespace {

// Twelve polls of 50 ms make a wait of 600 ms.
constexpr int LRN_POLLS = 12;

// A 4BS teach-in telegram whose LRN status bit says "response".
bool lrn_response_db0(uint8_t db0) { return (db0 & 0x18) == 0x10; }

// Ten data bytes plus seven of framing give the minimum of 17, tested first so that the indexing
// is valid. Data starts at p[6], so p[10] is DB0.
bool esp3_lrn_response(const esp_packet& p) {
  return p.size() >= 17 && p[4] == ESP3_RADIO_ERP1 && p[1] == 0 && p[2] == 10 && p[6] == 0xA5 &&
         lrn_response_db0(p[10]);
}

// In an ESP2 frame ORG is p[3] and the four data bytes follow, which puts DB0 at p[7].
bool esp2_lrn_response(const esp_packet& p) {
  return p.size() == ESP2_FRAME_SIZE && (p[2] == ESP2_RADIO_RX || p[2] == ESP2_RADIO_RX2) && p[3] == 0x07 &&
         lrn_response_db0(p[7]);
}

}  // namespace

std::vector<uint8_t> read_esp_lrn_response(serial_interface* iface) {
  if (!iface) return {};
  // Other port types are not read, but the caller still waits the same 600 ms before getting an
  // empty result.
  if (iface->type != IFACE_ESP2 && iface->type != IFACE_ESP3) {
    for (int i = 0; i < LRN_POLLS; i++) port_sleep_ms(ESP_POLL_MS);
    return {};
  }
  const bool esp2 = iface->type == IFACE_ESP2;
  const esp_wait_result r = esp_wait_answer(iface, LRN_POLLS, {esp2 ? esp2_lrn_response : esp3_lrn_response, false});
  if (r.packet.empty()) {
    if (esp_tracing()) ddprintf("LRN response(%s): %dms\n", "fail", LRN_POLLS * static_cast<int>(ESP_POLL_MS));
    return {};
  }
  if (esp_tracing()) ddprintf("LRN response(%s): %dms\n", "ok", r.polls * static_cast<int>(ESP_POLL_MS));
  // Skips the framing so that both protocols return the same ten bytes: RORG or ORG, four data
  // bytes, sender ID and STATUS.
  const size_t from = esp2 ? 3 : 6;
  return std::vector<uint8_t>(r.packet.begin() + static_cast<long>(from), r.packet.begin() + static_cast<long>(from) + 10);
}
