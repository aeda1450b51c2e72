// Remote management telegrams (REMOTE_MAN_COMMAND), the DALI gateway's path.
#include <vector>

#include "core/serial_iface.h"
#include "enocean/esp_internal.h"
#include "enocean/esp_send.h"
#include "enocean/esp_trace.h"

int send_esp3_rmgmt_packet(serial_interface* iface, uint16_t function, uint16_t manufacturer, uint32_t destination,
                           int16_t length, const uint8_t* message) {
  if (!iface || !message || length <= 0) return 0;
  // A positive int16_t length keeps the total at or below 4 + 32767 = 32771, so the later cast of
  // n to uint16_t loses nothing.
  std::vector<uint8_t> data(4 + static_cast<size_t>(length));
  // Both numbers go out high byte first: manufacturer 0x0047 becomes 00 47.
  data[0] = static_cast<uint8_t>(function >> 8);
  data[1] = static_cast<uint8_t>(function);
  data[2] = static_cast<uint8_t>(manufacturer >> 8);
  data[3] = static_cast<uint8_t>(manufacturer);
  for (int i = 0; i < length; i++) data[4 + static_cast<size_t>(i)] = message[i];
  // Destination, source 00000000, dBm 0xFF, send with delay 0.
  uint8_t optional[10] = {0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0x00};
  // Overwrites just the first four bytes; the zero source and the last two bytes keep their
  // initial values.
  esp_id_to_bytes(destination, optional);
  const int n = static_cast<int>(data.size());
  esp_trace_sent(iface, 1, esp_telegram_text(ESP3_REMOTE_MAN_COMMAND, data.data(), n, optional, 10));
  if (iface->type != IFACE_ESP3) return 0;
  if (!send_esp3_packet(iface, ESP3_REMOTE_MAN_COMMAND, static_cast<uint16_t>(n), data.data(), 10, optional, 1))
    return 0;
  // Written bytes alone are no success: the result is 1 only if the module answers with return
  // code 0.
  return esp3_answer_ok(iface, "send REMOTE_MAN_COMMAND");
}
