// KLF 200 frames on the wire: C0, protocol id 0, L, command, data, the XOR
// checksum and C0, with the SLIP escapes between the delimiters. The encoder
// writes one packet; the decoder takes frames out of the port's receive ring
// and applies the rule of the one request in flight.
#include <syslog.h>

#include <algorithm>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "core/log.h"
#include "core/serial_iface.h"
#include "core/serial_ring.h"
#include "core/strutil.h"
#include "gateways/klf200_link.h"
#include "gateways/klf200_names.h"

time_t (*klf200_clock)() = [] { return time(nullptr); };
double (*klf200_random)() = [] { return static_cast<double>(std::rand()) / (static_cast<double>(RAND_MAX) + 1.0); };

namespace {

constexpr uint8_t END = 0xC0;
constexpr uint8_t ESC = 0xDB;
constexpr uint8_t ESC_END = 0xDC;
constexpr uint8_t ESC_ESC = 0xDD;

// The receive ring as the decoder walks it: offsets count from the read index.
struct ring_view {
  serial_interface& p;
  uint8_t at(uint32_t offset) const { return p.rx_buf[(p.rx_rd + offset) % SERIAL_RING_SIZE]; }
  uint32_t available() const { return (p.rx_wr + SERIAL_RING_SIZE - p.rx_rd) % SERIAL_RING_SIZE; }
  void consume(uint32_t n) { p.rx_rd = (p.rx_rd + n) % SERIAL_RING_SIZE; }
};

// The next unescaped byte at offset k (advanced) before the limit; none when
// the bytes before the limit run out.
std::optional<uint8_t> unescaped(const ring_view& r, uint32_t& k, uint32_t limit) {
  if (k >= limit) return std::nullopt;
  uint8_t b = r.at(k++);
  if (b != ESC) return b;
  if (k >= limit) return std::nullopt;
  b = r.at(k++);
  return b == ESC_END ? END : b == ESC_ESC ? ESC : b;
}

// The pending-request rules for a frame that passed its checksum.
void apply_pending_rules(serial_interface& p, std::vector<uint8_t>& packet) {
  const uint8_t L = packet[0];
  const uint16_t command = klf200_command(packet.data());
  if (command == GW_ERROR_NTF) {
    const uint8_t number = L > 3 ? packet[3] : 0;
    write_syslog(LOG_ERR, "KLF200(%s) REQ(%04X) - GW_ERROR(%hhu) %s.", p.tty, p.cmd_awaited, number,
                 GetIdStr(req_error, number));
    // An empty system table or scene list comes as this error: it stands for
    // the request's empty confirmation.
    if (number == 1 && (p.cmd_awaited == GW_GET_ALL_NODES_INFORMATION_REQ || p.cmd_awaited == GW_GET_SCENE_LIST_REQ)) {
      const uint16_t cfm = static_cast<uint16_t>(p.cmd_awaited + 1);
      packet.assign({4, static_cast<uint8_t>(cfm >> 8), static_cast<uint8_t>(cfm & 0xFF), 0, 0});
      packet[4] = klf200_checksum(packet.data());
    }
    clear_klf200_pending(&p);
    return;
  }
  if (p.cmd_awaited == 0) return;
  const uint16_t cfm = p.cmd_awaited == GW_GET_MULTIPLE_ACTIVATION_LOG_LINES_REQ
                           ? uint16_t{GW_GET_MULTIPLE_ACTIVATION_LOG_LINES_CFM}
                           : static_cast<uint16_t>(p.cmd_awaited + 1);
  if (port_trace_level() > 1) ddprintf("KLF200 rcv_cmd=%04X cfm_cmd=%04X\n", command, cfm);
  // Notifications may come before the confirmation: the request stays pending.
  if (command != cfm) return;
  clear_klf200_pending(&p);
  if (command != GW_PASSWORD_ENTER_CFM) return;
  if (L > 3 && packet[3] == 0) {
    write_syslog(LOG_INFO, "KLF200(%s) authenticated", p.tty);
    p.link_flags |= 1;
    klf200_login_refused = 0;
  } else {
    // Logged once until a log-in succeeds; the link tries again later.
    if (!klf200_login_refused)
      write_syslog(LOG_ERR, "KLF200(%s) authentication failed!", p.tty);
    else
      ddprintf("KLF200(%s) authentication failed again\n", p.tty);
    klf200_login_refused = klf200_clock();
    drop_klf200_queue(&p, "log-in refused");
  }
}

}  // namespace

uint8_t klf200_checksum(const uint8_t* packet) {
  uint8_t cs = 0;
  for (int i = 0; i < packet[0]; i++) cs ^= packet[i];
  return cs;
}

std::vector<uint8_t> klf200_packet(uint16_t command, const std::vector<uint8_t>& data) {
  const size_t n = data.size() > 250 ? 250 : data.size();
  std::vector<uint8_t> packet(3 + n);
  packet[0] = static_cast<uint8_t>(3 + n);
  packet[1] = static_cast<uint8_t>(command >> 8);
  packet[2] = static_cast<uint8_t>(command & 0xFF);
  std::copy_n(data.begin(), n, packet.begin() + 3);
  return packet;
}

std::string klf200_trace_text(const uint8_t* packet) {
  char head[8];
  std::snprintf(head, sizeof head, "%02X%02X|", packet[1], packet[2]);
  std::string text = head;
  // The password never enters a trace.
  if (klf200_command(packet) != GW_PASSWORD_ENTER_REQ && packet[0] > 3)
    text += hex_text(packet + 3, static_cast<size_t>(packet[0] - 3));
  return text;
}

uint8_t* slip_encode(uint8_t* out, uint8_t byte) {
  if (!out) return nullptr;
  if (byte == END) {
    *out++ = ESC;
    *out++ = ESC_END;
  } else if (byte == ESC) {
    *out++ = ESC;
    *out++ = ESC_ESC;
  } else {
    *out++ = byte;
  }
  return out;
}

void trace_klf200_sent(serial_interface* iface, const uint8_t* packet, int trace_mark) {
  if (!trace_mark || (iface->flags & IFACE_HIDE)) return;
  const char mark = trace_mark == KLF200_TRACE_TERMINAL ? 'T' : '-';
  const std::string text = klf200_trace_text(packet);
  ddprintf("TRXio [%s] <-%c %s\n", iface->tty, mark, text.c_str());
  append_log_buffer("[%s] &lt;-%c %s", iface->tty, mark, text.c_str());
}

int send_klf200_packet(serial_interface* iface, const uint8_t* packet, int trace_mark, int send_flag) {
  if (!iface || !packet) return 0;
  const uint8_t L = packet[0];
  if (L < 3 || L > 253) return 0;
  const uint8_t cs = klf200_checksum(packet);
  uint8_t frame[4 + 2 * 254];
  uint8_t* out = frame;
  *out++ = END;
  *out++ = 0x00;
  for (int i = 0; i < L; i++) out = slip_encode(out, packet[i]);
  out = slip_encode(out, cs);
  *out++ = END;
  const int size = static_cast<int>(out - frame);
  if (!send_flag) return write_ser_rawbuffer(iface, frame, size);

  const uint16_t command = klf200_command(packet);
  const int written = command == GW_PASSWORD_ENTER_REQ ? write_serial_secret(iface, frame, size)
                                                       : write_serial_data(iface, frame, size);
  if (written != size) {
    const int err = errno;
    write_syslog(LOG_ERR, "TTY(%s) write KLF200 (%d:%d) %s", iface->tty, size, written, std::strerror(err));
    disconnect_port(iface, 0);
    return 0;
  }
  iface->cmd_awaited = command;
  iface->cmd_time = static_cast<uint32_t>(klf200_clock());
  trace_klf200_sent(iface, packet, trace_mark);
  return written;
}

std::optional<std::vector<uint8_t>> read_klf200_packet(serial_interface* iface) {
  if (!iface || !iface->rx_buf) return std::nullopt;
  serial_interface& p = *iface;
  ring_view r{p};
  for (;;) {
    r.consume(ring_find(&p, 0, END));
    if (p.rx_rd == p.rx_wr) return std::nullopt;
    const uint32_t available = r.available();
    if (port_trace_level() > 1) ddprintf("KLF200_raw(r:%u,w:%u) size:%u\n", p.rx_rd, p.rx_wr, available);
    if (available <= 6) return std::nullopt;

    const uint32_t found = ring_find(&p, 1, END);
    const uint32_t closing = found < available ? found : 0;
    if (!closing) {
      // A frame still arriving waits for its end; past the longest frame the
      // opening delimiter cannot be one, and the search starts after it.
      if (available < KLF200_MAX_WIRE_FRAME &&
          frame_waiting(&p, frame_line_ms(&p, KLF200_MAX_WIRE_FRAME, KLF200_FRAME_MARGIN_MS)))
        return std::nullopt;
      frame_taken(&p);
      r.consume(1);
      continue;
    }
    frame_taken(&p);
    const uint32_t count = closing + 1;
    if (count <= 6) {
      r.consume(closing);
      continue;
    }
    uint32_t k = 2;  // behind the opening delimiter and the protocol byte
    const std::optional<uint8_t> L = unescaped(r, k, closing);
    const uint32_t behind_length = k;
    if (!L || *L <= 2 || *L == 255 || count - 3 <= *L) {
      r.consume(behind_length);
      continue;
    }
    std::vector<uint8_t> packet(static_cast<size_t>(*L) + 1);
    packet[0] = *L;
    bool whole = true;
    for (int i = 1; i <= *L && whole; i++) {
      const std::optional<uint8_t> b = unescaped(r, k, closing);
      if (b)
        packet[static_cast<size_t>(i)] = *b;
      else
        whole = false;
    }
    if (!whole) {  // escapes left too few bytes for the length
      r.consume(behind_length);
      continue;
    }
    r.consume(k + 1);
    if (klf200_checksum(packet.data()) != packet[*L]) {
      // Never processed: a pending request recovers by its time-out.
      write_syslog(LOG_ERR, "KLF200(%s) RCV(%04X) - CRC error", p.tty, klf200_command(packet.data()));
      continue;
    }
    apply_pending_rules(p, packet);
    return packet;
  }
}
