// The choice of a module port: by name, or the best connected one.
#include "gateways/wmod_link.h"

serial_interface* get_wmod_interface(const char* name, uint16_t choose) {
  if (!choose || (name && *name)) return get_interface(IFACE_WMOD, name);
  serial_interface* chosen = nullptr;
  int rank = 0;
  for (serial_interface* p = usbroot; p; p = p->next) {
    if (p->type != IFACE_WMOD || p->fd < 0) continue;
    const bool polling = wmod_modes(p) == WMOD_POLL_MODES;
    const bool preferred = p->flags & IFACE_DEFAULT;
    if (polling && preferred) return p;
    const int r = polling ? 3 : preferred ? 2 : 1;
    if (r > rank) {
      chosen = p;
      rank = r;
    }
  }
  return chosen;
}
