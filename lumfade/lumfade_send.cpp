// Sending the universe's packet to the node.
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "lumfade/lumfade.h"

// Sends the packet straight from the shared segment, so levels other runs have written there go
// out too. A failed or short send is logged and returns 1.
int send_universe() {
  ssize_t n = sendto(lum.sock, lum.segment, lum_packet_size, 0,
                     reinterpret_cast<const sockaddr*>(&lum.s_addr), sizeof lum.s_addr);
  if (n != lum_packet_size) {
    log_error("error sendto(%s) [%d != %d] %s", lum.ip.c_str(), lum_packet_size,
              static_cast<int>(n), strerror(errno));
    return 1;
  }
  return 0;
}
