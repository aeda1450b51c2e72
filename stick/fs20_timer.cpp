// FS20 devices: the once-a-second work of each kind.
#include "stick/fs20_records.h"

void _check_qov_fs20_timer(device* dev, uint32_t) {
  if (qov_fs20_switch* s = as_fs20_switch(dev)) fs20_switch_timer(s);
  else if (qov_fs20_dimmer* d = as_fs20_dimmer(dev)) fs20_dimmer_timer(d);
  else if (qov_fs20_sender* s = as_fs20_sender(dev)) fs20_sender_timer(s);
  else if (qov_fs20_relay* r = as_fs20_relay(dev)) fs20_relay_timer(r);
}
