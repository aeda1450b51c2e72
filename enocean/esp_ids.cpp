// EnOcean IDs: four bytes in wire order held in a u32, and the gateway's IDs
// in the port record.
#include <cstring>

#include "core/serial_iface.h"
#include "enocean/esp_link.h"

// Copies the bytes without reordering, so the numeric value depends on the host: 01 02 03 04 is
// 0x04030201 on a little-endian machine, while esp_id_number gives 0x01020304 on either kind.
// Convert before using an ID as a number.
uint32_t esp_id_from_bytes(const uint8_t* bytes) {
  uint32_t id;
  std::memcpy(&id, bytes, 4);
  return id;
}

void esp_id_to_bytes(uint32_t id, uint8_t* out) { std::memcpy(out, &id, 4); }

uint32_t esp_id_number(uint32_t id) {
  uint8_t b[4];
  esp_id_to_bytes(id, b);
  return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
}

uint32_t esp_id_of_number(uint32_t number) {
  const uint8_t b[4] = {static_cast<uint8_t>(number >> 24), static_cast<uint8_t>(number >> 16),
                        static_cast<uint8_t>(number >> 8), static_cast<uint8_t>(number)};
  return esp_id_from_bytes(b);
}

// A missing port yields 0, which cannot be told from an ID of four zero bytes.
uint32_t esp_base_id(const serial_interface* iface) {
  return iface ? esp_id_from_bytes(reinterpret_cast<const uint8_t*>(iface->housecode)) : 0;
}

// Overwrites only the first four bytes of the field; a null port is ignored.
void set_esp_base_id(serial_interface* iface, uint32_t id) {
  if (iface) esp_id_to_bytes(id, reinterpret_cast<uint8_t*>(iface->housecode));
}

uint32_t esp_chip_id(const serial_interface* iface) { return iface ? esp_id_from_bytes(iface->module_id) : 0; }

void set_esp_chip_id(serial_interface* iface, uint32_t id) {
  if (iface) esp_id_to_bytes(id, iface->module_id);
}
