// Before getValue reads STATE of the metering switch (37.0), the device is
// asked for its real state; the answer comes later as a telegram.
#include <cstring>
#include <ctime>

#include "core/config.h"
#include "core/log.h"
#include "core/serial_iface.h"
#include "enocean/enocean_device.h"
#include "enocean/enocean_family.h"
#include "enocean/esp_send.h"

void _enocean_parameter_request(device* dev, int16_t channel, const char* name) {
  enocean_device* d = enocean_of(dev);
  if (!d || d->type != 37 || !name) return;
  if (par_num(P_LOGLEVEL) >= 1)
    ddprintf("send_parameter_request(QOV%02d%05d:%d.%s)\n", d->type, d->serial, channel, name);
  serial_interface* p = get_interface(IFACE_ESP3, d->iface_name);
  auto* s = eno_as<eno_vld_switch_device>(d, ENO_37_0);
  if (!p || !s) return;
  ddprintf("QOV%02d%05d:%d send_esp_parameter_request(%s) in %u,%u\n", s->type, s->serial, channel, name, p->rx_rd,
           p->rx_wr);
  if (std::strcmp(name, "STATE") == 0 && s->code) {
    s->reqts = s->status_ts = static_cast<int32_t>(time(nullptr));
    send_esp3_vld_status_query(p, s->code, s->id);
  }
  ddprintf("QOV%02d%05d:%d send_esp_parameter_request(%s) out %u,%u\n", s->type, s->serial, channel, name, p->rx_rd,
           p->rx_wr);
}
