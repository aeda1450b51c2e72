// Telegram texts and traces of the ESP link.
#include "enocean/esp_trace.h"

#include "core/log.h"
#include "core/serial_iface.h"

// Turns a telegram into its text form and writes such texts, with the port name and direction, to
// the debug log and to the log buffer. The first '|' is there even without data, the second only
// with optional data: type 0x01 with data 0x0A gives "01|0A".
std::string esp_telegram_text(uint8_t type, const uint8_t* data, int n, const uint8_t* optional, int m) {
  std::string text = hex_text(&type, 1);
  text += '|';
  if (data && n > 0) text += hex_text(data, static_cast<size_t>(n));
  if (optional && m > 0) {
    text += '|';
    text += hex_text(optional, static_cast<size_t>(m));
  }
  return text;
}

void esp_trace_sent(serial_interface* iface, int flag, const std::string& text) {
  if (!iface) return;
  const char marker = flag == 2 ? 'T' : '-';
  ddprintf("TRXeo [%s] <-%c %s\n", iface->tty, marker, text.c_str());
  // Unlike the debug line, this record spells the arrow with an HTML entity, so it can be shown in
  // a page. IFACE_HIDE suppresses this record only.
  if (!(iface->flags & IFACE_HIDE)) append_log_buffer("[%s] &lt;-%c %s", iface->tty, marker, text.c_str());
}

void esp_trace_received(serial_interface* iface, int flag, const std::string& text) {
  if (!iface) return;
  const char marker = flag == 2 ? 'T' : '-';
  ddprintf("TRXeo [%s] %c-> %s\n", iface->tty, marker, text.c_str());
  if (!(iface->flags & IFACE_HIDE)) append_log_buffer("[%s] %c-&gt; %s", iface->tty, marker, text.c_str());
}

bool esp_tracing() { return port_trace_level() >= 1; }
bool esp_dumping() { return port_trace_level() >= 2; }
