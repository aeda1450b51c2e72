// The sender record of a radio telegram: a trace of what it says and the
// sender in the registry's address list.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "core/log.h"
#include "core/serial_iface.h"
#include "enocean/esp_link.h"
#include "enocean/esp_receive.h"
#include "enocean/esp_trace.h"
#include "registry/address_list.h"

namespace {

// Record kinds of teach-in telegrams have 0x80 added.
constexpr uint8_t TEACH_IN_MARK = 0x80;

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Text beyond 159 characters is cut off by vsnprintf; the returned string is a copy, so the local
// buffer may go.
std::string format(const char* fmt, ...) {
  char buf[160];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}

std::string ute_trace(const uint8_t* data) {
  std::string t = format("RP_COUNTER=%d", data[12] & 0x0F);
  // A nonzero low nibble is a command other than the teach-in query, whose fields would not fit,
  // so only the repeat count is told.
  if (data[1] & 0x0F) return t + "\n";
  t += " Teach-In";
  // Bits 4 and 5 hold the request. For data[1] = 0xA0 this gives 2, "or deletion"; bit 7 then adds
  // Bidirectional, and the clear bit 6 Response expected.
  const int request = (data[1] >> 4) & 3;
  if (request == 1) t += " deletion";
  if (request == 2) t += " or deletion";
  // The profile arrives in reverse order, RORG last, and the manufacturer's upper three bits
  // follow its low byte.
  t += format(" Query (%02X-%02X-%02X) manufacturer-ID:0x%03X", data[7], data[6], data[5],
              (data[4] & 7) << 8 | data[3]);
  t += " - ch:";
  t += data[2] == 255 ? std::string("ALL") : std::to_string(data[2]);
  t += data[1] & 0x80 ? " - Bidirectional" : " - Unidirectional";
  t += data[1] & 0x40 ? " - no Response expected" : " - Response expected";
  return t + "\n";
}

std::string four_bs_trace(const uint8_t* data, int repeats, bool teach_in) {
  std::string t = format("RP_COUNTER=%d, %s", repeats, teach_in ? "LRN-TYPE:" : "DATA");
  if (teach_in) {
    const uint8_t db3 = data[1], db2 = data[2], db1 = data[3], db0 = data[4];
    const int with_eep = db0 >> 7;
    t += std::to_string(with_eep);
    // The profile is packed across byte borders: 6 bits function, 7 bits type, 11 bits
    // manufacturer. With data[0] = A5, db3 = 0x08, db2 = 0x28 and db1 = 0x46 the text is
    // (A5-02-05) and 0x046.
    if (with_eep)
      t += format(" (%02X-%02X-%02X) manufacturer-ID:0x%03X", data[0], db3 >> 2, (db3 & 3) << 5 | db2 >> 3,
                  (db2 & 7) << 8 | db1);
  }
  return t + "\n";
}

// The trace text after "ESP3-" / "ESP2-" and the record's kind byte.
std::string kind_trace(uint8_t kind, const uint8_t* data, int n, bool esp2, uint8_t& record_kind) {
  const uint8_t status = data[n - 1];
  const int repeats = status & 0x0F;
  record_kind = kind;
  switch (kind) {
    case ESP_KIND_RPS:
      return format("RPS: RP_COUNTER=%d, T21=%d, %c-message, %s:%02X\n", repeats, (status >> 5) & 1,
                    status & 0x10 ? 'N' : 'U', esp2 ? "DB_3" : "DB_0", data[1]);
    case ESP_KIND_1BS: {
      // A cleared learn bit marks a teach-in, so a data byte of 0x00 turns record kind 2 into
      // 0x82, while 0x08 leaves it at 2.
      const bool teach_in = !(data[1] & 0x08);
      if (teach_in) record_kind |= TEACH_IN_MARK;
      return format("1BS: RP_COUNTER=%d, %s%s\n", repeats, data[1] & 1 ? "closed" : "open", teach_in ? ", LRN" : "");
    }
    case ESP_KIND_4BS: {
      const bool teach_in = !(data[4] & 0x08);
      if (teach_in) record_kind |= TEACH_IN_MARK;
      return "4BS: " + four_bs_trace(data, repeats, teach_in);
    }
    case ESP_KIND_VLD: return format("VLD: RP_COUNTER=%d\n", repeats);
    case ESP_KIND_MSC: return format("MSC: RP_COUNTER=%d\n", repeats);
    case ESP_KIND_SIGNAL: return format("SIGNAL: RP_COUNTER=%d\n", repeats);
    case ESP_KIND_UTE: return "UTE: " + ute_trace(data);
    default: return "\n";
  }
}

}  // namespace

void esp_record_sender(serial_interface* iface, uint8_t iface_kind, uint8_t type, const uint8_t* data, int n,
                       const uint8_t* optional, int m, int taken) {
  if (!iface || !data || n < 1) return;
  const bool esp2 = iface_kind == IFACE_ESP2;
  const char* head = esp2 ? "ESP2-" : "ESP3-";
  // Kind 0 must end here: the fixed offsets read in kind_trace and the sender ID at n - 5 rely on
  // the length check made for the kind.
  const uint8_t kind = esp_radio_kind(data, n);
  if (!kind) {
    if (esp_tracing()) ddprintf("%sType(RADIO:%02X) ORG(%02X): not processed\n", head, type, data[0]);
    return;
  }
  uint8_t record_kind = kind;
  // Needed with tracing off too, because this call also puts the teach-in mark into record_kind.
  const std::string trace = kind_trace(kind, data, n, esp2, record_kind);
  if (esp_tracing()) ddprintf("%s%s", head, trace.c_str());

  std::string extra;
  if (!esp2) {
    // The signal strength is the last but one optional byte, stored without its sign: 0x2D becomes
    // "-45dBm". With two repeats the text grows to "-45dBm R2".
    if (optional && m > 6) extra = std::to_string(-static_cast<int>(optional[m - 2])) + "dBm";
    const int repeats = data[n - 1] & 0x0F;
    if (repeats) extra += (extra.empty() ? "R" : " R") + std::to_string(repeats);
  }
  // Exactly full: one kind byte, eight hex digits of the sender ID and the terminating zero.
  char record[10];
  std::snprintf(record, sizeof record, "%c%08X", static_cast<char>(record_kind),
                esp_id_number(esp_id_from_bytes(data + n - 5)));
  // The count is clamped before the cast, as 256 devices would otherwise be recorded as 0.
  check_rcv_address(iface_kind, record, iface, static_cast<uint8_t>(std::clamp(taken, 0, 255)), extra.c_str());
}
