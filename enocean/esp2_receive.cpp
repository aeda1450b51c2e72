// The ESP2 receive loop: radio telegrams reshaped to the ESP3 layout (RPS and
// 1BS as 7 bytes from ORG), every frame to the classification.
#include "core/serial_iface.h"
#include "enocean/enocean.h"
#include "enocean/esp_internal.h"
#include "enocean/esp_link.h"
#include "enocean/esp_startup.h"
#include "enocean/esp_receive.h"

int process_esp2_packet(serial_interface* iface, const esp_packet& frame, int flag) {
  if (!iface || frame.size() != ESP2_FRAME_SIZE) return 0;
  const uint8_t header = frame[2];
  if (header == ESP2_MESSAGE && esp2_startup_answer(iface, frame)) return 0;
  if ((header & ~0x20) != ESP2_RADIO_RX) {
    _process_esp_received(iface, header, 10, &frame[3], 0, nullptr, flag);
    return 0;
  }
  uint8_t bytes[11];
  for (int i = 0; i < 11; i++) bytes[i] = frame[3 + static_cast<size_t>(i)];
  int n = 10;
  if (bytes[0] == 0x05 || bytes[0] == 0x06) {
    // ORG, data byte (DB3), ID3..ID0, STATUS.
    for (int i = 2; i < 8; i++) bytes[i] = bytes[i + 3];
    n = 7;
  }
  const int taken = _process_esp_received(iface, header, n, bytes, 0, nullptr, flag);
  esp_record_sender(iface, IFACE_ESP2, header, bytes, n, nullptr, 0, taken);
  return taken;
}

int process_esp2_received(serial_interface* iface, int flag) {
  return esp_receive_all(iface, flag, read_esp2_packet, process_esp2_packet);
}
