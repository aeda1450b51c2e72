// The telegram and record decoder on every DIF/VIF combination: the bytes
// are a telegram from its C field on inside a radio-link frame (the first
// byte picks RSSI and time stamp, a power-device header, the request-cycle
// state and the pending settings). The meter learns every telegram, the
// power device knows its number, and the record reader is also run from
// every offset.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "core/serial_iface.h"
#include "gateways/wmbus_family.h"
#include "gateways/wmbus_telegram.h"
#include "gateways/wmod_link.h"
#include "registry/address_list.h"
#include "registry/device.h"

namespace {

struct setup {
  serial_interface port;
  wmod_meter* meter = nullptr;
  wmod_power* power = nullptr;
  setup() {
    std::snprintf(port.tty, sizeof port.tty, "ttyFZ");
    port.type = IFACE_WMOD;
    meter = static_cast<wmod_meter*>(internal_add_device(WMBUS_TYPE, 1, nullptr, 0, nullptr, nullptr));
    power = static_cast<wmod_power*>(internal_add_device(WMBUS_TYPE, 1001, nullptr, 0, nullptr, nullptr));
    if (meter) meter->_sync_paramsets(meter, 99, 0);
    if (power) power->_sync_paramsets(power, 99, 0);
  }
};

const uint16_t states[] = {REQ_CREATED, REQ_SET_SENT, REQ_ENERGY_SENT, REQ_POWER_SENT};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static setup s;
  if (!size || !s.meter || !s.power) return 0;
  const uint8_t mode = data[0];
  std::vector<uint8_t> tel(data + 1, data + size);
  if (tel.size() > 255) tel.resize(255);
  if ((mode & 4) && tel.size() >= 12) {  // the power device's header
    const uint8_t head[] = {0x08, 0xB4, 0xB0, 0xC3, 0xB2, 0xA1, 0x00, 0x01, 0x02, 0x7A};
    for (size_t i = 0; i < sizeof head; i++) tel[i] = head[i];
    if (tel.size() == 10) {  // its acknowledgement: ACK or NACK, CI A4
      tel[0] = static_cast<uint8_t>(mode >> 7);
      tel[9] = 0xA4;
    }
  }
  s.meter->flags |= WM_LRN;
  s.power->code = 0x00A1B2C3;
  s.power->req_state = states[(mode >> 3) & 3];
  s.power->wflags = static_cast<uint16_t>((mode & 0x20 ? WF_SET_PENDING : 0) | (mode & 0x40 ? WF_POWER_KNOWN : 0));

  std::vector<uint8_t> frame = {WMOD_START, WMOD_RADIOLINK, RADIOLINK_MSG_WMBUSMSG_IND,
                                static_cast<uint8_t>(tel.size())};
  frame.insert(frame.end(), tel.begin(), tel.end());
  if (mode & 2) {
    frame[1] |= WMOD_CTRL_TIMESTAMP;
    frame.insert(frame.end(), {1, 2, 3, 4});
  }
  if (mode & 1) {
    frame[1] |= WMOD_CTRL_RSSI;
    frame.push_back(static_cast<uint8_t>(size));
  }
  process_wmod_packet(&s.port, frame.data(), frame.size(), 0);
  // A frame cut short of what its header says is refused.
  process_wmod_packet(&s.port, frame.data(), frame.size() - 1, 0);

  wmbus_telegram t;
  if (read_wmbus_telegram(frame.data(), frame.size(), t)) {
    wmbus_record r;
    for (int at = 0; at <= t.end + 2; at++) read_wmbus_record(t, at, r);
  }
  free_address_list();
  return 0;
}
