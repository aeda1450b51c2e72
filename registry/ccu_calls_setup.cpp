// The start-up registration at the controller: the daemon's devices that the
// controller knows are rebuilt from its view (created when missing, given
// the controller's type label), the others are marked to be announced
// again, and the events of the interface processes are subscribed.
#include <syslog.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>

#include "core/config.h"
#include "core/log.h"
#include "registry/ccu_calls.h"
#include "registry/device.h"
#include "registry/device_upkeep.h"
#include "registry/script_queries.h"

namespace {

// "QOV" and seven digits: the two-digit type and the five-digit number.
bool parse_device_line(std::string_view line, int& type, int& serial) {
  if (line.size() < 11 || line.substr(0, 3) != "QOV") return false;
  for (size_t i = 3; i < 10; i++)
    if (!std::isdigit(static_cast<unsigned char>(line[i]))) return false;
  type = (line[3] - '0') * 10 + (line[4] - '0');
  serial = 0;
  for (size_t i = 5; i < 10; i++) serial = serial * 10 + (line[i] - '0');
  return true;
}

// One line of the controller's list: the address, one separator character
// and the device's type label.
void take_known_device(std::string_view line) {
  int type = 0;
  int serial = 0;
  if (!parse_device_line(line, type, serial)) return;
  const std::string label(line.substr(11));
  const bool found = internal_find_device(type, serial) != nullptr;
  device* dev = internal_add_device(type, serial, label.c_str(), 0, nullptr, nullptr);
  const bool added = !found && dev;
  if (added && dev->_sync_paramsets) {
    write_syslog(LOG_INFO, "create QOV%02d%05d from CCU", type, serial);
    dev->_sync_paramsets(dev, 99, 0);
  }
  ddprintf("setup_known_ccudevices(QOV%02d%05d) - base '%s' found(%d) add(%d)\n", type, serial, label.c_str(),
           found ? 1 : 0, added ? 1 : 0);
  if (!dev) return;
  if (!label.empty())
    dev->state_flags &= static_cast<uint16_t>(~DEV_NOT_IN_CCU);
  else
    write_syslog(LOG_WARNING, "Object(QOV%02d%05d).Label() not set!", type, serial);
}

// A device the controller does not know is announced again.
void reset_firmware(device* dev) {
  if (!dev->firmware) return;
  ddprintf("QOV%02d%05d: (%02X) RESET VERSION\n", dev->type, dev->serial, dev->state_flags);
  dev->firmware->clear();
  deviceupdate = 0;
  last_update_request = time(nullptr);
}

// What the controller's list makes of the devices; 1 or 0.
int take_known_devices(const std::optional<std::string>& reply) {
  if (!reply) {
    write_syslog(LOG_ERR, "query_CCU_device_params() is NULL");
    return 0;
  }
  const size_t head = reply->find("\r\n\r\n");
  if (head == std::string::npos) {
    write_syslog(LOG_ERR, "query_CCU_device_params() no header!");
    return 0;
  }
  std::string_view body = std::string_view(*reply).substr(head + 4);
  if (body.size() <= 2) {
    write_syslog(LOG_ERR, "query_CCU_device_params() no answer!");
    return 0;
  }
  // The script's output ends where the engine's variable listing begins.
  body = body.substr(0, body.find("<xml>"));

  for (device* dev = device_list; dev; dev = dev->next)
    if (dev->base && !dev->base->empty()) dev->state_flags |= DEV_NOT_IN_CCU;
  for (size_t at = 0;;) {
    const size_t end = body.find("\r\n", at);
    if (end == std::string_view::npos) break;
    take_known_device(body.substr(at, end - at));
    at = end + 2;
  }
  for (device *dev = device_list, *next = nullptr; dev; dev = next) {
    next = dev->next;
    if (!(dev->state_flags & DEV_NOT_IN_CCU)) {
      if (dev->_setup_device) dev->_setup_device(dev);
    } else {
      reset_firmware(dev);
    }
  }
  return 1;
}

// The registration's end: the subscriptions once the devices are set up.
time_t finish_registration(int set_up) {
  if (!set_up) {
    write_syslog(LOG_WARNING, "connection to %s:%hu %s", par(P_HM_HOST), hm_scriptport, "failed!");
    return 0;
  }
  write_syslog(LOG_INFO, "connection to %s:%hu %s", par(P_HM_HOST), hm_scriptport, "successfull!");
  send_init_request(CCU_DEST_WIRED, 1);
  send_init_request(CCU_DEST_RF, 1);
  send_init_request(CCU_DEST_SYSTEM, 1);
  return time(nullptr);
}

}  // namespace

int setup_known_ccudevices() {
  ddprintf("setup_known_ccudevices()\n");
  return take_known_devices(query_CCU_device_params(par(P_HM_HOST), hm_scriptport));
}

time_t init_own_devices() {
  ddprintf("init_own_devices()\n");
  return finish_registration(setup_known_ccudevices());
}

void init_own_devices_then(std::function<void(time_t)> then) {
  ddprintf("init_own_devices()\n");
  ddprintf("setup_known_ccudevices()\n");
  query_CCU_device_params_then(par(P_HM_HOST), hm_scriptport,
                               [then = std::move(then)](std::optional<std::string> reply) {
                                 then(finish_registration(take_known_devices(reply)));
                               });
}
