// Steps of the once-a-second work that belong to the controller connection:
// the delayed follow-up of devices created or deleted from the web pages and
// the bring-up of the link to the controller after its init.
#include <syslog.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "core/config.h"
#include "core/daemon.h"
#include "core/log.h"
#include "core/sun.h"
#include "registry/ccu_calls.h"
#include "registry/device.h"
#include "registry/device_upkeep.h"
#include "registry/rpc_methods.h"
#include "registry/script_queries.h"

void (*location_known_hook)() = nullptr;

void pending_followup_step() {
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

namespace {

// A registration or a location query is out; the step waits for its end.
bool registration_out = false;
bool location_query_out = false;

void take_location(const std::optional<std::string>& answer) {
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
  if (!location_known()) {
    write_syslog(LOG_ERR, "location lat(%f) long(%f) out of range", latitude, longitude);
    latitude = 0;
  }
  if (location_known_hook) location_known_hook();
}

}  // namespace

void forget_connection_steps() {
  registration_out = false;
  location_query_out = false;
}

void controller_connection_step(time_t now) {
  if (!rpc_ccuinit_identifier) return;
  // The script engine's answers come in the loop's later turns; until then
  // the step goes no further.
  if (registration_out || location_query_out) return;
  if (canconnecthm == 0) {
    registration_out = true;
    init_own_devices_then([](time_t result) {
      registration_out = false;
      canconnecthm = result;
    });
  } else if (!location_known()) {
    location_query_out = true;
    query_CCU_latlong_then(par(P_HM_HOST), hm_scriptport, [](std::optional<std::string> answer) {
      location_query_out = false;
      take_location(answer);
    });
  } else if (firmwareversioncurrent == 0) {
    if (listdeviceactive == 0) {
      get_firmware_version();
      query_firmwareversion = 1;
    }
  } else if (deviceupdate == 0 && now - last_update_request > 1) {
    deviceupdate = check_outdated_devices(device_list);
    last_update_request = now;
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
