// The ESP modules for a status listing: version text and base ID per port.
#include "core/serial_iface.h"
#include "core/strutil.h"
#include "enocean/esp_link.h"
#include "enocean/esp_receive.h"

void list_esp_gateways(int is_socket, int fd) {
  for (serial_interface* p = usbroot; p; p = p->next) {
    if (p->type != IFACE_ESP2 && p->type != IFACE_ESP3) continue;
    write_st(is_socket, fd, "  %s %s: %s, BaseID %08X", p->type == IFACE_ESP2 ? "ESP2" : "ESP3", p->tty,
             p->version ? encode_xml(p->version->c_str()) : "-", esp_id_number(esp_base_id(p)));
    if (p->type == IFACE_ESP3) write_st(is_socket, fd, ", ChipID %08X", esp_id_number(esp_chip_id(p)));
    write_st(is_socket, fd, "%s\n", p->fd >= 0 ? "" : " (not connected)");
  }
}
