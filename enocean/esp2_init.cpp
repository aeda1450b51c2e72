// Starting an ESP2 transceiver: its version, its base ID, then the devices
// are told that the port is up; a bus gateway (FGW14) that answers only the
// base-ID request with its bus number gets a base ID computed from it.
#include <cstdio>

#include "core/log.h"
#include "core/serial_iface.h"
#include "enocean/enocean.h"
#include "enocean/esp_link.h"
#include "enocean/esp_trace.h"
#include "registry/device_upkeep.h"

namespace {

constexpr uint8_t RD_SW_VER = 0x4B;
constexpr uint8_t RD_IDBASE = 0x58;
constexpr uint8_t INF_SW_VER = 0x8C;
constexpr uint8_t INF_IDBASE = 0x98;
constexpr const char* BUS_GATEWAY_PREFIX = "FGW14, ID ";

esp_packet ask(serial_interface* iface, uint8_t command) {
  send_esp2_packet(iface, ESP2_COMMAND, 1, &command, 1);
  esp_packet answer = read_esp2_response(iface);
  if (answer.empty() && esp_tracing()) ddprintf("esp2-response missing!\n");
  return answer;
}

}  // namespace

bool esp2_bus_gateway(const serial_interface* iface) {
  return iface && iface->version && iface->version->rfind(BUS_GATEWAY_PREFIX, 0) == 0;
}

void init_esp2_gateway(serial_interface* iface) {
  if (!iface || iface->type != IFACE_ESP2) return;
  esp_packet version = ask(iface, RD_SW_VER);
  if (!version.empty() && version[3] == INF_SW_VER) {
    const uint8_t* v = &version[4];
    char text[64];
    std::snprintf(text, sizeof text, "TCM SW %d.%d.%d.%d, API %d.%d.%d.%d", v[0], v[1], v[2], v[3], v[4], v[5], v[6],
                  v[7]);
    iface->version = text;
    if (esp_tracing()) ddprintf("RD_SW_VER=%s\n", text);
  } else if (!version.empty()) {
    dispatch_esp2_ret(iface, version, "RD_SW_VER");
  }

  esp_packet base = ask(iface, RD_IDBASE);
  if (base.empty()) return;
  if (base[3] != INF_IDBASE) {
    dispatch_esp2_ret(iface, base, "RD_IDBASE");
    return;
  }
  const uint32_t v = uint32_t{base[4]} << 24 | uint32_t{base[5]} << 16 | uint32_t{base[6]} << 8 | base[7];
  if (esp_tracing()) ddprintf("RD_IDBASE=%08X\n", v);
  if (v > 255) {
    set_esp_base_id(iface, esp_id_from_bytes(&base[4]));
  } else if (!iface->version && v >= 1) {
    // A bus gateway: its base ID follows from the bus number, and it is known
    // before the devices hear of the port.
    set_esp_base_id(iface, esp_id_of_number((v + 831) * 128));
    char text[16];
    std::snprintf(text, sizeof text, "FGW14, ID %u", v);
    iface->version = text;
  } else {
    set_esp_base_id(iface, 0);
  }
  process_serial_change(iface, 1);
}

void init_esp2(serial_interface* iface) {
  if (!iface) return;
  if (iface->fd >= 0) init_esp2_gateway(iface);
  if (iface->init_text && !iface->init_text->empty()) write_esp_hex(iface, iface->init_text->c_str(), 1, 1);
}
