// Neutral bodies until the RPC server lands.
#include "registry/rpc_server.h"

int currentfd = -1;

int process_rpc_request(int, const sockaddr_in&) { return -1; }
void process_bin_request(uint8_t, const unsigned char*, uint32_t, const char*, int) {}
