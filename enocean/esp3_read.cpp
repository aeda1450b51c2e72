// Reading ESP3 packets out of a port's receive ring. The ring is searched in
// place; a packet is copied only once it is complete and its header checks.
#include <syslog.h>

#include "core/log.h"
#include "core/serial_iface.h"
#include "enocean/esp_internal.h"
#include "enocean/esp_link.h"
#include "enocean/esp_trace.h"

esp_packet read_esp3_packet(serial_interface* iface) {
  if (!iface || !iface->rx_buf) return {};
  serial_interface& p = *iface;
  const uint8_t* ring = p.rx_buf.get();
  auto at = [&](uint32_t offset) { return ring[esp_ring_step(p.rx_rd, offset)]; };
  while (p.rx_rd != p.rx_wr) {
    if (!esp_seek_sync(p, ESP3_SYNC)) return {};
    const uint32_t available = ring_used(&p);
    if (esp_dumping()) ddprintf("ESP3_raw(r:%u,w:%u) size:%u\n", p.rx_rd, p.rx_wr, available);
    if (available < 6) return {};
    const uint8_t header[4] = {at(1), at(2), at(3), at(4)};
    const uint8_t crc8h = at(5);
    const int n = header[0] << 8 | header[1];
    const int m = header[2];
    const uint8_t type = header[3];
    const uint8_t computed = calc_u8CRC(header, 4, 0);
    const uint32_t total = static_cast<uint32_t>(n + m + 7);
    if (total > ESP3_MAX_PACKET || computed != crc8h) {
      if (esp_tracing())
        ddprintf("ESP3-HEADER datalen(%d) optionlen(%d) type(%02X) CRC8h(%02X,%02X) error\n", n, m, type, crc8h,
                 computed);
      p.rx_rd = esp_ring_step(p.rx_rd, 1);
      continue;
    }
    if (total > available) {
      // The packet waits for the rest of its bytes as long as they take on
      // the line and a margin (it fits the ring, which the core fills
      // before it reads on); a header of noise that declares a long packet
      // is given up and the search for the next sync byte starts behind it.
      if (frame_waiting(&p, frame_line_ms(&p, total, ESP_FRAME_MARGIN_MS))) return {};
      write_syslog(LOG_WARNING, "USB(%s/%s) ESP3 packet of %u bytes incomplete, dropped", p.usb_path, p.tty, total);
      frame_taken(&p);
      p.rx_rd = esp_ring_step(p.rx_rd, 1);
      continue;
    }
    esp_packet packet(total);
    for (uint32_t i = 0; i < total; i++) packet[i] = at(i);
    const uint8_t crc8d = calc_u8CRC(&packet[6], n + m, 0);
    const uint8_t choice = n > 0 ? packet[6] : 0;
    if (crc8d != packet[total - 1]) {
      if (esp_tracing())
        ddprintf("ESP3-DATA datalen(%d) optionlen(%d) type(%02X) choice(%02X) CRC8d(%02X,%02X) error\n", n, m, type,
                 choice, packet[total - 1], crc8d);
      p.rx_rd = esp_ring_step(p.rx_rd, 6);
      continue;
    }
    if (esp_tracing()) ddprintf("ESP3-DATA datalen(%d) optionlen(%d) type(%02X) RORG(%02X)\n", n, m, type, choice);
    if (esp_dumping()) {
      dump_data(packet.data(), 5);
      if (n > 0) dump_data(&packet[6], n);
      if (m > 0) dump_data(&packet[6 + static_cast<size_t>(n)], m);
    }
    p.rx_rd = esp_ring_step(p.rx_rd, total);
    frame_taken(&p);
    return packet;
  }
  return {};
}
