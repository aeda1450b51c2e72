// Searching the receive ring of a RAW port.
#pragma once
#include <cstdint>

#include "core/serial_iface.h"

// The offset from the read index of the first byte of that value at or
// after offset `from` of the bytes in the receive ring; ring_used() when
// there is none.
uint32_t ring_find(const serial_interface* iface, uint32_t from, uint8_t value);
