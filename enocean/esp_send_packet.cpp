// The generic senders: one packet or frame with its send trace.
#include "core/serial_iface.h"
#include "enocean/esp_internal.h"
#include "enocean/esp_send.h"
#include "enocean/esp_trace.h"

int send_esp_packet(serial_interface* iface, uint8_t type, int n, const uint8_t* data, int m,
                    const uint8_t* optional, int flag, int direct) {
  if (!iface || !data || n <= 0) return 0;
  // A null optional pointer forces its length to 0, so that neither the trace nor the packet is
  // told to take bytes from it; a negative length is treated the same way.
  if (!optional || m < 0) m = 0;
  if (iface->type != IFACE_ESP2 && iface->type != IFACE_ESP3) return 0;
  if (flag && direct)
    esp_trace_sent(iface, flag, esp_telegram_text(type, data, n, optional, iface->type == IFACE_ESP2 ? 0 : m));
  if (iface->type == IFACE_ESP2) return send_esp2_packet(iface, type, n, data, direct);
  // The ESP3 lengths are narrowed to 16 bits below: without this check 65537 bytes would be
  // announced as 1.
  if (n > 0xFFFF || m > 0xFFFF) return 0;
  return send_esp3_packet(iface, type, static_cast<uint16_t>(n), data, static_cast<uint16_t>(m), optional, direct);
}

int send_esp_radio_packet(serial_interface* iface, int n, const uint8_t* data, int m, const uint8_t* optional,
                          int flag, int direct) {
  if (!iface) return 0;
  const uint8_t type = iface->type == IFACE_ESP2 ? uint8_t{ESP2_RADIO_TX} : uint8_t{ESP3_RADIO_ERP1};
  return send_esp_packet(iface, type, n, data, m, optional, flag, direct);
}

int send_esp3_radio_packet(serial_interface* iface, int n, const uint8_t* data, int m, const uint8_t* optional,
                           int flag) {
  if (!iface || iface->type != IFACE_ESP3) return 0;
  // A failed write returns at once; the answer is read only after bytes went out, since otherwise
  // there is no RESPONSE to wait for.
  if (!send_esp_packet(iface, ESP3_RADIO_ERP1, n, data, m, optional, flag, 1)) return 0;
  return esp3_answer_ok(iface, "send RADIO");
}
