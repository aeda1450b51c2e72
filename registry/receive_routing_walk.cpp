// process_received: one line offered to every device of the list.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/serial_iface.h"
#include "registry/address_list.h"
#include "registry/device.h"
#include "registry/events.h"
#include "registry/receive_routing.h"

namespace {

// What the daemon installed at start-up.
routing_receivers installed_receivers{};

}  // namespace

routing_receivers line_receivers{};

void install_line_receivers(const routing_receivers& receivers) {
  installed_receivers = receivers;
  line_receivers = receivers;
}

routing_receivers family_receivers() { return installed_receivers; }

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool is_stick_port(const serial_interface* iface) { return iface->type == IFACE_QOV || iface->type == IFACE_WDE1; }

// An ultrasonic device takes lines of its own interface; one without an
// interface name takes any line of a SONIC port.
bool sonic_takes_port(const device* dev, const serial_interface* iface) {
  if (!dev->iface_name[0]) return iface->type == IFACE_SONIC;
  return std::strcmp(dev->iface_name, iface->tty) == 0 ||
         (iface->usb_path[0] && std::strcmp(dev->iface_name, iface->usb_path) == 0);
}

int call(line_receiver_fn fn, const char* line, serial_interface* iface, device* dev) {
  return fn ? fn(line, iface, dev) : 0;
}

// What one device's receivers made of the line.
int offer(device* dev, const char* line, const char* stick_line, bool asksin, serial_interface* iface) {
  const routing_receivers& r = line_receivers;
  int took = 0;
  if (is_stick_port(iface)) {
    if (asksin)
      took += call(r.asksin, line, iface, dev);
    else if (dev->type == 1 || (dev->type >= 30 && dev->type <= 32))
      took += call(r.weather, stick_line, iface, dev);
    else if (dev->type >= 2 && dev->type <= 5) {
      if (!r.fs20_line) took += call(r.fs20, stick_line, iface, dev);
    }
    else if (!r.stick_line)
      took += call(r.stick, stick_line, iface, dev);
  }
  if (dev->type == 40) took += call(r.universal, line, iface, dev);
  if (dev->type == 11 && sonic_takes_port(dev, iface)) took += call(r.sonic, line, iface, dev);
  return took;
}

// The device types that offer() can still hand the line to once the FS20
// and stick sensor families took it through their own lookups (weather
// sensors, ultrasonic and universal devices; off a stick only the last
// two), in list order.
struct type_walk {
  std::vector<int> types;
  explicit type_walk(std::vector<int> t) : types(std::move(t)) {
    std::sort(types.begin(), types.end(), [](int a, int b) { return sort_dev_type(a) < sort_dev_type(b); });
  }
};
const type_walk stick_port_walk({1, 30, 31, 32, 11, 40});
const type_walk other_port_walk({11, 40});

// The types to walk, none when every device is to be offered the line.
const type_walk* walk_for(const serial_interface* iface, bool asksin) {
  if (!is_stick_port(iface)) return &other_port_walk;
  if (asksin || !line_receivers.fs20_line || !line_receivers.stick_line) return nullptr;
  return &stick_port_walk;
}

// The device's reception strength, announced at once.
void announce_rssi(device* dev, int rssi) {
  dev->rssi = static_cast<int16_t>(rssi);
  make_wd(dev, 0);
  execute_event_put("RSSI_PEER");
  send_rpc_events(0);
}

// A device that took the line through a family's own lookup.
void took_with_rssi(device* dev, void* rssi) { announce_rssi(dev, *static_cast<const int*>(rssi)); }

}  // namespace

std::optional<int> stick_line_rssi(const char* line, const serial_interface* iface) {
  if (!line || !iface || iface->type != IFACE_QOV || !(iface->stick_state & STICK_RSSI)) return std::nullopt;
  const size_t len = std::strlen(line);
  if (len <= 8) return std::nullopt;
  const int hi = hex_digit(line[len - 2]);
  const int lo = hex_digit(line[len - 1]);
  if (hi < 0 || lo < 0) return std::nullopt;
  const int b = hi << 4 | lo;
  return (b >= 128 ? (b - 256) / 2 : b / 2) - 74;
}

int process_received(const char* line, serial_interface* iface) {
  if (!line || !iface) return 0;
  const std::optional<int> rssi = stick_line_rssi(line, iface);
  const char* stick_line = line;
  if (iface->flags & IFACE_MAPLE)
    while (*stick_line == '*') stick_line++;
  const bool asksin = iface->type == IFACE_QOV && stick_line[0] == 'A' && std::strlen(stick_line) > 20;

  int sum = 0;
  // The FS20 and the stick sensor devices through their families' own
  // lookups, the line parsed once.
  if (is_stick_port(iface) && !asksin) {
    int strength = rssi.value_or(0);
    for (family_line_receiver_fn family : {line_receivers.fs20_line, line_receivers.stick_line})
      if (family) sum += family(stick_line, iface, rssi ? took_with_rssi : nullptr, &strength);
  }
  const auto offer_one = [&](device* dev) {
    const int took = offer(dev, line, stick_line, asksin, iface);
    if (took && rssi) announce_rssi(dev, *rssi);
    sum += took;
  };
  if (const type_walk* walk = walk_for(iface, asksin)) {
    // The other devices would take nothing: only these types are visited.
    for (const int type : walk->types)
      for (device* dev = first_device_of_type(type); dev && dev->type == type; dev = dev->next) offer_one(dev);
  } else {
    for (device* dev = device_list; dev; dev = dev->next) offer_one(dev);
  }

  if (iface->type == IFACE_ESP2 || iface->type == IFACE_ESP3) return sum;
  char info[16];
  if (rssi) std::snprintf(info, sizeof info, "%ddBm", *rssi);
  check_rcv_address(iface->type, stick_line, iface, static_cast<uint8_t>(sum > 255 ? 255 : sum),
                    rssi ? info : nullptr);
  return sum;
}
