// process_serial_change: a port's up or down state told to the devices.
#include "core/daemon.h"
#include "core/log.h"
#include "core/serial_iface.h"
#include "registry/device.h"
#include "registry/device_upkeep.h"

void process_serial_change(serial_interface* iface, int16_t state) {
  if (!iface) return;
  // Restart or stop requests made while the devices are told are dropped;
  // one made before stands.
  const uint8_t restart = sw_restart;
  sw_restart = 0;
  ddprintf("serial_change(%s,%hd)\n", iface->tty, state);
  if (state)
    iface->alive_flags |= ALIVE_LINK_UP;
  else
    iface->alive_flags &= static_cast<uint8_t>(~ALIVE_LINK_UP);
  for (device* dev = device_list; dev; dev = dev->next)
    if (dev->_serial_change) dev->_serial_change(dev, iface, state);
  sw_restart = restart;
  ddprintf("serial_change(%s,%hd) done\n", iface->tty, state);
}
