// The qov family's receiver: the gate every frame passes (family, stick,
// letter, length without the stick's RSSI digits, interface, code) and the
// small kinds: FHT8v valves, window contacts and the ESA.
#include <algorithm>
#include <cstring>

#include "core/config.h"
#include "core/log.h"
#include "core/serial_iface.h"
#include "registry/events.h"
#include "stick/qov_family.h"
#include "stick/qov_index.h"
#include "stick/stick.h"
#include "stick/stick_line.h"

namespace {

struct frame_kind {
  char letter;
  // Counts the letter and the data digits: 19 is 'E' and nine bytes, 33 is 'S' and the 32 digits
  // of the ESA fields.
  int min_length;
};

// The letter 0 marks a type that takes no frames, and the gate turns it away before comparing.
frame_kind kind_of(int type) {
  switch (type) {
    case 6: return {'E', 19};
    case 7: case 8: return {'T', 11};
    case 10: return {'T', 9};
    case 27: return {'S', 33};
    default: return is_hms_type(type) ? frame_kind{'H', 11} : frame_kind{0, 0};
  }
}

bool same(const char* line, const char* text, size_t n) { return std::strncmp(line, text, n) == 0; }

struct line_walk {
  const char* line;
  serial_interface* iface;
  void (*took)(device*, void*);
  void* context;
  int taken = 0;
  bool take(device* dev) const { return process_qov_received(line, iface, dev); }
};

}  // namespace

int qov_receive_fht8v(qov_fht8v* d, const char* line) {
  // The length check comes first, because the address is read from the code's fifth digit on.
  if (std::strlen(d->code) != 6 || !same(line + 1, d->code, 4)) return 0;
  // Address 00 speaks to every valve of the house code.
  if (!same(line + 5, d->code + 4, 2) && !same(line + 5, "00", 2)) return 0;
  uint32_t b[5];
  if (!qov_hex_bytes(line + 1, 5, b)) return 0;
  if (qov_trace()) ddprintf("FHT8v %s\n", line);
  const uint32_t cmd = b[3], value = b[4];
  // The frame was this valve's, so it counts as taken even though nothing changes.
  if (!(cmd & 0x20)) return 1;
  switch (cmd & 15) {
    case 1: d->valvestate = 99; break;
    case 2: d->valvestate = 0; break;
    case 6:
    // Scales 0 to 255 to percent and caps it at 99: 128 gives 12928 >> 8 = 50, and 255 gives 100,
    // stored as 99.
    case 10: d->valvestate = std::min<int32_t>(static_cast<int32_t>((value * 100 + 128) >> 8), 99); break;
    case 8: {
      const auto offset = static_cast<int32_t>(value & 63);
      // Bit 7 is the sign and the low six bits the amount, so 0x85 means -5.
      d->valveoffset = (value & 0x80) ? -offset : offset;
      qov_event(d, 1, "VALVE_OFFSET_VALUE");
      send_rpc_events(0);
      return 1;
    }
    default: return 1;
  }
  qov_event(d, 1, "VALVE_STATE");
  send_rpc_events(0);
  return 1;
}

int qov_receive_contact(qov_fht_contact* d, const char* line) {
  if (!qov_code_at(line + 1, d->code, 6)) return 0;
  uint32_t b[4];
  if (!qov_hex_bytes(line + 1, 4, b)) return 0;
  if (qov_trace()) ddprintf("FHT8TF %s\n", line);
  const int channel = (b[3] & 0x80) ? 2 : 1;
  // Only the low two bits count: 0x82 is channel 2 with state 0, 0x81 is channel 2 with state 1.
  d->state[channel - 1] = (b[3] & 3) == 2 ? 0 : 1;
  qov_event(d, static_cast<uint16_t>(channel), "STATE");
  send_rpc_events(0);
  return 1;
}

int qov_receive_esa(qov_esa* d, const char* line) {
  if (!qov_code_at(line + 3, d->code, 8)) return 0;
  static constexpr int widths[7] = {2, 4, 4, 8, 4, 6, 4};
  uint32_t f[7];
  const char* p = line + 1;
  // The pointer must move before i does; the other way round it would step by the next field's
  // width and finally read past the end of widths.
  for (int i = 0; i < 7; p += widths[i], i++)
    if (!qov_hex_field(p, widths[i], &f[i])) return 0;
  const uint32_t counter = f[0] & 127;
  // The units field arrives masked, and the device's own uptxor restores it.
  const uint32_t units = f[6] ^ d->uptxor;
  if (d->flags & QOV_ESA_SET_DP) return 1;  // values come from the controller
  if (counter == d->ctr && f[3] == d->sum) return 1;  // a repeated frame
  process_energy(d, counter, f[3], f[4], f[5], units, 3);
  return 1;
}

int process_qov_received(const char* line, serial_interface* iface, device* dev) {
  if (!line || !iface || !is_qov_device(dev)) return 0;
  if (iface->type != IFACE_QOV) return 0;
  const frame_kind kind = kind_of(dev->type);
  if (!kind.letter || line[0] != kind.letter) return 0;
  // The stick's two RSSI digits do not count: a short frame with them must
  // not pass for a longer kind.
  const int length = static_cast<int>(stick_frame_length(line, iface));
  if (length < kind.min_length) return 0;
  // A device without a stick name takes frames from any stick of the family.
  if (dev->iface_name[0] && std::strcmp(dev->iface_name, iface->tty) != 0) return 0;
  // The casts follow the type, and default can only be an HMS sensor, since kind_of gave the other
  // types no letter.
  switch (dev->type) {
    case 6: return qov_receive_em(as_em(dev), line, length);
    case 7: return qov_receive_fht8v(as_fht8v(dev), line);
    case 8: return qov_receive_fht80b(as_fht80b(dev), line, iface);
    case 10: return qov_receive_contact(as_contact(dev), line);
    case 27: return qov_receive_esa(as_esa(dev), line);
    default: return qov_receive_hms(as_hms(dev), line, length);
  }
}

// Offers the line to the devices the index names, each passing the full gate again through
// line_walk::take.
int process_qov_line(const char* line, serial_interface* iface, void (*took)(device* dev, void* context),
                     void* context) {
  if (!line || !iface || iface->type != IFACE_QOV) return 0;
  line_walk walk{line, iface, took, context};
  qov_for_line(line, offer_line_to<line_walk>, &walk);
  return walk.taken;
}
