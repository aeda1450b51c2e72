// The per-second work of the main loop, in its fixed order.
#include <malloc.h>
#include <sys/wait.h>
#include <syslog.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/children.h"
#include "core/config.h"
#include "core/daemon.h"
#include "core/log.h"
#include "core/main_loop.h"
#include "core/tcp_handlers.h"
#include "core/serial_iface.h"
#include "gateways/gateways.h"
#include "registry/ccu_calls.h"
#include "registry/device_upkeep.h"
#include "registry/rpc_methods.h"
#include "registry/script_queries.h"
#include "stick/stick.h"

// Runs one second of main-loop housekeeping as a fixed sequence of calls, then defines three of
// the steps: the mount retry, the follow-up to a pending create or delete, and the staged start of
// the controller connection. These three keep their progress in globals, so a call counts down or
// moves one stage and returns. The first two therefore measure time in calls.
void per_second_work(loop_state& st, time_t now) {
  if (trace_level() > 4) ddprintf("oldtick(%ld,%ld)\n", static_cast<long>(st.last_second), static_cast<long>(now));
  st.last_second = now;
  if (foreground) std::fflush(stdout);
  if (now - usbcheck > 14) checkusb();
  // Read again because the steps above may have taken time; st.last_second keeps the value passed
  // in.
  now = time(nullptr);

  automount_retry_step();
  watch_rotated_logs();
  th_files_step();
  hour_work(st, now);
  pending_followup_step();
  if (trace_level() > 2)
    ddprintf("rpc-server: canconnecthm:%ld, firmwarecur:%d, listdevact:%d deviceupdate:%d\n",
             static_cast<long>(canconnecthm), firmwareversioncurrent, listdeviceactive, deviceupdate);
  controller_connection_step(now);
  // Outgoing calls whose answer never came give their slot back.
  expire_ccu_calls(now);
  check_child_processes();
  check_device_timer();
  for (serial_interface* p = usbroot; p; p = p->next)
    if (p->type == IFACE_KLF200 && p->fd >= 0) klf200_interface_timer(p);
  dutycycle_step(st);
  publish_system_values();
  if (qovinitialized) check_fhtb_devices(nullptr, nullptr);
  process_alpha2_cmd_values();
  ticker_work(st, time(nullptr));
}

void automount_retry_step() {
  if (automount <= 1) return;
  // 0 and 1 mean idle, and the command runs on the call that finds 2. Once a failure sets 21, that
  // is the 20th call after it.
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

void pending_followup_step() {
  // From 3, the first call only counts down; the second goes from 2 to 1 and runs the create.
  // Starting from 1, the counter reaches 0 and both flags are dropped without a create.
  int before = pending_counter;
  if (pending_counter > 0) pending_counter--;
  if (pending_counter == 0) {
    post_create_pending = 0;
    post_delete_pending = 0;
    return;
  }
  if (post_create_pending == 1 && before == 2 && pending_counter == 1) {
    execute_post_create_device(post_create_type, post_create_serial,
                               post_create_name ? post_create_name->c_str() : nullptr);
    post_create_pending = 0;
    pending_counter = 0;
  }
  if (post_delete_pending == 1) post_delete_pending = 0;
}

void controller_connection_step(time_t now) {
  if (!rpc_ccuinit_identifier) return;
  if (canconnecthm == 0) {
    canconnecthm = init_own_devices();
  } else if (latitude > 100.0) {
    // A latitude above 100 marks the query as still to do. An answer "52.5:13.4" gives 52.5, where
    // strtod stops at the colon, and 13.4. No answer sets 0, which ends this stage too.
    std::optional<std::string> answer = query_CCU_latlong(par(P_HM_HOST), hm_scriptport);
    if (!answer || answer->empty()) {
      latitude = 0;
    } else {
      const char* text = answer->c_str();
      latitude = std::strtod(text, nullptr);
      if (const char* colon = std::strchr(text, ':')) longitude = std::strtod(colon + 1, nullptr);
    }
    if (latitude == 0 && longitude == 0)
      write_syslog(LOG_ERR, "query system.Latitude(),system.Longitude() failed!");
    else
      ddprintf("lat(%f) long(%f)\n", latitude, longitude);
  } else if (firmwareversioncurrent == 0) {
    if (listdeviceactive == 0) {
      get_firmware_version();
      query_firmwareversion = 1;
    }
  } else if (deviceupdate == 0 && now - last_update_request > 1) {
    deviceupdate = check_outdated_devices(device_list);
    last_update_request = now;
    // The version request sets this to 1, and a check returning 0 raises it. A nonzero result at 1
    // ends the counting; at 2 or more it clears firmwareversioncurrent, so the version is
    // requested again.
    if (query_firmwareversion != 0) {
      if (deviceupdate == 0)
        query_firmwareversion++;
      else if (query_firmwareversion == 1)
        query_firmwareversion = 0;
      else
        firmwareversioncurrent = 0;
    }
  }
}
