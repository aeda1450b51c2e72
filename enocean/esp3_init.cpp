// Starting an ESP3 module: its version and chip ID, its base ID, then the
// devices are told that the port is up; then the port's TTYINIT telegrams
// and the DALI bus.
#include <syslog.h>

#include <cstdio>

#include "core/log.h"
#include "core/serial_iface.h"
#include "enocean/dali_bus.h"
#include "enocean/enocean.h"
#include "enocean/esp_internal.h"
#include "enocean/esp_link.h"
#include "enocean/esp_trace.h"
#include "registry/device_upkeep.h"

namespace {

// COMMON_COMMAND requests with fixed bytes: CO_RD_VERSION (3), CO_RD_IDBASE (8).
constexpr uint8_t CO_RD_VERSION[] = {0x55, 0x00, 0x01, 0x00, 0x05, 0x70, 0x03, 0x09};
constexpr uint8_t CO_RD_IDBASE[] = {0x55, 0x00, 0x01, 0x00, 0x05, 0x70, 0x08, 0x38};

// Return code, application version (4), API version (4), chip ID (4).
constexpr int VERSION_ANSWER_SIZE = 13;
// Return code and base ID (4).
constexpr int IDBASE_ANSWER_SIZE = 5;

int data_length(const esp_packet& p) { return p[1] << 8 | p[2]; }

// The answer to a fixed request, none when it did not come or says no.
esp_packet ask(serial_interface* iface, const uint8_t (&request)[8], const char* context) {
  esp3_write_frame(iface, request, sizeof request);
  esp_packet answer = read_esp3_response(iface);
  if (answer.empty()) {
    if (esp_tracing()) ddprintf("esp3-response missing!\n");
    return {};
  }
  if (esp3_return_code(answer) != 0) {
    dispatch_esp3_ret(iface, answer, context);
    return {};
  }
  return answer;
}

void take_version(serial_interface* iface, const esp_packet& a) {
  if (data_length(a) < VERSION_ANSWER_SIZE) {
    write_syslog(LOG_WARNING, "USB(%s/%s) ESP3 CO_RD_VERSION answer too short (%d)", iface->usb_path, iface->tty,
                 data_length(a));
    return;
  }
  const uint8_t* v = &a[7];
  const uint32_t chip = esp_id_from_bytes(v + 8);
  set_esp_chip_id(iface, chip);
  char text[80];
  std::snprintf(text, sizeof text, "TCM SW %d.%d.%d.%d, API %d.%d.%d.%d, CID %08X", v[0], v[1], v[2], v[3], v[4],
                v[5], v[6], v[7], esp_id_number(chip));
  iface->version = text;
  if (esp_tracing()) ddprintf("CO_RD_VERSION=%s\n", text);
}

bool take_base_id(serial_interface* iface, const esp_packet& a) {
  if (data_length(a) < IDBASE_ANSWER_SIZE) {
    write_syslog(LOG_WARNING, "USB(%s/%s) ESP3 CO_RD_IDBASE answer too short (%d)", iface->usb_path, iface->tty,
                 data_length(a));
    return false;
  }
  const uint32_t base = esp_id_from_bytes(&a[7]);
  set_esp_base_id(iface, base);
  // The first optional byte: base-ID write cycles left.
  const int cycles = a[3] > 0 ? a[6 + data_length(a)] : 0;
  if (esp_tracing()) ddprintf("CO_RD_IDBASE=%08X (%d)\n", esp_id_number(base), cycles);
  return true;
}

}  // namespace

void init_esp3_gateway(serial_interface* iface) {
  if (!iface || iface->type != IFACE_ESP3) return;
  esp_packet version = ask(iface, CO_RD_VERSION, "CO_RD_VERSION");
  if (!version.empty()) take_version(iface, version);
  esp_packet base = ask(iface, CO_RD_IDBASE, "CO_RD_IDBASE");
  if (!base.empty() && take_base_id(iface, base)) process_serial_change(iface, 1);
}

void init_esp3(serial_interface* iface) {
  if (!iface) return;
  if (iface->fd >= 0) init_esp3_gateway(iface);
  if (iface->init_text && !iface->init_text->empty()) write_esp_hex(iface, iface->init_text->c_str(), 1, 1);
  init_dali();
}
