// VLD telegrams (status and measurement of D2-01 devices) and the answer to
// a UTE teach-in request, all sent from the module's chip ID.
#include <cstring>

#include "core/serial_iface.h"
#include "enocean/esp_internal.h"
#include "enocean/esp_send.h"

namespace {

// Optional data of a telegram to one device: sub-telegrams 3, the
// destination, dBm 0xFF, security level 0.
void addressed_to(uint32_t destination, uint8_t (&optional)[7]) {
  optional[0] = 0x03;
  esp_id_to_bytes(destination, &optional[1]);
  optional[5] = 0xFF;
  optional[6] = 0x00;
}

}  // namespace

int send_esp3_vld_telegram(serial_interface* iface, uint32_t destination, uint8_t* data, int n) {
  if (!iface || iface->type != IFACE_ESP3 || !destination || !data || n < 6) return 0;
  esp_id_to_bytes(esp_chip_id(iface), &data[n - 5]);
  data[n - 1] = 0x00;
  uint8_t optional[7];
  addressed_to(destination, optional);
  return send_esp3_radio_packet(iface, n, data, 7, optional, 1);
}

int send_esp3_vld_status_query(serial_interface* iface, uint32_t destination, uint8_t channel) {
  uint8_t data[8] = {0xD2, 0x03, static_cast<uint8_t>(channel & 0x1F)};
  return send_esp3_vld_telegram(iface, destination, data, sizeof data);
}

int send_esp3_vld_query_measurement(serial_interface* iface, uint32_t destination, uint8_t channel,
                                    int power_flag) {
  uint8_t data[8] = {0xD2, 0x06, static_cast<uint8_t>((channel & 0x1F) | (power_flag ? 0x20 : 0))};
  return send_esp3_vld_telegram(iface, destination, data, sizeof data);
}

int send_esp3_vld_set_measurement(serial_interface* iface, uint32_t destination, uint8_t channel, int report_flag,
                                  int reset_flag, int kwh_flag, uint8_t min_seconds) {
  const auto third = static_cast<uint8_t>((channel & 0x1F) | (report_flag ? 0x80 : 0) | (reset_flag ? 0x40 : 0));
  // Energy: unit Wh or kWh, longest interval 30 x 10 s, shortest 150 s.
  uint8_t energy[12] = {0xD2, 0x05, third, static_cast<uint8_t>(kwh_flag ? 0x02 : 0x01), 0x00, 0x1E, 0x96};
  if (!send_esp3_vld_telegram(iface, destination, energy, sizeof energy)) return 0;
  // Power: delta 2 in unit W, longest interval 120 s, shortest the caller's.
  uint8_t power[12] = {0xD2, 0x05, static_cast<uint8_t>(third + 0x20), 0x23, 0x00, 0x0C, min_seconds};
  return send_esp3_vld_telegram(iface, destination, power, sizeof power);
}

int send_ute_response(serial_interface* iface, const uint8_t* request) {
  if (!iface || iface->type != IFACE_ESP3 || !request) return 0;
  uint8_t data[13];
  std::memcpy(data, request, 8);
  // Bidirectional flag kept; answer 01 (teach-in accepted), command 1.
  data[1] = static_cast<uint8_t>((request[1] & 0x80) + 0x11);
  esp_id_to_bytes(esp_chip_id(iface), &data[8]);
  data[12] = 0x00;
  uint8_t optional[7];
  addressed_to(esp_id_from_bytes(request + 8), optional);
  return send_esp3_radio_packet(iface, sizeof data, data, 7, optional, 1);
}
