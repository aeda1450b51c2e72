// The raw ICMP socket of the host watches and the hardware address of eth0.
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/daemon.h"
#include "core/log.h"

// Opens the raw ICMP socket, publishes it in pingfd once watch_fd has accepted it, and uses it to
// query eth0's hardware address. If the query fails, my_mac stays unchanged and the socket remains
// in use.
void startping() {
  int fd = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
  if (fd < 0) {
    write_syslog(LOG_ERR, "pingsocket: %s", std::strerror(errno));
    return;
  }
  if (!watch_fd(fd)) {
    close(fd);
    return;
  }
  pingfd = fd;
  ifreq ifr{};
  std::strncpy(ifr.ifr_name, "eth0", IFNAMSIZ - 1);
  if (ioctl(fd, SIOCGIFHWADDR, &ifr) < 0) {
    write_syslog(LOG_ERR, "socket: %s", std::strerror(errno));
    return;
  }
  std::memcpy(my_mac, ifr.ifr_hwaddr.sa_data, sizeof my_mac);
}
