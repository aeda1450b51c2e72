// The ESP3 receive loop: every packet in the ring goes to the classification,
// and a radio telegram's sender is recorded.
#include "core/serial_iface.h"
#include "enocean/enocean.h"
#include "enocean/esp_internal.h"
#include "enocean/esp_link.h"
#include "enocean/esp_receive.h"
#include "enocean/esp_startup.h"

int process_esp3_packet(serial_interface* iface, const esp_packet& packet, int flag) {
  if (!iface || packet.size() < 7) return 0;
  const int n = packet[1] << 8 | packet[2];
  const int m = packet[3];
  const uint8_t type = packet[4];
  if (packet.size() != static_cast<size_t>(n + m + 7)) return 0;
  if (type == ESP3_RESPONSE && esp3_startup_answer(iface, packet)) return 0;
  const uint8_t* data = &packet[6];
  const uint8_t* optional = data + n;
  const int taken = _process_esp_received(iface, type, n, data, m, optional, flag);
  if (type == ESP3_RADIO_ERP1) esp_record_sender(iface, IFACE_ESP3, type, data, n, optional, m, taken);
  return 0;
}

int process_esp3_received(serial_interface* iface, int flag) {
  return esp_receive_all(iface, flag, read_esp3_packet, process_esp3_packet);
}
