// The receive step of a readable port: line ports one line per read, RAW
// ports through the receive ring; the stick's replies to the start-up, FHT
// buffer and housecode requests are taken here.
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/log.h"
#include "core/serial_iface.h"
#include "core/strutil.h"
#include "core/port_hooks.h"

namespace {

// Line reads per pass; what is left is read in the next pass.
constexpr int MAX_LINE_READS = 64;
// Pauses of a HEX burst per pass, so a port that never falls silent
// cannot hold the loop.
constexpr int MAX_HEX_PAUSES = 20;
// Reads of a full ring's worth that one pass decodes before the loop's other
// work gets its turn (the driver keeps the rest).
constexpr int MAX_RAW_ROUNDS = 64;
// Longest hex text handed on from a raw port: what one 255-byte line read gives.
constexpr size_t MAX_HEX_PIECE = 510;

// FHT free-buffer value of the last two-digit reply; one for the daemon.
int fht_free_buffer = 0;

struct receive_pass {
  int count = 0;                         // bytes read in this pass
  bool ring_was_full = false;            // a RAW port's ring had no room at the start
  std::optional<std::string> fht_text;   // FHT buffer text of this pass
};

// A line for the registry's receive routing.
void route_line(const char* text, serial_interface* p) {
  if (port_hooks.line_received) port_hooks.line_received(text, p);
}

void trace_received(serial_interface& p, const char* text) {
  if (p.flags & IFACE_HIDE) return;
  ddprintf("TRXcu [%s] --> %s\n", p.tty, text);
  append_log_buffer("[%s] --&gt; %s", p.tty, encode_xml(text));
}

// The version reply: version text, and for a stick whose start-up is
// pending the start-up commands and the registry notice.
void take_version(serial_interface& p, const std::string& text) {
  p.stick_state &= static_cast<uint16_t>(~STICK_VERSION_REQ);
  std::string v = text;
  if (p.version_hw && *p.version_hw != text) v += " (" + *p.version_hw + ")";
  p.version = v;
  if (p.type != IFACE_QOV || !(p.stick_state & STICK_STARTUP)) return;
  p.stick_state &= static_cast<uint16_t>(~STICK_STARTUP);
  if (p.init_text && !p.init_text->empty()) {
    std::vector<char> decoded(p.init_text->size() + 3);
    parse_string(decoded.data(), p.init_text->c_str());
    send_qov_commands(&p, decoded.data(), 0, 1, "\r\n", 100000);
  } else if (param[P_QOVINITCMD]) {
    send_qov_commands(&p, param[P_QOVINITCMD]->c_str(), 0, 1, "_", 100000);
  }
  if (!p.housecode[0]) send_qov_command(&p, "T01", 0, 1);
  qovinitialized = 1;
  if (port_hooks.link_change) port_hooks.link_change(&p, 1);
}

// The buffer's entries begin with a house code (four hex digits) and ':'.
bool fht_buffer_entries(const std::string& text) {
  if (text.size() <= 8 || text[4] != ':') return false;
  for (int i = 0; i < 4; i++)
    if (!ishex(static_cast<unsigned char>(text[i]))) return false;
  return true;
}

// FHT buffer replies while both halves of the query are out; true when the
// line was one of them.
bool take_fht_reply(serial_interface& p, const std::string& text, receive_pass& pass) {
  if ((p.stick_state & (STICK_T02_SENT | STICK_T03_SENT)) != (STICK_T02_SENT | STICK_T03_SENT)) return false;
  if (text.size() == 2) {
    unsigned v = 0;
    if (std::sscanf(text.c_str(), "%2X", &v) == 1) fht_free_buffer = static_cast<int>(v);
  } else if (!pass.fht_text && (text == "N/A" || fht_buffer_entries(text))) {
    pass.fht_text = text;
  } else {
    return false;
  }
  ddprintf("usb->request(%04X) fht80buffer(%d) '%s'\n", p.stick_state, fht_free_buffer,
           pass.fht_text ? pass.fht_text->c_str() : "");
  return true;
}

void stick_line(serial_interface& p, const std::string& text, receive_pass& pass) {
  bool version = (p.stick_state & STICK_VERSION_REQ) && !text.compare(0, 2, "V ");
  if (!version) {
    if (take_fht_reply(p, text, pass)) return;
    if ((p.stick_state & STICK_HOUSECODE_REQ) && text.size() == 4) {
      ddprintf("usb->request(%04X) fht80housecode(%s)\n", p.stick_state, text.c_str());
      std::snprintf(p.housecode, sizeof p.housecode, "%s", text.c_str());
      if (p.stick_state & STICK_HOUSECODE_BACK) send_qov_command(&p, ("T01" + text).c_str(), 0, 0);
      p.stick_state &= static_cast<uint16_t>(~(STICK_HOUSECODE_REQ | STICK_HOUSECODE_BACK));
    }
    if (text == "LOVF") write_syslog(LOG_WARNING, "%s(%s/%s) Qov %s", port_kind(&p), p.usb_path, p.tty, text.c_str());
  }
  trace_received(p, text.c_str());
  if (version)
    take_version(p, text);
  else
    route_line(text.c_str(), &p);
}

void dispatch_line(serial_interface& p, const std::string& text, receive_pass& pass) {
  switch (p.type) {
    case IFACE_QOV:
      if (!stick_startup_line(p, text)) stick_line(p, text, pass);
      return;
    case IFACE_WDE1:
      trace_received(p, text.c_str());
      if ((p.stick_state & STICK_VERSION_REQ) && !text.compare(0, 14, "ELV USB-WDE1 v"))
        take_version(p, text);
      else
        route_line(text.c_str(), &p);
      return;
    default:
      if (probe_line(p, text)) return;
      trace_received(p, text.c_str());
      route_line(text.c_str(), &p);
  }
}

void receive_lines(serial_interface& p, receive_pass& pass) {
  const bool hex = p.flags & IFACE_HEX;
  char buf[256];
  ssize_t n = 0;
  int read_errno = 0;
  for (int r = 0; r < MAX_LINE_READS && p.fd >= 0; r++) {
    n = read(p.fd, buf, 255);
    if (n <= 0) {
      read_errno = errno;
      break;
    }
    pass.count += static_cast<int>(n);
    int len = strip_line_end(buf, static_cast<int>(n), hex);
    if (!len) continue;
    std::string text = hex ? hex_text(reinterpret_cast<const uint8_t*>(buf), static_cast<size_t>(len)) : std::string(buf);
    if (text.empty()) continue;
    ddprintf("%s(%s/%s) fd(%d) len(%d:%d) '%s'\n", port_kind(&p), p.usb_path, p.tty, p.fd, static_cast<int>(n),
             static_cast<int>(text.size()), text.c_str());
    dispatch_line(p, text, pass);
  }
  p.rx_gone = pass.count == 0 && (n == 0 || (n < 0 && read_errno != EAGAIN && read_errno != EINTR));
  if (n < 0 && read_errno != EAGAIN)
    write_syslog(LOG_ERR, "%s(%s/%s) read() err(%d) %s", port_kind(&p), p.usb_path, p.tty, read_errno,
                 std::strerror(read_errno));
  p.last_data = time(nullptr);
  p.alive_flags &= static_cast<uint8_t>(~ALIVE_SENT);
  if (pass.fht_text) {
    p.stick_state &= static_cast<uint16_t>(~(STICK_T02_SENT | STICK_T03_SENT));
    ddprintf("fhtbuffer(%d) %s\n", fht_free_buffer, pass.fht_text->c_str());
    if (fht_free_buffer > 18 && port_hooks.fht_buffer) port_hooks.fht_buffer(pass.fht_text->c_str(), &p);
    pass.fht_text.reset();
    fht_free_buffer = 0;
  }
}

// Everything in the ring as hex text; the ring is emptied.
std::string take_ring_hex(serial_interface& p) {
  std::vector<uint8_t> bytes;
  bytes.reserve(ring_used(&p));
  while (p.rx_rd != p.rx_wr) {
    bytes.push_back(p.rx_buf[p.rx_rd]);
    p.rx_rd = (p.rx_rd + 1) % SERIAL_RING_SIZE;
  }
  return hex_text(bytes.data(), bytes.size());
}

// A RAW port of a type without a byte reader: traced, and its bytes dropped.
void raw_without_reader(serial_interface& p, const receive_pass& pass) {
  if (!(p.flags & IFACE_HIDE)) {
    ddprintf("TRXcu [%s] --> <RAW-DATA>\n", p.tty);
    append_log_buffer("[%s] --&gt; &lt;RAW-DATA:%d&gt;", p.tty, pass.count);
  }
  // Nobody reads this type's bytes: drop them rather than let the ring fill.
  p.rx_rd = p.rx_wr;
}

void receive_raw(serial_interface& p, receive_pass& pass) {
  const bool hex = p.flags & IFACE_HEX;
  // A ring that a reader left full takes no byte: it is decoded first, and
  // the port is not taken for gone when the read then brings nothing.
  if (ring_full(&p)) {
    pass.ring_was_full = true;
    if (!hex) process_usbraw_received(&p, 1);
  }
  int n = read_ser_rawbuffer(&p);
  pass.count += n;
  for (int pauses = 0; n > 0 && hex && p.hex_idle > 0 && pauses < MAX_HEX_PAUSES; pauses++) {
    if (p.rx_buf && SERIAL_RING_SIZE - 1 - ring_used(&p) < 256) break;
    if (port_trace_level() > 1) ddprintf("%s(%s/%s) hexidle(%hums)\n", port_kind(&p), p.usb_path, p.tty, p.hex_idle);
    port_sleep_ms(p.hex_idle);
    n = read_ser_rawbuffer(&p);
    pass.count += n;
  }
  p.last_data = time(nullptr);
  p.alive_flags &= static_cast<uint8_t>(~ALIVE_SENT);
  if (hex) {
    if (!p.rx_buf || p.rx_rd == p.rx_wr) return;
    // In pieces no longer than a line port's text (255 bytes as hex), in order.
    const std::string text = take_ring_hex(p);
    for (size_t at = 0; at < text.size(); at += MAX_HEX_PIECE) {
      const std::string piece = text.substr(at, MAX_HEX_PIECE);
      trace_received(p, piece.c_str());
      route_line(piece.c_str(), &p);
    }
    return;
  }
  // The reader takes its frames out of the ring; when the read stopped at a
  // full ring, what the driver still holds is read and decoded in turn.
  for (int round = 1;; round++) {
    const bool was_full = ring_full(&p);
    if (process_usbraw_received(&p, 1) != 0) {
      raw_without_reader(p, pass);
      return;
    }
    if (!was_full || round >= MAX_RAW_ROUNDS || p.fd < 0 || ring_full(&p)) return;
    const int more = read_ser_rawbuffer(&p);
    pass.count += more;
    if (more <= 0) return;
  }
}

}  // namespace

void interface_receive_step(serial_interface* iface) {
  if (!iface || iface->fd < 0) return;
  serial_interface& p = *iface;
  uint16_t half = p.stick_state & (STICK_T02_SENT | STICK_T03_SENT);
  if (half == STICK_T02_SENT || half == STICK_T03_SENT)
    p.stick_state &= static_cast<uint16_t>(~(STICK_T02_SENT | STICK_T03_SENT));
  if (port_trace_level() > 1) ddprintf("%s(%s/%s) fd(%d) process\n", port_kind(&p), p.usb_path, p.tty, p.fd);
  receive_pass pass;
  if (p.flags & IFACE_RAW)
    receive_raw(p, pass);
  else
    receive_lines(p, pass);
  // Woken with nothing to read (another step of the loop took the bytes)
  // is no lost port: only a read that met the port's end or an error is.
  if (pass.count == 0 && !pass.ring_was_full && p.rx_gone && p.fd >= 0) {
    write_syslog(LOG_ERR, "%s(%s/%s) no data!", port_kind(&p), p.usb_path, p.tty);
    disconnect_port(&p, 0);
  }
}
