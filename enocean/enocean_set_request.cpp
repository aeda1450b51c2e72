// VLD requests outside the parameter writes: the metering switch's status
// query for STATE (the body of slot 9), and a one-byte VLD telegram.
#include <cstring>

#include "core/log.h"
#include "core/serial_iface.h"
#include "enocean/enocean_family.h"
#include "enocean/enocean_set.h"
#include "enocean/esp_send.h"

int send_esp_parameter_request(serial_interface* iface, device* dev, int16_t channel, const char* name) {
  auto* d = eno_as<eno_vld_switch_device>(dev, ENO_37_0);
  if (!d || !iface || !name) return 0;
  ddprintf("QOV%02d%05d:%d send_esp_parameter_request(%s) in %u,%u\n", d->type, d->serial, channel, name, iface->rx_rd,
           iface->rx_wr);
  int r = 0;
  if (std::strcmp(name, "STATE") == 0 && d->code) {
    d->reqts = d->status_ts = eno_now();
    r = send_esp3_vld_status_query(iface, d->code, d->id);
  }
  ddprintf("QOV%02d%05d:%d send_esp_parameter_request(%s) out %u,%u\n", d->type, d->serial, channel, name,
           iface->rx_rd, iface->rx_wr);
  return r;
}

int send_D20611_set(serial_interface* iface, uint32_t destination, uint8_t value) {
  const uint8_t t[] = {0xD2, value};
  return eno_send_vld(iface, destination, t, sizeof t);
}
