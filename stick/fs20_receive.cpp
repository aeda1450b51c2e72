// FS20 devices: the receive hook. A line is parsed once and handed to the
// devices of its code (every matching device takes the telegram); the kind
// decides what follows.
#include <cstring>

#include "core/config.h"
#include "core/log.h"
#include "core/serial_iface.h"
#include "registry/events.h"
#include "stick/fs20_index.h"
#include "stick/fs20_records.h"
#include "stick/stick.h"
#include "stick/stick_line.h"

namespace {

// One device's handling of a telegram of its code: 1 when it took it.
int take_telegram(device* dev, const fs20_line& l, const char* text, serial_interface* iface) {
  if (!dev || !is_fs20_type(dev->type) || !fs20_port_fits(dev, iface) || !fs20_code_matches(dev, l.code)) return 0;
  switch (dev->type) {
    case FS20_SWITCH:
    case FS20_DIMMER:
      process_fs20_aktor_dev(dev, l, text);
      return 1;
    case FS20_RELAY:
      if (qov_fs20_relay* r = as_fs20_relay(dev)) return fs20_relay_received(r, l);
      return 0;
    default:
      if (qov_fs20_sender* s = as_fs20_sender(dev)) {
        fs20_sender_received(s, l, text);
        return 1;
      }
      return 0;
  }
}

struct line_walk {
  const fs20_line* telegram;
  const char* text;
  serial_interface* iface;
  void (*took)(device*, void*);
  void* context;
  int taken = 0;
  bool take(device* dev) const { return take_telegram(dev, *telegram, text, iface) != 0; }
};

}  // namespace

void fs20_put(device* dev, const char* name) {
  if (!get_device_paramset_rec(dev, 1, name)) return;
  make_wd(dev, 1);
  execute_event_put(name);
}

int process_qov_fs20_received(const char* line, serial_interface* iface, device* dev) {
  if (!dev || !is_fs20_type(dev->type) || !fs20_port_fits(dev, iface)) return 0;
  const std::optional<fs20_line> l = parse_fs20_line(line, stick_frame_length(line, iface));
  return l ? take_telegram(dev, *l, line, iface) : 0;
}

int process_fs20_line(const char* line, serial_interface* iface, void (*took)(device* dev, void* context),
                      void* context) {
  if (!line || !iface || iface->type != IFACE_QOV) return 0;
  const std::optional<fs20_line> l = parse_fs20_line(line, stick_frame_length(line, iface));
  if (!l) return 0;
  line_walk walk{&*l, line, iface, took, context};
  fs20_for_code(l->code, offer_line_to<line_walk>, &walk);
  return walk.taken;
}
