// The ESP2 transceiver's answers: the message-telegram wait and the answer
// codes by name.
#include <syslog.h>

#include "core/log.h"
#include "core/serial_iface.h"
#include "enocean/esp_internal.h"
#include "enocean/esp_link.h"

namespace {

// One table gives each answer code its name and syslog level; read_esp2_response waits for a
// message frame, and dispatch_esp2_ret logs the code such a frame carries.
struct answer_code {
  uint8_t code;
  const char* name;
  int level;
};

constexpr answer_code answer_codes[] = {
    {0x58, "OK", LOG_INFO},
    {0x8C, "INF_SW_VER", LOG_INFO},
    {0x98, "INF_IDBASE", LOG_INFO},
    {0x88, "INF_RX_SENSITIVITY", LOG_INFO},
    {0x08, "ERR_SYNTAX_H_SEQ", LOG_ERR},
    {0x09, "ERR_SYNTAX_LENGTH", LOG_ERR},
    {0x0A, "ERR_SYNTAX_CHKSUM", LOG_ERR},
    {0x0B, "ERR_SYNTAX_ORG", LOG_ERR},
    {0x0C, "ERR_MODEM_DUP_ID", LOG_ERR},
    {0x19, "ERR", LOG_ERR},
    {0x1A, "ERR_IDRANGE", LOG_ERR},
    {0x22, "ERR_TX_IDRANGE", LOG_ERR},
};

const answer_code* find_code(uint8_t code) {
  // A hit points into the constant table, so it stays valid and must not be freed; null means the
  // code is not listed.
  for (const auto& a : answer_codes)
    if (a.code == code) return &a;
  return nullptr;
}

// The size is tested first, so f[2] is not read from a short or empty packet.
bool is_message(const esp_packet& f) { return f.size() == ESP2_FRAME_SIZE && f[2] == ESP2_MESSAGE; }

}  // namespace

const char* esp2_ret_name(uint8_t code) {
  const answer_code* a = find_code(code);
  return a ? a->name : "UNKNOWN";
}

esp_packet read_esp2_response(serial_interface* iface) {
  return esp_wait_answer(iface, ESP_ANSWER_POLLS, {is_message, true}).packet;
}

void dispatch_esp2_ret(serial_interface* iface, const esp_packet& frame, const char* context) {
  // The code is byte 3, hence the minimum of four bytes. An unlisted code is still logged, as
  // UNKNOWN at LOG_INFO.
  if (!iface || frame.size() < 4) return;
  const answer_code* a = find_code(frame[3]);
  write_syslog(a ? a->level : LOG_INFO, "USB(%s/%s) ESP2 %s (%02X:%s)", iface->usb_path, iface->tty,
               context ? context : "", frame[3], a ? a->name : "UNKNOWN");
}
