// Starting an ESP3 module: its version and chip ID, its base ID, then the
// devices are told that the port is up; then the port's TTYINIT telegrams
// and the DALI bus. The requests are steps of the loop (esp_startup.h): the
// answers are taken by the receive step when they come.
#include <syslog.h>

#include <cstdio>

#include "core/log.h"
#include "core/serial_iface.h"
#include "enocean/dali_bus.h"
#include "enocean/enocean.h"
#include "enocean/esp_internal.h"
#include "enocean/esp_link.h"
#include "enocean/esp_startup.h"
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

void ask_version(serial_interface* iface) { esp3_write_frame(iface, CO_RD_VERSION, sizeof CO_RD_VERSION); }
void ask_base(serial_interface* iface) { esp3_write_frame(iface, CO_RD_IDBASE, sizeof CO_RD_IDBASE); }

// After the first round: the port's TTYINIT telegrams and the DALI bus.
void finish(serial_interface* iface) {
  if (iface->init_text && !iface->init_text->empty()) write_esp_hex(iface, iface->init_text->c_str(), 1, 1);
  init_dali();
}

const esp_startup_link esp3_link = {"ESP3",      "CO_RD_VERSION", "CO_RD_IDBASE", "esp3-response missing!\n",
                                    ask_version, ask_base,        finish};

}  // namespace

bool esp3_startup_answer(serial_interface* iface, const esp_packet& answer) {
  if (!esp_startup_awaits(iface) || answer.size() < 7 || answer[4] != ESP3_RESPONSE) return false;
  const bool ok = esp3_return_code(answer) == 0;
  if (iface->startup_step == ESP_STEP_VERSION) {
    if (ok)
      take_version(iface, answer);
    else
      dispatch_esp3_ret(iface, answer, "CO_RD_VERSION");
    esp_startup_version_done(iface, esp3_link);
  } else {
    if (!ok) dispatch_esp3_ret(iface, answer, "CO_RD_IDBASE");
    if (ok && take_base_id(iface, answer))
      esp_startup_base_known(iface, esp3_link);
    else
      esp_startup_base_missing(iface, esp3_link);
  }
  return true;
}

void esp3_port_tick(serial_interface* iface) {
  if (iface && iface->type == IFACE_ESP3) esp_startup_tick(iface, esp3_link);
}

void init_esp3_gateway(serial_interface* iface) {
  if (!iface || iface->type != IFACE_ESP3) return;
  esp_startup_begin(iface, esp3_link);
}

void init_esp3(serial_interface* iface) {
  if (!iface) return;
  if (iface->type != IFACE_ESP3) {
    finish(iface);
    return;
  }
  esp_startup_begin(iface, esp3_link);
}
