// Before getValue reads STATE of the metering switch (37.0), the device is
// asked for its real state; the answer comes later as a telegram.
#include "core/config.h"
#include "core/log.h"
#include "core/serial_iface.h"
#include "enocean/enocean_device.h"
#include "enocean/enocean_family.h"

void _enocean_parameter_request(device* dev, int16_t channel, const char* name) {
  enocean_device* d = enocean_of(dev);
  if (!d || d->type != 37 || !name) return;
  if (par_num(P_LOGLEVEL) >= 1)
    ddprintf("send_parameter_request(QOV%02d%05d:%d.%s)\n", d->type, d->serial, channel, name);
  send_esp_parameter_request(get_interface(IFACE_ESP3, d->iface_name), d, channel, name);
}
