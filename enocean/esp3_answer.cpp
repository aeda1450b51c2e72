// The ESP3 module's answers: the RESPONSE wait and the return codes by name.
#include <syslog.h>

#include "core/log.h"
#include "core/serial_iface.h"
#include "enocean/esp_internal.h"
#include "enocean/esp_link.h"

namespace {

// One table gives each return code its name and syslog level; read_esp3_response waits for the
// packet, esp3_return_code takes the code out of it, and dispatch_esp3_ret logs it.
struct ret_code {
  uint8_t code;
  const char* name;
  int level;
};

constexpr ret_code ret_codes[] = {
    {0x00, "RET_OK", LOG_INFO},
    {0x01, "RET_ERROR", LOG_ERR},
    {0x02, "RET_NOT_SUPPORTED", LOG_ERR},
    {0x03, "RET_WRONG_PARAM", LOG_ERR},
    {0x04, "RET_OPERATION_DENIED", LOG_ERR},
};

const ret_code* find_code(uint8_t code) {
  for (const auto& r : ret_codes)
    if (r.code == code) return &r;
  return nullptr;
}

// A response without data still has seven bytes, six of header and the data checksum, so it is
// accepted here.
bool is_response(const esp_packet& p) { return p.size() >= 7 && p[4] == ESP3_RESPONSE; }

}  // namespace

const char* esp3_ret_name(uint8_t code) {
  const ret_code* r = find_code(code);
  return r ? r->name : "UNKNOWN";
}

int esp3_return_code(const esp_packet& response) {
  // Bytes 1 and 2 are the data length, high byte first, and the code is the first data byte. With
  // 00 01 the length is 1 and byte 6 is returned; with 00 00 the result is -1.
  if (response.size() < 8 || (response[1] << 8 | response[2]) == 0) return -1;
  return response[6];
}

esp_packet read_esp3_response(serial_interface* iface) {
  return esp_wait_answer(iface, ESP_ANSWER_POLLS, {is_response, true}).packet;
}

void dispatch_esp3_ret(serial_interface* iface, const esp_packet& response, const char* context) {
  if (!iface) return;
  // A RESPONSE without data carries no code; it is named like an unknown one.
  const int value = esp3_return_code(response);
  // 0xFF is only what the log shows for -1; it is not looked up in the table.
  const uint8_t code = value < 0 ? 0xFF : static_cast<uint8_t>(value);
  const ret_code* r = value < 0 ? nullptr : find_code(code);
  write_syslog(r ? r->level : LOG_INFO, "USB(%s/%s) ESP3 %s (%02X:%s)", iface->usb_path, iface->tty,
               context ? context : "", code, r ? r->name : "UNKNOWN");
}
