// The start-up of a module port, run once after every connect: the default
// configuration (unless TTYINIT replaces it), the TTYINIT commands, then the
// module's own configuration and device information, from which the port's
// version text is built. Only a complete start-up announces the port as up.
// The requests are steps of the loop: each answer is taken by the receive
// step when it comes, and the port's tick gives it up after its time.
#include <syslog.h>

#include <cstdio>
#include <map>
#include <string>

#include "core/log.h"
#include "gateways/gateways.h"
#include "gateways/wmbus_family.h"
#include "gateways/wmod_link.h"
#include "registry/device_upkeep.h"

namespace {

const char* const device_modes[] = {"Other", "Meter"};
const char* const link_modes[] = {":S1", ":S1-m", ":S2", ":T1", ":T2", ":R2", ":C1-A", ":C1-B", ":C2-A", ":C2-B"};

// Reads the configuration fields of a GET_CONFIG answer into cfg0 and cfg1
// and the module text; stops where the payload ends.
std::string read_config(serial_interface* port, const uint8_t* pl, size_t n) {
  port->link_state = 0;
  port->link_flags = 0;
  wmod_cfg_time(port) = 0;
  std::string text;
  size_t i = 0;
  auto take = [&](uint8_t& v) {
    if (i >= n) return false;
    v = pl[i++];
    return true;
  };
  uint8_t flags = 0, v = 0;
  if (!take(flags)) return text;
  if ((flags & 0x01) && take(v)) {
    port->link_state = static_cast<int8_t>(v);
    if (v < 2) text += device_modes[v];
  }
  if ((flags & 0x02) && take(v)) {
    port->link_flags = v;
    if (v <= 9) text += link_modes[v];
  }
  static const size_t skipped[] = {0, 0, 1, 2, 4, 1, 1, 1};
  for (int bit = 2; bit < 8; bit++)
    if (flags & (1 << bit)) i += skipped[bit];
  if (!take(flags)) return text;
  for (int bit = 0; bit < 3; bit++)
    if (flags & (1 << bit)) i++;
  static const char* const options[] = {":APS", ":RSSI", ":ATS"};
  for (int k = 0; k < 3; k++)
    if ((flags & (0x08 << k)) && take(v) && v) text += options[k];
  return text;
}

void log_missing(const serial_interface* port, const char* what) {
  write_syslog(LOG_ERR, "USB(%s/%s) WMOD %s", port->usb_path, port->tty, what);
}

// The steps (the port's startup_step) and the time of each answer.
enum wmod_step : uint8_t { STEP_SET_CONFIG = 1, STEP_GET_CONFIG = 2, STEP_DEVICE_INFO = 3 };
constexpr int ANSWER_MS = WMOD_ANSWER_ATTEMPTS * static_cast<int>(WMOD_ANSWER_PAUSE_MS);

// The module text from the configuration, while the device information is awaited.
std::map<const serial_interface*, std::string> config_texts;

void ask(serial_interface* port, uint8_t request, uint8_t step) {
  send_wmod_devmgmt_request(port, request);
  if (port->fd >= 0) await_startup_step(*port, step, ANSWER_MS);
}

// After the default configuration: the TTYINIT commands, then the module's
// own configuration is asked.
void configured(serial_interface* port) {
  port->startup_step = 0;
  const std::string init = port->init_text.value_or("");
  if (!init.empty()) write_wmod_hex(port, init.c_str(), 1, 1);
  if (port->fd >= 0) ask(port, DEVMGMT_MSG_GET_CONFIG_REQ, STEP_GET_CONFIG);
}

// The start-up's end. The version text is set once the configuration was
// read; only a complete start-up announces the port.
void finish(serial_interface* port, bool up) {
  port->startup_step = 0;
  auto it = config_texts.find(port);
  if (it == config_texts.end()) {
    startup_without_version(*port, "WMOD DEVMGMT_MSG_GET_CONFIG_REQ");
    return;
  }
  const std::string text = std::move(it->second);
  config_texts.erase(it);
  port->version = text;
  startup_with_version(*port);
  wmbus_trace(1, "WMOD cfg0:%02X cfg1:%02X version=%s\n", wmod_cfg0(port), wmod_cfg1(port), text.c_str());
  if (up) process_serial_change(port, 1);
}

}  // namespace

void init_wmod(serial_interface* iface) {
  if (!iface) return;
  serial_interface* port = iface;
  port->startup_step = 0;
  config_texts.erase(port);
  const std::string init = port->init_text.value_or("");
  if (init.empty() || init[0] == '+') {
    if (send_wmod_packet(port, WMOD_DEVMGMT, DEVMGMT_MSG_SET_CONFIG_REQ, sizeof WMOD_DEFAULT_CONFIG,
                         WMOD_DEFAULT_CONFIG, 1, 1) &&
        port->fd >= 0) {
      await_startup_step(*port, STEP_SET_CONFIG, ANSWER_MS);
      return;
    }
  }
  configured(port);
}

bool wmod_startup_answer(serial_interface* port, const wmod_frame& f) {
  if (!port || !port->startup_step || f.size() < 4 || (f[1] & 0x0F) != WMOD_DEVMGMT) return false;
  switch (port->startup_step) {
    case STEP_SET_CONFIG:
      process_wmod_packet(port, f, 1);
      if (f[2] != DEVMGMT_MSG_SET_CONFIG_RSP) log_missing(port, "DEVMGMT_MSG_SET_CONFIG_RSP missing!");
      configured(port);
      return true;
    case STEP_GET_CONFIG:
      if (f[2] != DEVMGMT_MSG_GET_CONFIG_RSP) {
        log_missing(port, "DEVMGMT_MSG_GET_CONFIG_RSP missing!");
        finish(port, false);
        return true;
      }
      config_texts[port] = read_config(port, f.data() + 4, f[3]);
      ask(port, DEVMGMT_MSG_GET_DEVICEINFO_REQ, STEP_DEVICE_INFO);
      if (port->fd < 0) finish(port, false);
      return true;
    case STEP_DEVICE_INFO: {
      if (f[2] != DEVMGMT_MSG_GET_DEVICEINFO_RSP) {
        log_missing(port, "DEVMGMT_MSG_GET_DEVICEINFO_RSP missing!");
        finish(port, false);
        return true;
      }
      const uint8_t length = f[3];
      const uint8_t firmware = length > 2 ? f[6] : 0;
      const uint8_t hci = length > 3 ? f[7] : 0;
      char tail[40];
      std::snprintf(tail, sizeof tail, ", FW %d.%d, HCI %d", firmware >> 4, firmware & 15, hci);
      config_texts[port] += tail;
      finish(port, true);
      return true;
    }
    default: return false;
  }
}

void wmod_port_tick(serial_interface* port) {
  if (!port || !startup_step_late(*port, port_clock_ms())) return;
  switch (port->startup_step) {
    case STEP_SET_CONFIG: configured(port); break;  // no answer: nothing to report
    case STEP_GET_CONFIG:
      log_missing(port, "DEVMGMT_MSG_GET_CONFIG_REQ no response!");
      finish(port, false);
      break;
    case STEP_DEVICE_INFO:
      log_missing(port, "DEVMGMT_MSG_GET_DEVICEINFO_REQ no response!");
      finish(port, false);
      break;
    default: break;
  }
}
