// The devices and the port that the KLF 200 fuzz targets share: one of each
// kind on small node numbers (so that frames hit them), a remote with busy
// scene sessions, and a KLF200 port whose writes go nowhere.
#pragma once
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include "core/config.h"
#include "core/serial_iface.h"
#include "gateways/klf200_device.h"
#include "gateways/klf200_link.h"
#include "registry/device.h"

namespace klffuzz {

inline time_t now = 1717243200;

inline serial_interface& port() {
  static serial_interface* p = [] {
    char root[] = "/dev/shm/qovd_klf_fuzz_XXXXXX";
    if (!mkdtemp(root)) abort();
    setenv("QOVD_SYSROOT", root, 1);
    mkdir((std::string(root) + "/var").c_str(), 0700);
    mkdir((std::string(root) + "/var/cache").c_str(), 0700);
    init_params_with_defaults();
    klf200_clock = [] { return now; };
    auto* s = new serial_interface();
    std::snprintf(s->tty, sizeof s->tty, "ttyKLF");
    s->type = IFACE_KLF200;
    s->flags = IFACE_RAW;
    s->state = PORT_READY;
    s->rx_buf = std::make_unique<uint8_t[]>(SERIAL_RING_SIZE);
    s->next = usbroot;
    usbroot = s;
    for (int32_t serial : {1, 1001, 1002, 2001, 3001, 4001, 5001}) {
      device* d = internal_add_device(19, serial, nullptr, 0, nullptr, nullptr);
      if (!d) abort();
      d->_sync_paramsets(d, 99, 0);
      klf200_device* k = as_klf200(d);
      if (klf200_is_node(k)) k->node_id = static_cast<uint8_t>(serial % 4);
    }
    return s;
  }();
  return *p;
}

// A fresh start of every input: the port open on /dev/null and logged in,
// the devices' sessions on small numbers.
inline serial_interface& ready_port() {
  serial_interface& p = port();
  if (p.fd < 0) p.fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (!p.tx_buf) p.tx_buf = std::make_unique<uint8_t[]>(SERIAL_RING_SIZE);
  p.link_flags |= 1;
  now += 7;
  for (device* d = device_list; d; d = d->next)
    if (klf200_device* k = as_klf200(d))
      for (int s = 0; s < 16; s++) k->session[s] = static_cast<uint16_t>(s % 3 ? s : 0);
  return p;
}

}  // namespace klffuzz
