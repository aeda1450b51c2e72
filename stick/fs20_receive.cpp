// FS20 devices: the receive hook. Every matching device takes the telegram
// (the routing's walk never stops early); the kind decides what follows.
#include <cstring>

#include "core/config.h"
#include "core/log.h"
#include "registry/events.h"
#include "stick/fs20_records.h"
#include "stick/stick.h"

void fs20_put(device* dev, const char* name) {
  if (!get_device_paramset_rec(dev, 1, name)) return;
  make_wd(dev, 1);
  execute_event_put(name);
}

int process_qov_fs20_received(const char* line, serial_interface* iface, device* dev) {
  if (!dev || !is_fs20_type(dev->type) || !fs20_port_fits(dev, iface)) return 0;
  const std::optional<fs20_line> l = parse_fs20_line(line);
  if (!l || !fs20_code_matches(dev, l->code)) return 0;
  switch (dev->type) {
    case FS20_SWITCH:
    case FS20_DIMMER:
      process_fs20_aktor_dev(dev, line);
      return 1;
    case FS20_RELAY:
      if (qov_fs20_relay* r = as_fs20_relay(dev)) return fs20_relay_received(r, *l);
      return 0;
    default:
      if (qov_fs20_sender* s = as_fs20_sender(dev)) {
        fs20_sender_received(s, *l, line);
        return 1;
      }
      return 0;
  }
}
