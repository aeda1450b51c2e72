// The port hook tables, empty until the daemon fills them.
#include "core/port_hooks.h"

port_protocol port_protocols[PORT_TYPE_COUNT];
port_hook_table port_hooks;

const port_protocol* protocol_of(uint8_t type) {
  return type < PORT_TYPE_COUNT ? &port_protocols[type] : nullptr;
}
