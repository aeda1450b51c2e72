// The per-second work of the main loop, in its fixed order.
#include <malloc.h>
#include <sys/wait.h>
#include <syslog.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/children.h"
#include "core/config.h"
#include "daemon/daemon.h"
#include "core/log.h"
#include "daemon/families.h"
#include "daemon/main_loop.h"
#include "core/tcp_handlers.h"
#include "core/serial_iface.h"
#include "registry/ccu_calls.h"
#include "registry/device_upkeep.h"
#include "registry/events.h"

void per_second_work(loop_state& st, time_t now) {
  if (trace_level() > 4) ddprintf("oldtick(%ld,%ld)\n", static_cast<long>(st.last_second), static_cast<long>(now));
  st.last_second = now;
  if (foreground) std::fflush(stdout);
  if (now - usbcheck > 14) checkusb();
  now = time(nullptr);

  automount_retry_step();
  watch_rotated_logs();
  th_files_step();
  hour_work(st, now);
  pending_followup_step();
  if (trace_level() > 2)
    ddprintf("rpc-server: canconnecthm:%ld, firmwarecur:%d, listdevact:%d deviceupdate:%d\n",
             static_cast<long>(canconnecthm), firmwareversioncurrent, listdeviceactive, deviceupdate);
  retry_rpc_listen_socket(now);
  controller_connection_step(now);
  // Outgoing calls whose answer never came give their slot back.
  expire_ccu_calls(now);
  // Multicalls that could not be written get their next turn.
  continue_event_deliveries();
  // A message repeated since its first writing gets its count written.
  flush_repeated_log();
  check_child_processes();
  check_device_timer();
  check_interface_timer();
  dutycycle_step(st);
  publish_system_values();
  run_family_work(FAMILY_WORK_EACH_SECOND);
  ticker_work(st, time(nullptr));
}

void automount_retry_step() {
  if (automount <= 1) return;
  uint8_t was = automount--;
  if (was != 2) return;
  const char* cmd = par(P_MOUNTCMD);
  int rc = std::system(cmd);
  int code = WIFEXITED(rc) ? WEXITSTATUS(rc) : rc;
  if (rc == 0) {
    write_syslog(LOG_INFO, "AUTOMOUNT system(%s)", cmd);
  } else if (automount_count > 0) {
    ddprintf("error system(%s) exit(%d)\n", cmd, code);
    automount_count--;
    automount = 21;
  } else {
    write_syslog(LOG_ERR, "AUTOMOUNT system(%s) exit(%d)", cmd, code);
  }
}
