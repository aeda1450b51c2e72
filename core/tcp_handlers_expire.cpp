// Parked outgoing calls that never get an answer give their slot back.
#include <syslog.h>
#include <unistd.h>

#include "core/daemon.h"
#include "core/log.h"
#include "core/tcp_handlers.h"

// Closes outgoing calls in tcphd that are open, unowned and have waited longer than
// TCPHANDLER_TIMEOUT. A slot whose parked time is still 0 is only stamped on this pass, so its
// wait is counted from here.
void expire_tcp_handlers(time_t now) {
  for (int i = 0; i <= max_handle_index && i < static_cast<int>(tcphd.size()); i++) {
    tcp_handler& slot = tcphd[static_cast<size_t>(i)];
    if (slot.fd < 0 || slot.owned) continue;
    if (slot.parked == 0) slot.parked = now;
    const long waited = static_cast<long>(now - slot.parked);
    if (waited <= TCPHANDLER_TIMEOUT) continue;
    write_syslog(LOG_WARNING, "tcphandler fd(%d) '%s' no answer in %lds, closed", slot.fd,
                 slot.data ? slot.data->c_str() : "", waited);
    // Unwatching comes before close, because the system may give the same number to the next
    // descriptor opened.
    unwatch_fd(slot.fd);
    close(slot.fd);
    slot.fd = -1;
    slot.data.reset();
    slot.parked = 0;
  }
}
