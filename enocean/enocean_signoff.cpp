// A deleted Smart-Ack client (37.7) is signed off at its post master, which
// then drops the client's mailbox.
#include <cstring>

#include "core/serial_iface.h"
#include "enocean/enocean_device.h"
#include "enocean/enocean_family.h"
#include "enocean/esp_send.h"

void eno_sign_off_client(eno_smartack_device* d) {
  if (!d || !d->code || !d->postmaster) return;
  serial_interface* p = get_interface(IFACE_ESP3, d->iface_name);
  if (!p) return;
  // A learn request with learn byte 0: discard; post master and client in
  // their wire order.
  uint8_t request[17] = {};
  std::memcpy(request + 8, &d->postmaster, 4);
  std::memcpy(request + 12, &d->code, 4);
  send_sa_learnconfirm(p, request);
}
