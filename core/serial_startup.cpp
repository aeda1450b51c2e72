// Start-up of a radio stick after its connect and the module probe of
// multi-slot adapters.
#include <syslog.h>
#include <termios.h>

#include <cstring>
#include <string>

#include "core/log.h"
#include "core/serial_iface.h"

namespace {

// Reads per listening cycle before the rest waits for the next cycle.
constexpr int MAX_READS_PER_CYCLE = 64;

// The module word of a slot report, empty when it names none.
std::string module_word(const char* line) {
  const char* at = std::strstr(line + 6, " Module: ");
  if (!at) return std::string();
  const char* w = at + 9;
  while (*w == ' ') w++;
  const char* end = w;
  while (static_cast<unsigned char>(*end) > ' ') end++;
  return std::string(w, end);
}

}  // namespace

void start_stick(serial_interface& p) {
  send_qov_command(&p, "X00", 0, 0);
  send_qov_command(&p, "V", 0, 0);

  char line[256];
  int len = 0;
  int versions = 0;
  int cycle = 1;
  for (; cycle <= 50; cycle++) {
    port_sleep_ms(30);
    bool data = false;
    for (int r = 0; r < MAX_READS_PER_CYCLE && p.fd >= 0; r++) {
      if (read_port_line(p.fd, line, len) <= 0) break;
      data = true;
      if (!len) continue;
      ddprintf("%s(%s/%s) fd(%d) drop(%dms) (%d) '%s'\n", port_kind(&p), p.usb_path, p.tty, p.fd, cycle * 30,
               versions, line);
      if (!std::strncmp(line, "V ", 2)) versions++;
    }
    if (!data && versions) break;
  }
  ddprintf("%s(%s/%s) fd(%d) next(%dms)\n", port_kind(&p), p.usb_path, p.tty, p.fd, cycle * 30);

  send_qov_command(&p, "VH", 0, 0);
  for (cycle = 1; cycle <= 50 && p.fd >= 0; cycle++) {
    port_sleep_ms(30);
    if (read_port_line(p.fd, line, len) > 0 && len) {
      ddprintf("%s(%s/%s) fd(%d) read(%dms) '%s'\n", port_kind(&p), p.usb_path, p.tty, p.fd, cycle * 30, line);
      p.version_hw = std::string(line);
      break;
    }
  }
  send_qov_command(&p, "V", 0, 1);
  p.stick_state |= STICK_STARTUP;
}

bool probe_module(serial_interface& p) {
  int rc = tcsendbreak(p.fd, 0);
  ddprintf("%s(%s/%s) fd(%d) sendbreak(%d)\n", port_kind(&p), p.usb_path, p.tty, p.fd, rc);
  if (rc != 0) return false;
  bool recognised = false;
  char line[256];
  int len = 0;
  int cycle = 1;
  for (; cycle <= 10; cycle++) {
    port_sleep_ms(20);
    bool slot = false;
    for (int r = 0; r < MAX_READS_PER_CYCLE; r++) {
      if (read_port_line(p.fd, line, len) <= 0) break;
      if (len < 8 || std::strncmp(line, "Slot: ", 6) != 0) continue;
      slot = true;
      std::string word = module_word(line);
      if (word.empty()) continue;
      write_syslog(LOG_INFO, "%s(%s/%s) found %s", port_kind(&p), p.usb_path, p.tty, line);
      append_log_buffer("[%s] <b>*** %s</b>", p.tty, line);
      if (recognised) continue;
      if (!word.compare(0, 3, "CSM")) {
        p.kind = IFACE_QOV;
        recognised = true;
      } else if (word == "TCM310") {
        p.kind = IFACE_ESP3;
        recognised = true;
      }
    }
    if (slot) break;
  }
  ddprintf("%s(%s/%s) fd(%d) next(%dms)\n", port_kind(&p), p.usb_path, p.tty, p.fd, cycle * 20);
  return recognised;
}
