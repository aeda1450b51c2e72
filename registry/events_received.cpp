// Received events: from the controller's interfaces, from the replay of the
// daemon's own events and from the daemon's own system values. Each is
// offered to the device-value log and to every device that watches others.
#include <sys/wait.h>
#include <syslog.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/config.h"
#include "core/daemon.h"
#include "core/log.h"
#include "core/logmove.h"
#include "core/strutil.h"
#include "registry/ccu_calls.h"
#include "registry/device.h"
#include "registry/events.h"

namespace {

const char* text_or_empty(const char* text) { return text ? text : ""; }

// The event's value as text; none for a type without a text form.
std::optional<std::string> value_text(const rpc_value& v) {
  char text[64];
  switch (v.tag) {
    case RPC_INTEGER: std::snprintf(text, sizeof text, "%d", v.vl); return std::string(text);
    case RPC_BOOL: std::snprintf(text, sizeof text, "%d", v.vb); return std::string(text);
    case RPC_STRING: return v.vs ? *v.vs : std::string();
    case RPC_DOUBLE: {
      std::string d(350, '\0');  // "%.6f" of the largest double fits
      std::snprintf(d.data(), d.size(), "%.6f", v.vd);
      trim_float(d.data(), 1);
      d.resize(std::strlen(d.c_str()));
      return d;
    }
    default: return std::nullopt;
  }
}

// The controller's power-supply failure flag: the storage stick is unmounted
// while the supply has failed and mounted again when it is back.
void power_supply_event(const char* value) {
  if (std::strtol(value, nullptr, 10) != 0) {
    if (par_len(P_UMOUNTCMD) > 5) {
      const char* command = par(P_UMOUNTCMD);
      const int status = std::system(command);
      if (status == 0) {
        write_syslog(LOG_INFO, "system(%s)", command);
      } else {
        const int code = (status != -1 && WIFEXITED(status)) ? WEXITSTATUS(status) : status;
        write_syslog(LOG_ERR, "system(%s) exit(%d)", command, code);
      }
    }
    if (automount) automount = 1;
  } else if (automount && par_len(P_MOUNTCMD) > 5) {
    automount = 30;
  }
}

// Whether a LOGIT device pattern matches the address: a prefix, ":" for any
// address, or ":" and a channel for that channel of any device.
bool device_pattern_matches(const std::string& pattern, const char* address) {
  if (pattern.empty()) return false;
  if (pattern[0] == ':') {
    if (pattern.size() == 1) return true;
    const char* colon = std::strchr(address, ':');
    return colon && pattern.compare(1, std::string::npos, colon + 1) == 0;
  }
  return std::strncmp(address, pattern.c_str(), pattern.size()) == 0;
}

// The interface of the event being offered ("" for the daemon's own).
const char* event_interface = "";

}  // namespace

const char* subscribed_event_interface() { return event_interface; }

void process_subscribed_events(const rpc_request& call) {
  const long loglevel = par_num(P_LOGLEVEL);
  const rpc_value& address = call.param(1);
  const rpc_value& dp = call.param(2);
  const char* datapoint = dp.tag == RPC_STRING && dp.vs ? dp.vs->c_str() : "";
  if (loglevel >= 2)
    ddprintf("process_subscribed_events(%d) type:%d '%s'\n", call.count, static_cast<int>(address.tag), datapoint);
  if (call.count == 4 && address.tag == RPC_STRING && address.vs) {
    const char* addr = address.vs->c_str();
    std::optional<std::string> text;
    try {
      text = value_text(call.param(3));
    } catch (const std::bad_alloc&) {
      const rpc_value& v = call.param(3);
      write_syslog(LOG_ERR, "process_subscribed_events:'%s.%s' = '%s' - malloc(%d) failed!", addr, datapoint,
                   trace_value(datapoint, v.vs ? v.vs->c_str() : ""), static_cast<int>(v.vs ? v.vs->size() + 1 : 0));
    }
    const char* value = text ? text->c_str() : "";
    const rpc_value& id = call.param(0);
    const char* source = id.tag == RPC_STRING && id.vs ? subscription_interface(id.vs->c_str()) : nullptr;
    event_interface = source ? source : "?";
    check_subscribed_device(addr, datapoint, value);
    event_interface = "";
    if (!std::strcmp(addr, "System:1") && !std::strcmp(datapoint, "U_SOURCE_FAIL")) power_supply_event(value);
  }
  if (loglevel >= 2) ddprintf("process_subscribed_events() done\n");
}

void check_subscribed_device(const char* address, const char* datapoint, const char* value) {
  address = text_or_empty(address);
  datapoint = text_or_empty(datapoint);
  value = text_or_empty(value);
  const long loglevel = par_num(P_LOGLEVEL);
  if (loglevel >= 2)
    ddprintf("check_subscribed_device('%s.%s','%s')\n", address, datapoint, trace_value(datapoint, value));
  if (par_len(P_DEVLOGFILE)) log_ccu_event(address, datapoint, value);
  device* next = nullptr;
  for (device* d = device_list; d; d = next) {
    next = d->next;
    if (!d->_check_device) continue;
    if (loglevel >= 4) ddprintf("check_subscribed(QOV%02d%05d)\n", d->type, static_cast<int>(d->serial));
    d->_check_device(d, address, datapoint, value);
  }
  if (loglevel >= 2) ddprintf("check_subscribed_device() done\n");
}

void trigger_device_log(const char* address, const char* datapoint, const char* value) {
  if (par_len(P_DEVLOGFILE)) log_ccu_event(address, datapoint, value);
}

void log_ccu_event(const char* address, const char* datapoint, const char* value) {
  address = text_or_empty(address);
  datapoint = text_or_empty(datapoint);
  value = text_or_empty(value);
  const long loglevel = par_num(P_LOGLEVEL);
  const char* shown = trace_value(datapoint, value);
  if (loglevel >= 2) ddprintf("trigger_device_log: %s.%s=%s\n", address, datapoint, shown);

  const logit_entry* selected = nullptr;
  for (const logit_entry& row : le_root) {
    if (!device_pattern_matches(row.device, address)) continue;
    if (loglevel >= 3)
      ddprintf("trigger_device_log: found_device(%s) check_dp('%s','%s') alias(%s)\n", address, row.datapoint.c_str(),
               datapoint, row.alias.c_str());
    if (row.datapoint.empty() || row.datapoint == "*" || row.datapoint == datapoint) {
      selected = &row;
      break;
    }
    if (row.datapoint[0] == '!') return;  // an exclusion for this device
  }
  if (!selected || (!selected->alias.empty() && selected->alias[0] == '!')) return;

  const bool old_alias = par_num(P_DEVLOGOLDALIAS) != 0;
  std::string name;
  try {
    name = old_alias && !selected->alias.empty() ? selected->alias : std::string(address) + "." + datapoint;
  } catch (const std::bad_alloc&) {
    write_syslog(LOG_ERR, "logit malloc(%s.%s) %s", address, datapoint, std::strerror(ENOMEM));
    return;
  }
  if (loglevel >= 2) ddprintf("trigger_device_log: logit(%s) value(%s)\n", name.c_str(), shown);
  // A password or key does not go into the log in the clear either.
  logit(name.c_str(), shown, old_alias ? "" : selected->alias.c_str());
}

void process_ping(const char* caller_id) {
  add_rpc_event("CENTRAL", "PONG", caller_id, EV_STRING);
  send_rpc_events(0);
}
