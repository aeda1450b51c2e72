// The module frame reader on arbitrary bytes: they arrive in the receive
// ring of a module port in pieces, and every frame taken out is decoded and
// offered to a learning meter, a meter that knows its number and a power
// device. Nothing may read outside the ring or a frame.
#include <cstdint>
#include <cstdio>
#include <memory>

#include "core/serial_iface.h"
#include "gateways/gateways.h"
#include "gateways/wmbus_family.h"
#include "gateways/wmod_link.h"
#include "registry/address_list.h"
#include "registry/device.h"

namespace {

struct setup {
  serial_interface port;
  wmod_meter* learning = nullptr;
  setup() {
    std::snprintf(port.tty, sizeof port.tty, "ttyFZ");
    port.type = IFACE_WMOD;
    port.flags = IFACE_RAW | IFACE_HIDE;
    port.rx_buf = std::make_unique<uint8_t[]>(SERIAL_RING_SIZE);
    learning = static_cast<wmod_meter*>(internal_add_device(WMBUS_TYPE, 1, nullptr, 0, nullptr, nullptr));
    auto* known = static_cast<wmod_meter*>(internal_add_device(WMBUS_TYPE, 2, nullptr, 0, nullptr, nullptr));
    auto* power = static_cast<wmod_power*>(internal_add_device(WMBUS_TYPE, 1001, nullptr, 0, nullptr, nullptr));
    for (device* d : {static_cast<device*>(learning), static_cast<device*>(known), static_cast<device*>(power)})
      if (d) d->_sync_paramsets(d, 99, 0);
    if (known) known->code = 0x12345678;
    if (known) known->flags &= ~WM_LRN;
    if (power) power->code = 0x00A1B2C3;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static setup s;
  serial_interface* p = &s.port;
  p->rx_rd = p->rx_wr = 0;
  if (s.learning) s.learning->flags |= WM_LRN;
  // The first byte sets the piece size; pieces of 1 to 64 bytes.
  const size_t piece = size ? (data[0] & 63) + 1 : 1;
  for (size_t off = size ? 1 : 0; off < size; off += piece) {
    const size_t n = size - off < piece ? size - off : piece;
    write_ser_rawbuffer(p, data + off, static_cast<int>(n));
    process_wmod_received(p, 1);
  }
  free_address_list();
  return 0;
}
