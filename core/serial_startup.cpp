// Start-up of a radio stick after its connect and the module probe of
// multi-slot adapters, both as steps of the loop: the requests go out, the
// receive step hands the lines that come to the step awaiting them, and the
// once-a-second tick moves on when a step's time is up.
#include <syslog.h>
#include <termios.h>

#include <cstring>
#include <string>

#include "core/log.h"
#include "core/serial_iface.h"

namespace {

// The stick's steps and their time.
constexpr uint8_t STICK_STEP_VERSIONS = PORT_STEP_STICK;      // "X00" and "V" out, their lines dropped
constexpr uint8_t STICK_STEP_HW = PORT_STEP_STICK + 1;        // "VH" out, its reply awaited
constexpr int STICK_STEP_MS = 1500;
// The probe's time for the slot reports after the break.
constexpr int PROBE_MS = 200;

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

void ask_hw_version(serial_interface& p) {
  send_qov_command(&p, "VH", 0, 0);
  await_startup_step(p, STICK_STEP_HW, STICK_STEP_MS);
}

// The last request: its "V " reply finishes the start-up in the receive step.
void ask_version(serial_interface& p) {
  p.startup_step = 0;
  send_qov_command(&p, "V", 0, 1);
  p.stick_state |= STICK_STARTUP;
}

// The probe's end: a recognised module is connected again with its kind.
void end_probe(serial_interface& p) {
  p.startup_step = 0;
  ddprintf("%s(%s/%s) fd(%d) probe done kind(%d)\n", port_kind(&p), p.usb_path, p.tty, p.fd, p.kind);
  if (p.kind) {
    p.found_cflag = 0x1031;
    disconnect_port(&p, 0);
    return;
  }
  start_port(p);
}

}  // namespace

void start_stick(serial_interface& p) {
  send_qov_command(&p, "X00", 0, 0);
  send_qov_command(&p, "V", 0, 0);
  await_startup_step(p, STICK_STEP_VERSIONS, STICK_STEP_MS);
}

bool stick_startup_line(serial_interface& p, const std::string& line) {
  if (p.startup_step == STICK_STEP_VERSIONS) {
    ddprintf("%s(%s/%s) fd(%d) drop '%s'\n", port_kind(&p), p.usb_path, p.tty, p.fd, line.c_str());
    if (!line.compare(0, 2, "V ")) ask_hw_version(p);
    return true;
  }
  if (p.startup_step == STICK_STEP_HW) {
    ddprintf("%s(%s/%s) fd(%d) read '%s'\n", port_kind(&p), p.usb_path, p.tty, p.fd, line.c_str());
    p.version_hw = line;
    ask_version(p);
    return true;
  }
  return false;
}

bool start_probe(serial_interface& p) {
  int rc = tcsendbreak(p.fd, 0);
  ddprintf("%s(%s/%s) fd(%d) sendbreak(%d)\n", port_kind(&p), p.usb_path, p.tty, p.fd, rc);
  if (rc != 0) return false;
  await_startup_step(p, PORT_STEP_PROBE, PROBE_MS);
  return true;
}

bool probe_line(serial_interface& p, const std::string& line) {
  if (p.startup_step != PORT_STEP_PROBE) return false;
  if (line.size() < 8 || line.compare(0, 6, "Slot: ") != 0) return true;
  std::string word = module_word(line.c_str());
  if (word.empty()) return true;
  write_syslog(LOG_INFO, "%s(%s/%s) found %s", port_kind(&p), p.usb_path, p.tty, line.c_str());
  append_log_buffer("[%s] <b>*** %s</b>", p.tty, line.c_str());
  if (p.kind) return true;
  if (!word.compare(0, 3, "CSM"))
    p.kind = IFACE_QOV;
  else if (word == "TCM310")
    p.kind = IFACE_ESP3;
  return true;
}

void port_startup_tick(serial_interface& p) {
  if (!startup_step_late(p, port_clock_ms())) return;
  switch (p.startup_step) {
    case PORT_STEP_PROBE: end_probe(p); break;
    case PORT_STEP_START:
      p.startup_step = 0;
      start_port(p);
      break;
    case STICK_STEP_VERSIONS:
      ddprintf("%s(%s/%s) fd(%d) next(%dms)\n", port_kind(&p), p.usb_path, p.tty, p.fd, STICK_STEP_MS);
      ask_hw_version(p);
      break;
    case STICK_STEP_HW: ask_version(p); break;
    default: break;  // the port layer's own steps
  }
}

void port_startup_pass() {
  for (serial_interface* p = usbroot; p; p = p->next)
    if (p->fd >= 0 && p->startup_step >= PORT_STEP_START) port_startup_tick(*p);
}
