// Merge of one scanned port into the list: creation, settings, state
// changes and the idle watch with its keep-alive.
#include <cstring>
#include <vector>

#include "core/log.h"
#include "core/serial_iface.h"
#include "core/tty_setting.h"
#include "core/port_hooks.h"

namespace {

// Merges a scanned port into the sorted list and drives its state from there. addusb finds or
// creates the record, applies the settings through checkSERcflag, and on a new state or changed
// settings marks a ready port for connection or closes one that is no longer ready. The idle watch
// runs last on every merge.
int compare_ports(const serial_interface& a, const char* usb_path, const char* tty) {
  int c = std::strcmp(a.usb_path, usb_path);
  return c ? c : std::strcmp(a.tty, tty);
}

// The existing record of that pair, or a new one linked at its sorted place.
serial_interface* find_or_insert(serial_interface&& scanned, time_t now) {
  serial_interface** link = &usbroot;
  while (*link) {
    int c = compare_ports(**link, scanned.usb_path, scanned.tty);
    if (c == 0) {
      (*link)->scan_mark = 0;
      return *link;
    }
    if (c > 0) break;
    link = &(*link)->next;
  }
  auto* rec = new serial_interface(std::move(scanned));
  rec->change_time = rec->last_data = now;
  rec->link_word = 0;
  rec->cmd_time = 0;
  rec->cmd_awaited = 0;
  rec->fd = -1;
  rec->cflag = rec->found_cflag = rec->iflag = 0;
  rec->scan_mark = 1;
  // Starting from PORT_NO_DRIVER makes any other scanned state count as a change in addusb, which
  // is how a new ready port gets connected.
  rec->state = PORT_NO_DRIVER;
  rec->type = rec->kind = IFACE_NONE;
  rec->flags = 0;
  rec->next = *link;
  *link = rec;
  return rec;
}

bool idle(const serial_interface& p, time_t now) {
  return p.fd >= 0 && p.max_idle > 0 && now - p.last_data > static_cast<time_t>(p.max_idle);
}

void send_keep_alive(serial_interface& p) {
  const std::string& cmd = *p.alive_cmd;
  ddprintf("checkalive3(%s) '%s', aliveflag:%d\n", p.tty, cmd.c_str(), p.alive_flags);
  if (p.type == IFACE_QOV) {
    std::vector<char> decoded(cmd.size() + 3);
    parse_string(decoded.data(), cmd.c_str());
    send_qov_commands(&p, decoded.data(), 0, 1, "\r\n", 100000);
  } else {
    write_serial_str_raw(&p, cmd.c_str(), 1);
  }
}

// Acts in two stages over separate merges: the first idle one sends the keep-alive, if set, and
// raises ALIVE_SENT; the next one still idle disconnects. With max_idle 60, a silence of 61
// seconds is the first to count.
void idle_watch(serial_interface& p) {
  time_t now = time(nullptr);
  if (!idle(p, now)) return;
  if (!(p.alive_flags & ALIVE_SENT)) {
    if (p.alive_cmd) {
      send_keep_alive(p);
      // Mode 2 counts the send itself as activity, so the test below finds the port no longer idle
      // and ALIVE_SENT stays clear.
      if ((p.alive_flags & ALIVE_MODE_MASK) == 2) p.last_data = time(nullptr);
    }
    if (idle(p, time(nullptr))) p.alive_flags |= ALIVE_SENT;
    return;
  }
  p.alive_flags &= static_cast<uint8_t>(~ALIVE_SENT);
  disconnect_port(&p, 1);
}

}  // namespace

void addusb(serial_interface scanned) {
  uint8_t scanned_state = scanned.state;
  time_t now = time(nullptr);
  serial_interface* rec = find_or_insert(std::move(scanned), now);
  int changes = checkSERcflag(rec);
  if (scanned_state != rec->state || changes > 0) {
    rec->state = scanned_state;
    ddprintf("***ADDCON*** %s:%s:%d (c%04X,i%04X - %s)\n", rec->usb_path, rec->tty, rec->state, rec->cflag,
             rec->iflag, unpackSERcflag(rec->cflag, rec->iflag).c_str());
    if (rec->state == PORT_READY) {
      const port_protocol* proto = protocol_of(rec->type);
      if (!proto || !proto->may_reconnect || proto->may_reconnect()) rec->state = PORT_CONNECT_PENDING;
    } else if (rec->fd >= 0) {
      disconnect_port(rec, 0);
    }
    // Restarts the idle time, so the idle watch below does not act on silence from before the
    // change.
    rec->change_time = rec->last_data = now;
  }
  idle_watch(*rec);
}
