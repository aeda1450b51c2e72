// Classic radio telegrams (RPS, 1BS, 4BS) from a sender ID of the gateway's
// range or of a base the user fixed, in the ESP2 or ESP3 form.
#include <syslog.h>

#include "core/log.h"
#include "core/serial_iface.h"
#include "enocean/esp_internal.h"
#include "enocean/esp_send.h"
#include "enocean/esp_startup.h"

namespace {

// ORG (ESP2) and RORG (ESP3) of the three kinds.
constexpr uint8_t esp2_org[] = {0x05, 0x06, 0x07};
constexpr uint8_t esp3_rorg[] = {0xF6, 0xD5, 0xA5};

}  // namespace

int send_esp_command(serial_interface* iface, esp_sender_base sender, uint8_t offset, uint8_t kind, uint8_t db3,
                     uint8_t db2, uint8_t db1, uint8_t db0, uint8_t status) {
  if (!iface) {
    write_syslog(LOG_WARNING, "USB(NULL) - data not send!");
    return 0;
  }
  if (kind < ESP_SEND_RPS || kind > ESP_SEND_4BS) return 0;
  // An ID of the gateway's range waits for the gateway's base ID; one of a
  // fixed base goes out without it.
  if (!esp_sender_usable(iface, sender.fixed)) return 0;
  uint8_t t[10] = {0, db3, db2, db1, db0, 0, 0, 0, 0, status};
  esp_id_to_bytes(sender.id, &t[5]);
  t[8] |= offset;
  if (iface->type == IFACE_ESP2) {
    t[0] = esp2_org[kind - 1];
    if (!send_esp_packet(iface, ESP2_RADIO_TX, 10, t, 0, nullptr, 1, 1)) return 0;
    if (esp2_bus_gateway(iface)) return 1;
    return esp2_answer_ok(iface, "send");
  }
  if (iface->type != IFACE_ESP3) return 0;
  t[0] = esp3_rorg[kind - 1];
  int n = 10;
  if (kind != ESP_SEND_4BS) {
    // RPS and 1BS carry one data byte: RORG, data, ID, STATUS.
    for (int i = 2; i < 7; i++) t[i] = t[i + 3];
    n = 7;
  }
  if (!send_esp_packet(iface, ESP3_RADIO_ERP1, n, t, 0, nullptr, 1, 1)) return 0;
  return esp3_answer_ok(iface, "send RADIO");
}
