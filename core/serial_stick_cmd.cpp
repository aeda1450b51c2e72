// Stick commands: the writer that keeps the stick state in step with what it
// sends, its guarded form and the list sender.
#include <syslog.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/serial_iface.h"
#include "core/port_hooks.h"

namespace {

// Sends commands to a stick and records in the port what they will change there. The list sender
// splits its text and the guarded sender checks the port; both then go through
// send_qov_command_retry, which updates the stick state with track_command before it writes. A
// result of 0 means failure and ends both the repeats and a list.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 0;
}

// Updates the stick state for a command; returns the repeats to use.
int track_command(serial_interface& p, const char* cmd, int repeats, int log_flag) {
  size_t len = std::strlen(cmd);
  // Only the bare command counts; "VH" leaves the flag alone.
  if (!std::strcmp(cmd, "V")) p.stick_state |= STICK_VERSION_REQ;
  if (!std::strncmp(cmd, "T01", 3)) {
    // "T01" alone asks for the house code, while "T011234" sets it and stores "1234". Lengths 4 to
    // 6 change nothing.
    if (len == 3)
      p.stick_state |= STICK_HOUSECODE_REQ;
    else if (len > 6) {
      std::memcpy(p.housecode, cmd + 3, 4);
      p.housecode[4] = 0;
    }
  }
  if (cmd[0] == 'X' && len > 2) {
    // "X21" sets the flag, as digit 2 has bit 2; "X00" clears it.
    if (hex_digit(cmd[1]) & 2)
      p.stick_state |= STICK_RSSI;
    else
      p.stick_state &= static_cast<uint16_t>(~STICK_RSSI);
  }
  if (cmd[0] == 'F' && len > 8) {
    int byte = (hex_digit(cmd[7]) << 4) | hex_digit(cmd[8]);
    // The mask ignores bits 0x60, so 0x12, 0x32, 0x52 and 0x72 all match. Such a command is
    // written once, whatever repeats the caller asked for.
    if ((byte & 0x9F) == 0x12 || (byte & 0x9F) == 0x15) repeats = 0;
  }
  if (log_flag != 2) {
    if (!std::strcmp(cmd, "T02")) p.stick_state |= STICK_T02_SENT;
    if (!std::strcmp(cmd, "T03")) p.stick_state |= STICK_T03_SENT;
  }
  return repeats;
}

}  // namespace

// The repeats come on top of the first write: 2 means up to three writes. A negative count sends
// nothing, yet the stick state has already been updated.
int send_qov_command_retry(serial_interface* iface, const char* command, int repeats, int log_flag) {
  const char* cmd = command ? command : "";
  if (iface) repeats = track_command(*iface, cmd, repeats, log_flag);
  if (repeats < 0) return 0;
  if (!iface) {
    write_syslog(LOG_ERR, "TTY(?): write_serial_str(%s): unknown device!", cmd);
    return 0;
  }
  serial_interface& p = *iface;
  int result = 0;
  for (int i = 0; i <= repeats; i++) {
    if (i) port_sleep_ms(20);
    if (p.fd < 0) {
      write_syslog(LOG_ERR, "%s(%s/%s): write_serial_str(%s): not connected!", port_kind(&p), p.usb_path, p.tty, cmd);
      return 0;
    }
    result = write_serial_str_raw(&p, cmd, log_flag);
    if (!result) break;
    // The port is given up after this command, so it is not repeated; the result still reports the
    // successful write.
    if (cmd[0] == 'B') {
      disconnect_port(&p, 0);
      break;
    }
  }
  if (port_trace_level() > 1) ddprintf("send_qov_command(%s) (%d)\n", cmd, result);
  if (result && cmd[0] == 'F' && std::strlen(cmd) > 8 && port_hooks.fs20_sent) port_hooks.fs20_sent(&p, cmd);
  return result;
}

int send_qov_command(serial_interface* iface, const char* command, int repeats, int log_flag) {
  const char* cmd = command ? command : "";
  if (!iface) {
    write_syslog(LOG_ERR, "TTY(?): send_qov_command(%s): unknown device!", cmd);
    return 0;
  }
  // Refused before the tracking, so a closed port keeps its stick state.
  if (iface->fd < 0) {
    write_syslog(LOG_ERR, "TTY(%s): send_qov_command(%s): not connected!", iface->tty, cmd);
    return 0;
  }
  return send_qov_command_retry(iface, cmd, repeats, log_flag);
}

int send_qov_commands(serial_interface* iface, const char* list, int repeats, int log_flag, const char* delimiters,
                      uint32_t pause_us) {
  std::string copy = list ? list : "";
  const char* delims = delimiters ? delimiters : "";
  std::vector<std::string> pieces;
  size_t start = 0;
  // Empty pieces are dropped: "X21;;V" split at ";" gives "X21" and "V".
  while (start <= copy.size()) {
    size_t end = copy.find_first_of(delims, start);
    if (end == std::string::npos) end = copy.size();
    if (end > start) pieces.push_back(copy.substr(start, end - start));
    start = end + 1;
  }
  // A list without pieces still writes an empty text, which on a port in text mode sends just the
  // line end.
  if (pieces.empty()) return write_serial_str(iface, "", log_flag);
  for (size_t i = 0; i < pieces.size(); i++) {
    const char* cmd = pieces[i].c_str();
    if (!iface) {
      write_syslog(LOG_ERR, "TTY(?): send_qov_command(%s): unknown device!", cmd);
      return 0;
    }
    // Checked for each piece, because an earlier "B" command disconnects the port and still counts
    // as sent.
    if (iface->fd < 0) {
      write_syslog(LOG_ERR, "TTY(%s): send_qov_command(%s): not connected!", iface->tty, cmd);
      return 0;
    }
    if (!send_qov_command_retry(iface, cmd, repeats, log_flag)) return 0;
    if (pause_us && i + 1 < pieces.size()) usleep(pause_us);
  }
  return 1;
}
