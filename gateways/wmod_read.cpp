// Taking module frames out of a port's receive ring, waiting for a module's
// answer, and the frames that arrive without a wait.
#include <syslog.h>


#include "core/config.h"
#include "core/log.h"
#include "core/serial_ring.h"
#include "gateways/wmbus_family.h"
#include "gateways/wmod_link.h"

namespace {

// The offset counts from the read index and wraps at the ring's end, so a frame that straddles the
// end reads like any other. The caller keeps the offset below ring_used.
uint8_t ring_at(const serial_interface* p, uint32_t offset) {
  return p->rx_buf[(p->rx_rd + offset) % SERIAL_RING_SIZE];
}

// Moves the read index alone; the bytes passed over stay in the buffer but count as free.
void advance(serial_interface* p, uint32_t n) { p->rx_rd = (p->rx_rd + n) % SERIAL_RING_SIZE; }

// True while the frame at the read index may still complete; a frame that
// has waited longer than WMOD_PARTIAL_MS is given up.
bool still_arriving(serial_interface* p) {
  if (frame_waiting(p, WMOD_PARTIAL_MS)) return true;
  wmbus_trace(1, "USB(%s/%s) WMOD frame incomplete after %dms, dropped\n", p->usb_path, p->tty, WMOD_PARTIAL_MS);
  return false;
}

// The upper half of the control byte carries flags such as WMOD_CTRL_CRC, so only the low nibble
// is compared. Any device-management frame counts, whichever request it belongs to.
bool is_answer(const wmod_frame& f) {
  const uint8_t endpoint = f[1] & 0x0F;
  return endpoint == WMOD_DEVMGMT ||
         (endpoint == WMOD_RADIOLINK && (f[2] == RADIOLINK_MSG_WMBUSMSG_RSP || f[2] == RADIOLINK_MSG_DATA_RSP));
}

}  // namespace

std::optional<wmod_frame> read_wmod_packet(serial_interface* port) {
  if (!port || !port->rx_buf) return std::nullopt;
  serial_interface* p = port;
  for (;;) {
    // Bytes before a start byte are noise and are skipped; when none is left, the read index meets
    // the write index and the wait ends.
    advance(p, ring_find(p, 0, WMOD_START));
    if (p->rx_rd == p->rx_wr) {
      frame_taken(p);
      return std::nullopt;
    }
    const uint32_t available = ring_used(p);
    wmbus_trace(2, "WMOD_raw(r:%u,w:%u) size:%u\n", p->rx_rd, p->rx_wr, available);
    // The frame size is worked out from the first four bytes, so fewer cannot be judged yet.
    if (available < 4) {
      if (still_arriving(p)) return std::nullopt;
      advance(p, 1);
      continue;
    }
    const uint8_t head[4] = {ring_at(p, 0), ring_at(p, 1), ring_at(p, 2), ring_at(p, 3)};
    const int size = wmod_frame_size(head);
    if (static_cast<uint32_t>(size) > available) {
      if (still_arriving(p)) return std::nullopt;
      // Only the start byte is dropped: it may have been a data byte, and a real frame can begin
      // right behind it.
      advance(p, 1);
      continue;
    }
    frame_taken(p);
    wmod_frame frame(static_cast<size_t>(size));
    for (int i = 0; i < size; i++) frame[static_cast<size_t>(i)] = ring_at(p, static_cast<uint32_t>(i));
    if (frame[1] & WMOD_CTRL_CRC) {
      // The CRC is stored low byte first and covers neither the start byte nor itself. A frame
      // with 2 payload bytes is 8 long, so 5 bytes are summed from frame[1].
      const uint16_t stored = static_cast<uint16_t>(frame[static_cast<size_t>(size - 2)] |
                                                    frame[static_cast<size_t>(size - 1)] << 8);
      const uint16_t computed = crc16(frame.data() + 1, static_cast<uint16_t>(size - 3), WMOD_CRC_POLY, WMOD_CRC_START);
      if (stored != computed) {
        write_syslog(LOG_ERR, "USB(%s/%s) WMOD-DATA CE(%02X) ID(%02X) crc(%04X,%04X)", p->usb_path, p->tty, frame[1],
                     frame[2], stored, computed);
        // The length byte may be the damaged one, so the search resumes one byte on instead of
        // skipping the whole size.
        advance(p, 1);
        continue;
      }
    }
    wmbus_trace(1, "WMOD-DATA CE(%02X) ID(%02X)\n", frame[1], frame[2]);
    if (port_trace_level() > 1) dump_data(frame.data(), size);
    advance(p, static_cast<uint32_t>(size));
    return frame;
  }
}

// The first answer is returned undecoded for the caller to process; other frames, later answers
// included, go to process_wmod_packet here.
std::optional<wmod_frame> read_wmod_response(serial_interface* port) {
  if (!port) return std::nullopt;
  std::optional<wmod_frame> answer;
  for (int attempt = 0; attempt < WMOD_ANSWER_ATTEMPTS; attempt++) {
    if (attempt) port_sleep_ms(WMOD_ANSWER_PAUSE_MS);
    if (read_ser_rawbuffer(port) <= 0) continue;
    // Frames that came in the same read after the answer are decoded too:
    // nothing would take them out of the ring before more bytes arrive.
    while (std::optional<wmod_frame> f = read_wmod_packet(port)) {
      if (!answer && is_answer(*f))
        answer = std::move(f);
      else
        process_wmod_packet(port, *f, 1);
    }
    if (answer) return answer;
  }
  return std::nullopt;
}

int process_wmod_received(serial_interface* iface, int flag) {
  if (!iface) return 0;
  const bool traced = par_num(P_LOGLEVEL) > 1;
  int sum = 0;
  while (std::optional<wmod_frame> f = read_wmod_packet(iface)) {
    // A frame used up by the startup sequence adds nothing to the sum.
    if (wmod_startup_answer(iface, *f)) continue;
    if (traced) ddprintf("process_wmod_received:1 buf(%p)\n", static_cast<const void*>(f->data()));
    sum += process_wmod_packet(iface, *f, static_cast<int8_t>(flag));
    if (traced) ddprintf("process_wmod_received:2 buf(%p)\n", static_cast<const void*>(f->data()));
    if (traced) ddprintf("process_wmod_received:3\n");
  }
  return sum;
}
