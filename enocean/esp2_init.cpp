// Starting an ESP2 transceiver: its version, its base ID, then the devices
// are told that the port is up; a bus gateway (FGW14) that answers only the
// base-ID request with its bus number gets a base ID computed from it. The
// requests are steps of the loop (esp_startup.h).
#include <cstdio>

#include "core/log.h"
#include "core/serial_iface.h"
#include "enocean/enocean.h"
#include "enocean/esp_link.h"
#include "enocean/esp_startup.h"
#include "enocean/esp_trace.h"
#include "registry/device_upkeep.h"

namespace {

constexpr uint8_t RD_SW_VER = 0x4B;
constexpr uint8_t RD_IDBASE = 0x58;
constexpr uint8_t INF_SW_VER = 0x8C;
constexpr uint8_t INF_IDBASE = 0x98;
constexpr const char* BUS_GATEWAY_PREFIX = "FGW14, ID ";

void ask(serial_interface* iface, uint8_t command) { send_esp2_packet(iface, ESP2_COMMAND, 1, &command, 1); }
void ask_version(serial_interface* iface) { ask(iface, RD_SW_VER); }
void ask_base(serial_interface* iface) { ask(iface, RD_IDBASE); }

void finish(serial_interface* iface) {
  if (iface->init_text && !iface->init_text->empty()) write_esp_hex(iface, iface->init_text->c_str(), 1, 1);
}

const esp_startup_link esp2_link = {"ESP2",      "RD_SW_VER", "RD_IDBASE", "esp2-response missing!\n",
                                    ask_version, ask_base,    finish};

void take_version(serial_interface* iface, const esp_packet& version) {
  if (version[3] != INF_SW_VER) {
    dispatch_esp2_ret(iface, version, "RD_SW_VER");
    return;
  }
  const uint8_t* v = &version[4];
  char text[64];
  std::snprintf(text, sizeof text, "TCM SW %d.%d.%d.%d, API %d.%d.%d.%d", v[0], v[1], v[2], v[3], v[4], v[5], v[6],
                v[7]);
  iface->version = text;
  if (esp_tracing()) ddprintf("RD_SW_VER=%s\n", text);
}

// The base ID of an INF_IDBASE answer; false for any other answer.
bool take_base_id(serial_interface* iface, const esp_packet& base) {
  if (base[3] != INF_IDBASE) {
    dispatch_esp2_ret(iface, base, "RD_IDBASE");
    return false;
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
    startup_with_version(*iface);
  } else {
    set_esp_base_id(iface, 0);
  }
  return true;
}

}  // namespace

bool esp2_bus_gateway(const serial_interface* iface) {
  return iface && iface->version && iface->version->rfind(BUS_GATEWAY_PREFIX, 0) == 0;
}

bool esp2_startup_answer(serial_interface* iface, const esp_packet& frame) {
  if (!esp_startup_awaits(iface) || frame.size() != ESP2_FRAME_SIZE || frame[2] != ESP2_MESSAGE) return false;
  if (iface->startup_step == ESP_STEP_VERSION) {
    take_version(iface, frame);
    esp_startup_version_done(iface, esp2_link);
  } else if (take_base_id(iface, frame)) {
    esp_startup_base_known(iface, esp2_link);
  } else {
    esp_startup_base_missing(iface, esp2_link);
  }
  return true;
}

void esp2_port_tick(serial_interface* iface) {
  if (iface && iface->type == IFACE_ESP2) esp_startup_tick(iface, esp2_link);
}

void init_esp2_gateway(serial_interface* iface) {
  if (!iface || iface->type != IFACE_ESP2) return;
  esp_startup_begin(iface, esp2_link);
}

void init_esp2(serial_interface* iface) {
  if (!iface) return;
  if (iface->type != IFACE_ESP2) {
    finish(iface);
    return;
  }
  esp_startup_begin(iface, esp2_link);
}
