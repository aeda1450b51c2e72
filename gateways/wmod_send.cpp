// Sending module frames: one frame with its CRC, the bare device-management
// requests, and the configuration requests with their answer.
#include <cerrno>
#include <cstring>
#include <syslog.h>

#include "core/log.h"
#include "gateways/wmbus_family.h"
#include "gateways/wmod_link.h"

namespace {

// Writes a whole frame; on a short write the port is closed. True when all
// of it went out.
bool write_frame(serial_interface* port, const uint8_t* frame, int size) {
  if (port_trace_level() > 1) dump_data(frame, size);
  const int written = write_serial_data(port, frame, size);
  if (written == size) return true;
  // Copied at once, since the logging below may change errno.
  const int err = errno;
  write_syslog(LOG_ERR, "USB(%s/%s) write wmod (%d:%d) %s", port->usb_path, port->tty, size, written,
               std::strerror(err));
  disconnect_port(port, 0);
  return false;
}

void trace_sent(serial_interface* port, uint8_t endpoint, uint8_t id, const uint8_t* payload, uint8_t length,
                int8_t trace) {
  // Ports marked IFACE_HIDE stay out of both the console and the log buffer.
  if (!trace || (port->flags & IFACE_HIDE)) return;
  char head[8];
  std::snprintf(head, sizeof head, "%02X%02X|", endpoint, id);
  const std::string text = head + hex_text(payload, length);
  const char marker = trace == 2 ? 'T' : '-';
  ddprintf("TRXwm [%s] <-%c %s\n", port->tty, marker, text.c_str());
  append_log_buffer("[%s] &lt;-%c %s", port->tty, marker, text.c_str());
}

}  // namespace

// With direct set, the frame is written at once and the result is its size, or 0 on failure.
// Without it, the result is that of write_ser_rawbuffer, and no trace of the payload is made here.
int send_wmod_packet(serial_interface* port, uint8_t endpoint, uint8_t id, uint8_t length,
                     const uint8_t* payload, int8_t trace, int8_t direct) {
  if (!port) return 0;
  // Sized for the longest payload a uint8_t length can name: 4 + 255 + 2 = 261 bytes.
  uint8_t frame[4 + 255 + 2];
  frame[0] = WMOD_START;
  // The endpoint is cut to its nibble so that it cannot disturb the flag bits.
  frame[1] = static_cast<uint8_t>((endpoint & 0x0F) | WMOD_CTRL_CRC);
  frame[2] = id;
  frame[3] = length;
  if (length && payload) std::memcpy(frame + 4, payload, length);
  // The frame is not initialised, so a length without a payload must be filled here or stack
  // contents would be sent.
  if (length && !payload) std::memset(frame + 4, 0, length);
  // Control byte, id, length and payload are summed. With length 2 that is 5 bytes, and the CRC
  // lands in frame[6] and frame[7], low byte first.
  const uint16_t crc = crc16(frame + 1, static_cast<uint16_t>(3 + length), WMOD_CRC_POLY, WMOD_CRC_START);
  frame[4 + length] = static_cast<uint8_t>(crc & 0xFF);
  frame[5 + length] = static_cast<uint8_t>(crc >> 8);
  const int size = 6 + length;
  wmbus_trace(1, "USB(%s/%s) fd(%d) write wmod(%02X %02X) len(%d)\n", port->usb_path, port->tty, port->fd, frame[1],
              id, length);
  if (!direct) return write_ser_rawbuffer(port, frame, size);
  if (!write_frame(port, frame, size)) return 0;
  trace_sent(port, endpoint, id, frame + 4, length, trace);
  return size;
}

// Sends an empty payload, so the CRC covers just three bytes. It neither waits for an answer nor
// reports a failed write to the caller.
void send_wmod_devmgmt_request(serial_interface* port, uint8_t id) {
  if (!port) return;
  uint8_t frame[6] = {WMOD_START, WMOD_DEVMGMT | WMOD_CTRL_CRC, id, 0, 0, 0};
  const uint16_t crc = crc16(frame + 1, 3, WMOD_CRC_POLY, WMOD_CRC_START);
  frame[4] = static_cast<uint8_t>(crc & 0xFF);
  frame[5] = static_cast<uint8_t>(crc >> 8);
  write_frame(port, frame, 6);
}

// True means that the request went out, not that the module accepted it: a missing or different
// answer does not change the result.
bool send_wmod_config(serial_interface* port, const uint8_t* payload, uint8_t length) {
  if (!send_wmod_packet(port, WMOD_DEVMGMT, DEVMGMT_MSG_SET_CONFIG_REQ, length, payload, 1, 1)) return false;
  if (std::optional<wmod_frame> answer = read_wmod_response(port)) {
    process_wmod_packet(port, *answer, 1);
    if ((*answer)[2] != DEVMGMT_MSG_SET_CONFIG_RSP)
      write_syslog(LOG_ERR, "USB(%s/%s) WMOD DEVMGMT_MSG_SET_CONFIG_RSP missing!", port->usb_path, port->tty);
  }
  return true;
}

void restore_wmod_config(serial_interface* port) {
  if (!port) return;
  // Cleared before the wait: a telegram decoded during it sees the module
  // already on its way back and does not restore again.
  wmod_cfg_time(port) = 0;
  // The two configuration bytes come from what is kept for this port, not from the module.
  const uint8_t payload[5] = {0x00, 0x03, wmod_cfg0(port), wmod_cfg1(port), 0x00};
  send_wmod_config(port, payload, sizeof payload);
}
