// The start-up of a module port, run once after every connect: the default
// configuration (unless TTYINIT replaces it), the TTYINIT commands, then the
// module's own configuration and device information, from which the port's
// version text is built. Only a complete start-up announces the port as up.
#include <syslog.h>

#include <cstdio>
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

}  // namespace

void init_wmod(serial_interface* iface) {
  if (!iface) return;
  serial_interface* port = iface;
  const std::string init = port->init_text.value_or("");
  if (init.empty() || init[0] == '+') send_wmod_config(port, WMOD_DEFAULT_CONFIG, sizeof WMOD_DEFAULT_CONFIG);
  if (!init.empty()) write_wmod_hex(port, init.c_str(), 1, 1);

  send_wmod_devmgmt_request(port, DEVMGMT_MSG_GET_CONFIG_REQ);
  std::optional<wmod_frame> config = read_wmod_response(port);
  if (!config) return log_missing(port, "DEVMGMT_MSG_GET_CONFIG_REQ no response!");
  if ((*config)[2] != DEVMGMT_MSG_GET_CONFIG_RSP) return log_missing(port, "DEVMGMT_MSG_GET_CONFIG_RSP missing!");
  std::string text = read_config(port, config->data() + 4, (*config)[3]);

  send_wmod_devmgmt_request(port, DEVMGMT_MSG_GET_DEVICEINFO_REQ);
  std::optional<wmod_frame> info = read_wmod_response(port);
  bool up = false;
  if (!info) {
    log_missing(port, "DEVMGMT_MSG_GET_DEVICEINFO_REQ no response!");
  } else if ((*info)[2] != DEVMGMT_MSG_GET_DEVICEINFO_RSP) {
    log_missing(port, "DEVMGMT_MSG_GET_DEVICEINFO_RSP missing!");
  } else {
    const uint8_t length = (*info)[3];
    const uint8_t firmware = length > 2 ? (*info)[6] : 0;
    const uint8_t hci = length > 3 ? (*info)[7] : 0;
    char tail[40];
    std::snprintf(tail, sizeof tail, ", FW %d.%d, HCI %d", firmware >> 4, firmware & 15, hci);
    text += tail;
    up = true;
  }
  port->version = text;
  wmbus_trace(1, "WMOD cfg0:%02X cfg1:%02X version=%s\n", wmod_cfg0(port), wmod_cfg1(port), text.c_str());
  if (up) process_serial_change(port, 1);
}
