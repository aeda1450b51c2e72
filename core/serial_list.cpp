// The port list: deletion, lookup, the tty list page and the KLF200 tick.
#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <string>

#include "core/daemon.h"
#include "core/log.h"
#include "core/serial_iface.h"
#include "core/port_hooks.h"

// Keeps the singly linked list of ports that starts at usbroot and answers lookups on it by name
// or by type. delusb finds a record, disconnects it while it is still linked, then unlinks and
// frees it, so a pointer obtained earlier from get_interface is dead afterwards. The list page and
// the timer tick walk the same list and pass over closed ports.
serial_interface* usbroot = nullptr;
time_t usbcheck = 0;
uint8_t qovinitialized = 0;

void delusb(serial_interface* iface, int16_t idle_flag) {
  // link addresses the pointer that leads to the record, either usbroot or a predecessor's next,
  // so removing the head needs no special case.
  serial_interface** link = &usbroot;
  while (*link && *link != iface) link = &(*link)->next;
  bool found = *link != nullptr;
  const char* path = iface ? iface->usb_path : "";
  const char* tty = iface ? iface->tty : "";
  ddprintf("delusb(%s|%s) found(%d)\n", path, tty, found ? 1 : 0);
  if (!found) return;
  if (iface->fd >= 0) disconnect_port(iface, idle_flag);
  *link = iface->next;
  ddprintf("delusb(%s|%s) found(%d) done\n", path, tty, 1);
  delete iface;
}

namespace {

// Devices look their port up every second; a missing one is reported once a
// minute per name.
constexpr time_t NOT_FOUND_REPEAT = 60;
constexpr size_t NOT_FOUND_NAMES = 256;
std::map<std::string, time_t> not_found_logged;

void log_not_found(const char* name) {
  const time_t now = time(nullptr);
  auto it = not_found_logged.find(name);
  // If the clock was set back, now is below the stored time; the last test then logs at once
  // instead of staying silent until the clock catches up.
  if (it != not_found_logged.end() && now - it->second < NOT_FOUND_REPEAT && now >= it->second) return;
  // A new name arriving at 256 entries empties the whole map, which bounds its memory but lets
  // names reported moments ago be logged again.
  if (it == not_found_logged.end() && not_found_logged.size() >= NOT_FOUND_NAMES) not_found_logged.clear();
  not_found_logged[name] = now;
  write_syslog(LOG_WARNING, "device '%s' not found!", name);
}

}  // namespace

serial_interface* get_interface(uint8_t type, const char* name) {
  if (name && *name) {
    for (serial_interface* p = usbroot; p; p = p->next)
      if (!std::strcmp(p->tty, name) || !std::strcmp(p->usb_path, name)) return p;
    if (!sw_restart) log_not_found(name);
    return nullptr;
  }
  serial_interface* candidate = nullptr;
  for (serial_interface* p = usbroot; p; p = p->next) {
    if (p->type != type || p->fd < 0) continue;
    // The first open port of the type is the fallback; a later one with IFACE_DEFAULT is returned
    // in its place.
    if (!candidate)
      candidate = p;
    else if (p->flags & IFACE_DEFAULT)
      return p;
  }
  return candidate;
}

int checkValidDevice(const serial_interface* iface, const char* name) {
  if (!name || !*name) return 1;
  if (!iface) return 0;
  return !std::strcmp(iface->tty, name) || !std::strcmp(iface->usb_path, name);
}

void write_ttylist(const char* path) {
  if (!path || !*path) return;
  int fd = open_write_nofollow(path, O_WRONLY | O_TRUNC, 0644);
  if (fd < 0) return;
  std::string page;
  for (serial_interface* p = usbroot; p; p = p->next) {
    if (p->fd < 0 || (p->flags & IFACE_HIDE)) continue;
    page += "<option value='";
    page += p->tty;
    page += "'>";
    page += p->tty;
    if (p->usb_path[0]) {
      page += " (";
      page += p->usb_path;
      page += ")";
    }
    page += "</option>\n";
  }
  size_t done = 0;
  while (done < page.size()) {
    ssize_t n = write(fd, page.data() + done, page.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  close(fd);
}

void check_interface_timer() {
  for (serial_interface* p = usbroot; p; p = p->next) {
    if (p->fd < 0) continue;
    port_startup_tick(*p);
    // Tested again because fd may have changed during the start-up tick; the protocol's tick runs
    // only on a port still open.
    if (p->fd < 0) continue;
    const port_protocol* proto = protocol_of(p->type);
    if (proto && proto->tick) proto->tick(p);
  }
}
