// Telegram texts and traces of the ESP link: the text form that the trace
// shows, the line routing receives and the terminal accepts as input.
#pragma once
#include <cstdint>
#include <string>

struct serial_interface;

// "%02X|" with the type (ESP3) or header (ESP2), the data in upper-case hex,
// and '|' with the optional data when there is any.
std::string esp_telegram_text(uint8_t type, const uint8_t* data, int n, const uint8_t* optional, int m);
// A sent telegram: "TRXeo [tty] <-%c text" in the debug log and the telegram
// ring (no ring record for a HIDE port); marker 'T' for flag 2, else '-'.
void esp_trace_sent(serial_interface* iface, int flag, const std::string& text);
// A received telegram: "TRXeo [tty] %c-> text".
void esp_trace_received(serial_interface* iface, int flag, const std::string& text);
// Debug traces of the link (LOGLEVEL 1 and up), byte dumps (2 and up).
bool esp_tracing();
bool esp_dumping();
