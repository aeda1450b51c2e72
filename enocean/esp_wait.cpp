// The answer wait of the ESP link. It blocks the main loop (at most polls x
// 50 ms); telegrams that arrive meanwhile are processed in place, so device
// decoders may run inside a send.
#include "core/log.h"
#include "core/serial_iface.h"
#include "enocean/esp_internal.h"
#include "enocean/esp_trace.h"
#include "registry/events.h"

namespace {

// Waits nest when a decoder inside a wait sends again; beyond this depth
// other packets are dropped instead of processed, so a flood of telegrams
// cannot nest without end.
constexpr int MAX_NESTED_WAITS = 4;
int nested_waits = 0;

}  // namespace

esp_wd_guard::esp_wd_guard() : serial_(wd.serial), type_(wd.type), channel_(wd.channel) {}

esp_wd_guard::~esp_wd_guard() {
  wd.serial = serial_;
  wd.type = type_;
  wd.channel = channel_;
}

uint32_t esp_ring_step(uint32_t index, uint32_t n) { return (index + n) % SERIAL_RING_SIZE; }

bool esp_seek_sync(serial_interface& p, uint8_t sync) {
  while (p.rx_rd != p.rx_wr) {
    if (p.rx_buf[p.rx_rd] == sync) return true;
    p.rx_rd = esp_ring_step(p.rx_rd, 1);
  }
  return false;
}

int esp_receive_all(serial_interface* iface, int flag, esp_packet (*read)(serial_interface*),
                    int (*process)(serial_interface*, const esp_packet&, int)) {
  int sum = 0;
  while (true) {
    const esp_packet packet = read(iface);
    if (packet.empty()) break;
    sum += process(iface, packet, flag);
  }
  return sum;
}

esp_packet esp_read_packet(serial_interface* iface) {
  if (!iface) return {};
  return iface->type == IFACE_ESP2 ? read_esp2_packet(iface) : read_esp3_packet(iface);
}

int esp_process_packet(serial_interface* iface, const esp_packet& packet, int flag) {
  if (!iface) return 0;
  return iface->type == IFACE_ESP2 ? process_esp2_packet(iface, packet, flag)
                                   : process_esp3_packet(iface, packet, flag);
}

esp_wait_result esp_wait_answer(serial_interface* iface, int polls, const esp_wait_rule& rule) {
  esp_wait_result result;
  if (!iface) return result;
  esp_wd_guard keep_wd;
  nested_waits++;
  for (int poll = 0; poll < polls; poll++) {
    // A closed port brings nothing more.
    if (iface->fd < 0 && (!iface->rx_buf || iface->rx_rd == iface->rx_wr)) break;
    if (read_ser_rawbuffer(iface) > 0) {
      while (true) {
        esp_packet packet = esp_read_packet(iface);
        if (packet.empty()) break;
        const bool wanted = rule.wanted(packet);
        if (wanted && result.packet.empty()) {
          result.packet = std::move(packet);
          result.polls = poll;
        } else if (wanted && rule.drop_more) {
          continue;
        } else if (nested_waits > MAX_NESTED_WAITS) {
          if (esp_tracing()) ddprintf("TRXeo [%s] nested wait: packet dropped\n", iface->tty);
        } else {
          esp_process_packet(iface, packet, 1);
        }
      }
      if (!result.packet.empty()) break;
    }
    port_sleep_ms(ESP_POLL_MS);
  }
  nested_waits--;
  return result;
}
