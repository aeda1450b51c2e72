// The receive classification: every ESP3 packet and ESP2 frame passes here.
#include <syslog.h>

#include <string>

#include "core/log.h"
#include "core/serial_iface.h"
#include "enocean/esp_link.h"
#include "enocean/esp_receive.h"
#include "enocean/esp_send.h"
#include "enocean/esp_trace.h"
#include "registry/receive_routing.h"

namespace {

// One row per first data byte; the minimum length is what lets the later handlers index the data
// without checks of their own.
struct radio_rule {
  uint8_t first;     // ESP3 RORG or ESP2 ORG
  uint8_t kind;
  uint8_t min_length;  // bytes the kind's handling reads, sender ID and STATUS included
};

constexpr radio_rule radio_rules[] = {
    {0xF6, ESP_KIND_RPS, 7},    {0x05, ESP_KIND_RPS, 7},   {0xD5, ESP_KIND_1BS, 7},  {0x06, ESP_KIND_1BS, 7},
    {0xA5, ESP_KIND_4BS, 10},   {0x07, ESP_KIND_4BS, 10},  {0xD0, ESP_KIND_SIGNAL, 7}, {0xD1, ESP_KIND_MSC, 7},
    {0xD2, ESP_KIND_VLD, 7},    {0xD4, ESP_KIND_UTE, 13},
};

// A set bit 0x08 marks an ordinary data telegram, so only teach-in telegrams are logged.
void log_1bs_teach_in(const uint8_t* data, uint32_t sender) {
  if (data[1] & 0x08) return;
  write_syslog(LOG_INFO, "EnOcean LRN request EEP(1BS-00-01) addr(%08X)", esp_id_number(sender));
}

void log_4bs_teach_in(const uint8_t* data, uint32_t sender) {
  const uint8_t db3 = data[1], db2 = data[2], db1 = data[3], db0 = data[4];
  if (db0 & 0x08) return;
  int func = 0, type = 0, manufacturer = 0;
  // Only with bit 0x80 set do the other bytes carry a profile; otherwise all three numbers stay 0.
  // For example db3 = 0x08, db2 = 0x28, db1 = 0x0B give func 0x08 >> 2 = 2, type 0x28 >> 3 = 5 and
  // manufacturer 0x00B, since the low three bits of db2 are 0.
  if (db0 & 0x80) {
    func = db3 >> 2;
    type = (db3 & 3) << 5 | db2 >> 3;
    manufacturer = (db2 & 7) << 8 | db1;
  }
  // Bit 0x10 separates response from request, and the action is named only for a response. db0 =
  // 0xF0 logs a response with " store"; 0x90 lacks 0x20 and 0x40 and logs " delete not supported".
  const char* action = !(db0 & 0x10) ? "" : (db0 & 0x20) ? " store" : " delete";
  write_syslog(LOG_INFO, "EnOcean LRN %s EEP(4BS-%02X-%02X) manuf(%03X) addr(%08X)%s%s",
               db0 & 0x10 ? "response" : "request", func, type, manufacturer, esp_id_number(sender), action,
               (db0 & 0x50) == 0x10 ? " not supported" : "");
}

void log_signal(serial_interface* iface, const uint8_t* data, const uint8_t* optional, int m, uint32_t sender) {
  // The destination is read only when the optional part has exactly seven bytes; with another
  // length it is logged as 00000000.
  const uint32_t destination = m == 7 ? esp_id_from_bytes(optional + 1) : 0;
  if (data[1] == 1)
    write_syslog(LOG_WARNING, "TTY(%s) EnOcean SMART ACK Mailbox empty from pm(%08X) for addr(%08X)", iface->tty,
                 esp_id_number(sender), esp_id_number(destination));
  else if (data[1] == 2)
    write_syslog(LOG_WARNING, "TTY(%s) EnOcean SMART ACK Mailbox does not exist from pm(%08X) for addr(%08X)",
                 iface->tty, esp_id_number(sender), esp_id_number(destination));
}

void log_ute_teach_in(const uint8_t* data, uint32_t sender) {
  // Bits 1 to 3 must be clear, which leaves commands 0 (request) and 1 (response) to be logged.
  // The profile bytes stand in reverse order, so the EEP is printed from data[7] down to data[5].
  if (data[1] & 0x0E) return;
  write_syslog(LOG_INFO, "EnOcean %sUTE %s[%d] EEP(%02X-%02X-%02X) manuf(%03X) addr(%08X)",
               data[1] & 0x80 ? "bidi " : "", data[1] & 0x01 ? "response" : "request", (data[1] >> 4) & 3,
               data[7], data[6], data[5], (data[4] & 7) << 8 | data[3], esp_id_number(sender));
}

int radio_telegram(serial_interface* iface, uint8_t type, int n, const uint8_t* data, int m,
                   const uint8_t* optional, int dbm, const std::string& text) {
  // An unknown first byte or a telegram too short for its kind gives 0: its text is still passed
  // on, but the telegram receivers are not called.
  const uint8_t kind = esp_radio_kind(data, n);
  if (!kind) {
    process_usb_received(text.c_str(), iface);
    return 0;
  }
  // The sender ID stands in the four bytes before the closing STATUS byte, so it is found from the
  // end whatever the payload length: with n = 10 it is data[5] to data[8]. The minimum lengths in
  // the table keep this offset inside the data.
  const uint32_t sender = esp_id_from_bytes(data + n - 5);
  switch (kind) {
    case ESP_KIND_1BS: log_1bs_teach_in(data, sender); break;
    case ESP_KIND_4BS: log_4bs_teach_in(data, sender); break;
    case ESP_KIND_SIGNAL: log_signal(iface, data, optional, m, sender); break;
    case ESP_KIND_UTE: log_ute_teach_in(data, sender); break;
    default: break;
  }
  process_usb_received(text.c_str(), iface);
  return esp_telegram_receivers.enocean(iface, type, kind, sender, n, data, m, optional, dbm);
}

// A remote management answer of the DALI gateway: manufacturer 0x0047.
int dali_test(serial_interface* iface, uint8_t type, int n, const uint8_t* data, int m, const uint8_t* optional) {
  // These length tests come first because the lines below read data[3] and, with m = 10, the
  // source ID from optional[4] to optional[7] and the signal byte optional[8].
  if (iface->type != IFACE_ESP3 || type != ESP3_REMOTE_MAN_COMMAND || n <= 5 || m != 10) return 0;
  if (data[2] != 0x00 || data[3] != 0x47) return 0;
  const uint32_t source = esp_id_from_bytes(optional + m - 6);
  return esp_telegram_receivers.dali(iface, source, n, data, -static_cast<int>(optional[m - 2]));
}

}  // namespace

uint8_t esp_radio_kind(const uint8_t* data, int n) {
  // The first matching row decides, so 0xA5 with n = 9 yields 0 and not another kind.
  if (!data || n < 1) return 0;
  for (const auto& r : radio_rules)
    if (r.first == data[0]) return n >= r.min_length ? r.kind : 0;
  return 0;
}

int _process_esp_received(serial_interface* iface, uint8_t type, int n, const uint8_t* data, int m,
                          const uint8_t* optional, int flag) {
  if (!iface) return 0;
  // A null pointer is turned into length 0, so the length tests further down also guard every
  // access to the bytes.
  if (!data || n < 0) n = 0;
  if (!optional || m < 0) m = 0;
  const std::string text = esp_telegram_text(type, data, n, optional, m);
  esp_trace_received(iface, flag, text);

  // The signal strength is the last but one optional byte, sent as a positive number: with m = 7
  // and optional[5] = 45 the receivers get -45. A shorter optional part falls to the next case,
  // which passes 0.
  if (type == ESP3_RADIO_ERP1 && m > 6)
    return radio_telegram(iface, type, n, data, m, optional, -static_cast<int>(optional[m - 2]), text);
  if (type == ESP3_RADIO_ERP1 || type == ESP2_RADIO_RX || type == ESP2_RADIO_RX2)
    return radio_telegram(iface, type, n, data, m, optional, 0, text);
  if (type == ESP3_EVENT) {
    // The exact length covers the ID at data[12] to data[15]. The confirm-learn answer is handled
    // before the text and the telegram are passed on.
    if (n == 17 && data[0] == 2) {
      sa_confirmlearn_ret(iface, data);
      process_usb_received(text.c_str(), iface);
      return esp_telegram_receivers.enocean(iface, type, ESP_KIND_SA_CONFIRM_LEARN, esp_id_from_bytes(data + 12), n,
                                            data, m, optional, 0);
    }
    process_usb_received(text.c_str(), iface);
    return 0;
  }
  process_usb_received(text.c_str(), iface);
  return dali_test(iface, type, n, data, m, optional);
}
