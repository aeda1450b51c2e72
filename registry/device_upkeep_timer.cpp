// check_device_timer: the once-a-second pass over all devices.
#include <ctime>

#include "core/config.h"
#include "core/log.h"
#include "registry/address_list.h"
#include "registry/ccu_calls.h"
#include "registry/device.h"
#include "registry/device_upkeep.h"
#include "registry/script_queries.h"

time_t address_counter_mark = 0;
time_t rgbw_fetch_mark = 0;

namespace {

// Seconds between the minute marks of the address list, and from an RGBW
// description fetch to the metadata script.
constexpr time_t COUNTER_MARK_SECONDS = 60;
constexpr time_t RGBW_SCRIPT_DELAY = 5;

// Each device's timer; devices that share one timer function and follow each
// other get run indexes 1, 2, ... and the last of the run 0.
void run_device_timers(long loglevel) {
  uint32_t run = 0;
  for (device* dev = device_list; dev;) {
    device* next = dev->next;  // a timer may delete its own device
    if (const check_timer_fn timer = dev->_check_timer) {
      if (loglevel >= 4) ddprintf("check_device_timer(QOV%02d%05d)\n", dev->type, dev->serial);
      const bool run_goes_on = next && next->_check_timer == timer;
      run = run_goes_on ? run + 1 : 0;
      timer(dev, run);
    }
    dev = next;
  }
}

// Collects the RGBW fetch state of all devices; true when a description was
// just fetched and no device still waits for its fetch.
bool rgbw_fetch_completed() {
  uint8_t collected = 0;
  for (device* dev = device_list; dev; dev = dev->next) {
    collected |= dev->meta_flags & (DEV_RGBW_UNFETCHED | DEV_RGBW_FETCHED);
    dev->meta_flags &= static_cast<uint8_t>(~DEV_RGBW_FETCHED);
  }
  return collected == DEV_RGBW_FETCHED;
}

void run_rgbw_script() {
  query_HM_script_then(par(P_HM_HOST), hm_scriptport, TB_CCU_RGBW_METADATA, [](std::optional<std::string> done) {
    if (done)
      ddprintf("update RGBW DEFAULT metadata\n");
    else
      write_syslog(3, "update RGBW DEFAULT metadata");
  });
}

}  // namespace

void check_device_timer() {
  const long loglevel = par_num(P_LOGLEVEL);
  time_t now = time(nullptr);
  if (now - address_counter_mark > COUNTER_MARK_SECONDS) {
    shift_address_counters();
    address_counter_mark = now;
  }

  run_device_timers(loglevel);

  if (canconnecthm && rgbw_fetch_completed()) {
    rgbw_fetch_mark = time(nullptr);
  } else if (rgbw_fetch_mark && time(nullptr) - rgbw_fetch_mark > RGBW_SCRIPT_DELAY) {
    run_rgbw_script();
    rgbw_fetch_mark = 0;
  }
  if (loglevel >= 3) ddprintf("check_device_timer DONE\n");
}
