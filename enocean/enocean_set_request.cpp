// VLD requests outside the parameter writes: the status query that a
// getValue of STATE sends to the metering switch (slot 9), and a one-byte
// VLD telegram.
#include <cstring>

#include "core/config.h"
#include "core/log.h"
#include "core/serial_iface.h"
#include "enocean/enocean_family.h"
#include "enocean/enocean_set.h"
#include "enocean/esp_send.h"

int send_esp_parameter_request(serial_interface* iface, device* dev, int16_t channel, const char* name) {
  auto* d = eno_as<eno_vld_switch_device>(dev, ENO_37_0);
  if (!d || !iface || !name || std::strcmp(name, "STATE") != 0 || !d->code) return 0;
  const bool trace = par_num(P_LOGLEVEL) > 0;
  if (trace)
    ddprintf("QOV%02d%05d:%d send_esp_parameter_request(%s) in %d,%d\n", d->type, d->serial, channel, name,
             static_cast<int>(iface->rx_rd), static_cast<int>(iface->rx_wr));
  d->reqts = d->status_ts = eno_now();
  const int r = send_esp3_vld_status_query(iface, d->code, d->id);
  if (trace)
    ddprintf("QOV%02d%05d:%d send_esp_parameter_request(%s) out %d,%d\n", d->type, d->serial, channel, name,
             static_cast<int>(iface->rx_rd), static_cast<int>(iface->rx_wr));
  return r;
}

void _enocean_parameter_request(device* dev, int16_t channel, const char* name) {
  if (!eno_as<eno_vld_switch_device>(dev, ENO_37_0)) return;
  send_esp_parameter_request(eno_esp3_gateway(dev), dev, channel, name);
}

int send_D20611_set(serial_interface* iface, uint32_t destination, uint8_t value) {
  const uint8_t t[] = {0xD2, value};
  return eno_send_vld(iface, destination, t, sizeof t);
}
