// Writers of a port: the byte writer with its EAGAIN retries, the escape
// decoder and the per-type text writer.
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "core/log.h"
#include "core/serial_iface.h"
#include "core/strutil.h"
#include "core/port_hooks.h"

namespace {

// Turns a text into bytes and writes them to a port. write_serial_str checks the port and passes
// on to write_serial_str_raw, which hands the protocol types to their own writer and decodes the
// text for the others, as hex pairs or through parse_string. The bytes then go through
// write_port_bytes, which the two data writers share. A write that fails or falls short in the
// text path disconnects the port and returns 0.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Hex pairs of the text: a character that does not start a pair is skipped,
// a last single character ignored.
std::vector<uint8_t> hex_pairs(const char* text) {
  std::vector<uint8_t> out;
  for (const char* p = text; p[0] && p[1];) {
    int hi = hex_value(p[0]), lo = hex_value(p[1]);
    if (hi < 0 || lo < 0) {
      // Moves on by one character only, so a pair may start at the second one: "1G2A" gives the
      // single byte 2A.
      p++;
      continue;
    }
    out.push_back(static_cast<uint8_t>(hi * 16 + lo));
    p += 2;
  }
  return out;
}

// Returns what write() returned, which may be less than the length or -1, and 0 without an open
// port. The caller has to compare it with the length.
int write_port_bytes(serial_interface* iface, const void* bytes, int length, bool dump) {
  if (!iface) {
    write_syslog(LOG_ERR, "TTY(?): write_serial_data(%d): unknown device!", length);
    return 0;
  }
  if (iface->fd < 0) {
    write_syslog(LOG_ERR, "TTY(%s): write_serial_data(%d): not connected!", iface->tty, length);
    return 0;
  }
  ssize_t ret = -1;
  int failed = 0;
  int err = 0;
  // Only EAGAIN is tried again: seven attempts with six pauses of 50 ms, so the caller may be held
  // for about 300 ms. A short write is not continued.
  for (int attempt = 0; attempt < 7; attempt++) {
    ret = write(iface->fd, bytes, static_cast<size_t>(length));
    if (ret >= 0 || errno != EAGAIN) break;
    err = errno;
    failed++;
    if (attempt < 6) port_sleep_ms(50);
  }
  // Kept over the tracing and logging, which may change errno, because the text writer reports it
  // after the return.
  int write_errno = errno;
  if (port_trace_level() > 1) {
    ddprintf("write_serial_data USB(%s) len(%d) ret(%d)\n", iface->usb_path, length, static_cast<int>(ret));
    int shown = length > 1024 ? 1024 : length;
    if (dump) {
      ddprintf("DUMP: %d bytes - %d\n", shown, length);
      dump_data(static_cast<const unsigned char*>(bytes), shown);
    } else {
      ddprintf("DUMP: %d bytes withheld\n", length);
    }
  }
  if (failed && ret == length)
    write_syslog(LOG_INFO, "%s(%s/%s) write-retry(%d) %s", port_kind(iface), iface->usb_path, iface->tty, failed,
                 std::strerror(err));
  errno = write_errno;
  return static_cast<int>(ret);
}

}  // namespace

int write_serial_data(serial_interface* iface, const void* bytes, int length) {
  return write_port_bytes(iface, bytes, length, true);
}

// Writes just as write_serial_data does, but a trace shows only the length and not the bytes.
int write_serial_secret(serial_interface* iface, const void* bytes, int length) {
  return write_port_bytes(iface, bytes, length, false);
}

// The output needs the text length plus 3 bytes: no escape grows, and CR, LF and the final zero
// are added. A null text gives the line end alone.
int parse_string(char* out, const char* text) {
  int n = 0;
  const char* p = text ? text : "";
  while (*p) {
    if (*p != '\\') {
      out[n++] = *p++;
      continue;
    }
    p++;
    // A single backslash at the end suppresses the line end: X21 followed by one is sent as just
    // three bytes.
    if (!*p) {
      out[n] = 0;
      return n;
    }
    char c = *p++;
    switch (c) {
      case 'a': out[n++] = '\a'; break;
      case 'b': out[n++] = '\b'; break;
      case 'f': out[n++] = '\f'; break;
      case 'n': out[n++] = '\n'; break;
      case 'r': out[n++] = '\r'; break;
      case 't': out[n++] = '\t'; break;
      case 'v': out[n++] = '\v'; break;
      case 'x': {
        int hi = p[0] ? hex_value(p[0]) : -1;
        // The second digit is read only after a valid first one, so the end of the text is not
        // passed. \x41 gives "A"; \xG1 gives nothing.
        int lo = hi >= 0 && p[1] ? hex_value(p[1]) : -1;
        if (hi >= 0 && lo >= 0) out[n++] = static_cast<char>(hi * 16 + lo);
        // Two characters follow the escape either way, as far as there are any.
        for (int i = 0; i < 2 && *p; i++) p++;
        break;
      }
      // Any other character stands for itself, which is how a doubled backslash yields one.
      default: out[n++] = c;
    }
  }
  out[n++] = '\r';
  out[n++] = '\n';
  out[n] = 0;
  return n;
}

int write_serial_str_raw(serial_interface* iface, const char* text, int log_flag) {
  if (!iface) return 0;
  if (!text) text = "";
  switch (iface->type) {
    case IFACE_ESP2:
    case IFACE_ESP3:
    case IFACE_WMOD:
    case IFACE_KLF200: {
      const port_protocol* proto = protocol_of(iface->type);
      return proto->write_hex ? proto->write_hex(iface, text, static_cast<uint32_t>(log_flag), 1) : 0;
    }
    default: break;
  }
  serial_interface& p = *iface;
  long level = port_trace_level();
  if (level > 1) ddprintf("write_serial_str(%s/%s) '%s'\n", p.usb_path, p.tty, text);
  bool hex = p.flags & IFACE_HEX;
  std::vector<uint8_t> bytes;
  if (hex) {
    bytes = hex_pairs(text);
  } else {
    std::vector<char> decoded(std::strlen(text) + 3);
    int n = parse_string(decoded.data(), text);
    // Taken by count and not up to the first zero, so a zero byte from \x00 is sent too.
    bytes.assign(decoded.begin(), decoded.begin() + n);
  }
  const char* mark = hex ? " X" : "";
  int result;
  if (bytes.empty()) {
    write_syslog(LOG_ERR, "%s(%s/%s) fd(%d) write(%d)%s '%s' no data sent!", port_kind(&p), p.usb_path, p.tty, p.fd, 0,
                 mark, text);
    // Nothing to send is logged but counts as success, so a command list goes on. It happens for a
    // hex text without a pair or a text that is just one backslash.
    result = 1;
  } else {
    int length = static_cast<int>(bytes.size());
    int written = write_serial_data(&p, bytes.data(), length);
    if (written == length) {
      ddprintf("%s(%s/%s) fd(%d) write(%d)%s '%s'\n", port_kind(&p), p.usb_path, p.tty, p.fd, written, mark, text);
      // IFACE_HIDE keeps the text out of these two outputs only; the line above is printed either
      // way.
      if (log_flag && !(p.flags & IFACE_HIDE)) {
        char marker = log_flag == 2 ? 'T' : '-';
        ddprintf("TRXcu [%s] <-%c %s\n", p.tty, marker, text);
        append_log_buffer("[%s] &lt;-%c %s", p.tty, marker, encode_xml(text));
      }
      result = written;
    } else {
      if (written < 0)
        write_syslog(LOG_ERR, "%s(%s/%s) write(%d:%d) '%s' %s", port_kind(&p), p.usb_path, p.tty, length, -1, text,
                     std::strerror(errno));
      else
        write_syslog(LOG_ERR, "%s(%s/%s) write(%d:%d) '%s'", port_kind(&p), p.usb_path, p.tty, length, written, text);
      // A part of a command may already be out, so a short write is treated like an error. The 0
      // makes send_qov_command_retry stop its repeats.
      disconnect_port(&p, 0);
      result = 0;
    }
  }
  if (level > 1) ddprintf("write_serial_str() done\n");
  return result;
}

int write_serial_str(serial_interface* iface, const char* text, int log_flag) {
  if (!text) text = "";
  if (!iface) {
    write_syslog(LOG_ERR, "TTY(?): write_serial_str(%s): unknown device!", text);
    return 0;
  }
  if (iface->fd < 0) {
    write_syslog(LOG_ERR, "%s(%s/%s): write_serial_str(%s): not connected!", port_kind(iface), iface->usb_path,
                 iface->tty, text);
    return 0;
  }
  return write_serial_str_raw(iface, text, log_flag);
}
