// Helpers of the wM-Bus family: the clock, traces, events and unit texts.
#include <cstdarg>
#include <ctime>

#include "core/config.h"
#include "core/log.h"
#include "gateways/wmbus_rx.h"
#include "registry/events.h"

namespace {
// Supplies the family's clock, trace output, event queueing and unit texts. Time is read through a
// replaceable function pointer that starts out as the system clock. Queueing is separate from
// sending, so a caller can collect events for several channels and send them together.
uint32_t system_clock() { return static_cast<uint32_t>(time(nullptr)); }
}  // namespace

uint32_t (*wmbus_clock)() = system_clock;

void wmbus_trace(int level, const char* fmt, ...) {
  if (par_num(P_LOGLEVEL) < level) return;
  va_list ap;
  va_start(ap, fmt);
  vddprintf(fmt, ap);
  va_end(ap);
}

void wmbus_queue(device* dev, uint16_t channel, std::initializer_list<const char*> names) {
  make_wd(dev, channel);
  for (const char* name : names) execute_event_put(name);
}

void wmbus_report(device* dev, uint16_t channel, std::initializer_list<const char*> names) {
  wmbus_queue(dev, channel, names);
  send_rpc_events(0);
}

const char* wmbus_unit_text(uint8_t unit) {
  switch (unit) {
    case UNIT_KWH: return "kWh";
    case UNIT_KJ: return "kJ";
    case UNIT_M3: return "m&#179;";
    case UNIT_KG: return "kg";
    default: return "";
  }
}

// Clears the caller's flags through the reference, so UNREACH is queued on the first telegram or
// on a return, not each time. An unknown RSSI (0) leaves the stored level alone.
void report_taken(device* dev, uint32_t& flags, bool first, const wmbus_telegram& t) {
  if ((flags & WM_UNREACH) || first) {
    flags &= ~WM_UNREACH;
    wmbus_queue(dev, 0, {"UNREACH"});
  }
  if (t.rssi) {
    dev->rssi = t.rssi;
    wmbus_queue(dev, 0, {"RSSI_PEER"});
  }
  send_rpc_events(0);
}
