// Neutral body until the host watches land.
#include "logic/system_icmp.h"

void receive_icmp_packet(const in_addr*, uint16_t, uint16_t, uint8_t, uint8_t) {}
