// Reading ESP2 frames (14 bytes, A5 5A, header, 10 bytes, checksum) out of a
// port's receive ring.
#include "core/log.h"
#include "core/serial_iface.h"
#include "enocean/esp_internal.h"
#include "enocean/esp_link.h"
#include "enocean/esp_trace.h"

namespace {
constexpr uint8_t ESP2_LENGTH = 11;
}  // namespace

esp_packet read_esp2_packet(serial_interface* iface) {
  if (!iface || !iface->rx_buf) return {};
  serial_interface& p = *iface;
  const uint8_t* ring = p.rx_buf.get();
  auto at = [&](uint32_t offset) { return ring[esp_ring_step(p.rx_rd, offset)]; };
  while (p.rx_rd != p.rx_wr) {
    if (!esp_seek_sync(p, ESP2_SYNC1)) return {};
    const uint32_t available = ring_used(&p);
    if (esp_dumping()) ddprintf("ESP2_raw(r:%u,w:%u) size:%u\n", p.rx_rd, p.rx_wr, available);
    if (available < ESP2_FRAME_SIZE) {
      // The rest of the frame comes within its time on the line, or the
      // sync byte was noise.
      if (frame_waiting(&p, frame_line_ms(&p, ESP2_FRAME_SIZE, ESP_FRAME_MARGIN_MS))) return {};
      p.rx_rd = esp_ring_step(p.rx_rd, 1);
      continue;
    }
    if (at(1) != ESP2_SYNC2) {
      p.rx_rd = esp_ring_step(p.rx_rd, 1);
      continue;
    }
    if ((at(2) & 0x1F) != ESP2_LENGTH) {
      p.rx_rd = esp_ring_step(p.rx_rd, 2);
      continue;
    }
    esp_packet frame(ESP2_FRAME_SIZE);
    for (uint32_t i = 0; i < ESP2_FRAME_SIZE; i++) frame[i] = at(i);
    const uint8_t sum = calc_CSUM(&frame[2], 11);
    if (sum != frame[13]) {
      if (esp_tracing())
        ddprintf("ESP2-DATA type(%02X) ORG(%02X) CSUM(%02X,%02X) error\n", frame[2], frame[3], frame[13], sum);
      p.rx_rd = esp_ring_step(p.rx_rd, 3);
      continue;
    }
    if (esp_tracing()) ddprintf("ESP2-DATA type(%02X) ORG(%02X)\n", frame[2], frame[3]);
    if (esp_dumping()) dump_data(frame.data(), ESP2_FRAME_SIZE);
    p.rx_rd = esp_ring_step(p.rx_rd, ESP2_FRAME_SIZE);
    frame_taken(&p);
    // A radio telegram relayed as a message telegram is a received one.
    if (frame[2] == ESP2_MESSAGE && frame[3] >= 0x05 && frame[3] <= 0x07) frame[2] = ESP2_RADIO_RX;
    return frame;
  }
  return {};
}
