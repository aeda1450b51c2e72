// ICMP messages for the host watches of the system devices.
#pragma once
#include <netinet/in.h>

#include <cstdint>

// One ICMP message read from the raw socket: the address it concerns (network
// order), identifier and sequence number (host order), ICMP type and code.
void receive_icmp_packet(const in_addr* address, uint16_t identifier, uint16_t sequence, uint8_t type,
                         uint8_t code);
