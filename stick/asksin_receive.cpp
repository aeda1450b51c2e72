// AskSin level sensors: the frame checks, learning, the acknowledgement and
// the events of a new reading.
#include <cstring>

#include "core/config.h"
#include "core/log.h"
#include "core/serial_iface.h"
#include "core/strutil.h"
#include "registry/events.h"
#include "stick/asksin_records.h"
#include "stick/stick.h"
#include "stick/stick_line.h"

namespace {

// Turns a received frame line into a sensor's new state and events. A frame must pass the format,
// stick and sender checks in turn; it is then acknowledged if wanted, and a changed reading
// counter updates the record and sends events through the shared `wd`.
bool at(const char* line, size_t pos, const char* text) { return std::strncmp(line + pos, text, std::strlen(text)) == 0; }

// The fixed fields of a level sensor's frame.
bool frame_fits(const char* line, size_t len) {
  if (len < ASKSIN_FRAME_LEN || !at(line, 1, "10") || !at(line, 7, "53") || !at(line, 22, "14") ||
      !at(line, 25, "0200"))
    return false;
  // Bits 7, 6 and 4 must read 1, 0, 0; the others are free. "A0" and "84" pass, "90" does not.
  return (hex2byte(line + 5) & 0xD0) == 0x80;
}

// The acknowledgement: counter, the frame's receiver as sender, the frame's sender as receiver.
void acknowledge(const char* line, serial_interface* iface) {
  char ack[] = "As0AXX8002XXXXXXXXXXXX00";
  std::memcpy(ack + 4, line + 3, 2);
  std::memcpy(ack + 10, line + 15, 6);
  std::memcpy(ack + 16, line + 9, 6);
  send_qov_command(iface, ack, 0, 1);
}

}  // namespace

int process_qov_asksin_received(const char* line, serial_interface* iface, device* dev) {
  qov_asksin* d = as_asksin(dev);
  if (!d || !line || !iface || iface->type != IFACE_QOV || line[0] != 'A') return 0;
  // The frame without the stick's reception-strength digits.
  const size_t len = stick_frame_length(line, iface);
  if (len < 21 || !frame_fits(line, len)) return 0;
  // An empty interface name accepts frames from any stick.
  if (d->iface_name[0] && std::strcmp(d->iface_name, iface->tty) != 0) return 0;
  // Learning comes before the sender comparison, which the learned frame then passes, and ends
  // after one frame.
  if (d->flags & ASKSIN_LEARN) {
    std::memcpy(d->code, line + 9, 6);
    d->code[6] = 0;
    d->flags &= ~ASKSIN_LEARN;
  }
  if (std::strncmp(line + 9, d->code, 6) != 0) return 0;
  // Done before the counter check, so a repeated frame is acknowledged again.
  if ((hex2byte(line + 5) & 0x20) && (d->flags & ASKSIN_ACK)) acknowledge(line, iface);

  const auto counter = static_cast<uint8_t>(hex2nibble(static_cast<unsigned char>(line[24])));
  if (counter != d->last_counter) {
    // Kept before the bit is cleared, so UNREACH is sent only when it ends.
    const bool was_unreach = (d->flags & ASKSIN_UNREACH) != 0;
    d->flags &= ~ASKSIN_UNREACH;
    d->freq = asksin_frequency(hex2byte(line + 29), hex2byte(line + 31), hex2byte(line + 33));
    d->lowbat = line[21] == '8' ? 1 : 0;
    make_wd(d, 0);
    execute_event_put("LOWBAT");
    if (was_unreach) execute_event_put("UNREACH");
    wd.channel = 1;
    execute_event_put("FREQ");
    execute_event_put("FILLING_LEVEL");
    send_rpc_events(0);
    d->last_counter = counter;
  }
  // Repeated frames also restart the silence period.
  d->lastts = static_cast<int32_t>(asksin_clock());
  return 1;
}
