// The link's start-up after the port was opened (log-in, then the queries
// queued behind it), its upkeep once a second (keep-alive, time-outs) and the
// rule when a closed port may be opened again. The daemon serves one gateway.
#include <syslog.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "core/log.h"
#include "gateways/gateways.h"
#include "gateways/klf200_link.h"

uint8_t TTY_KLF200_connecting = 0;
time_t TTY_KLF200_reconnect_ts = 0;
uint16_t SESSION_ID = 0;
time_t klf200_login_refused = 0;

namespace {

// Seconds a request may wait for its confirmation before the port is closed.
constexpr uint32_t CONFIRM_TIMEOUT = 30;
constexpr uint32_t LOGIN_TIMEOUT = 120;
// Seconds of silence before the keep-alive.
constexpr time_t KEEPALIVE_AFTER = 71;

void issue(serial_interface* iface, uint16_t command, const std::vector<uint8_t>& data = {}) {
  const std::vector<uint8_t> packet = klf200_packet(command, data);
  write_klf200(iface, packet.data(), KLF200_TRACE, 1);
}

}  // namespace

uint16_t next_klf200_session() {
  if (++SESSION_ID == 0) SESSION_ID = 1;
  return SESSION_ID;
}

serial_interface* klf200_interface() { return get_interface(IFACE_KLF200, ""); }

serial_interface* klf200_ready_interface() {
  serial_interface* p = klf200_interface();
  return p && klf200_authenticated(p) ? p : nullptr;
}

void init_klf200(serial_interface* iface) {
  if (!iface) return;
  serial_interface& p = *iface;
  set_klf200_scene_query(&p, 0xFF);
  TTY_KLF200_reconnect_ts = 0;
  if (!p.version) p.version = std::string();
  if (!p.tx_buf) {
    p.tx_buf.reset(new (std::nothrow) uint8_t[SERIAL_RING_SIZE]());
    if (!p.tx_buf) {
      write_syslog(LOG_ERR, "KLF200(%s) - sendbuffer malloc(%d) failed!", p.tty, static_cast<int>(SERIAL_RING_SIZE));
      return;
    }
  }
  clear_klf200_pending(&p);
  // The node commands still queued from before go out after the start-up's
  // own queries, with the age they had.
  const time_t queued_since = klf200_queue_since;
  const std::vector<std::vector<uint8_t>> kept = take_klf200_commands(&p, klf200_clock());
  p.hsm_state = 0;
  p.link_flags = 0;

  // The password field: the first 32 bytes of the text, zero-padded.
  std::vector<uint8_t> field(KLF200_PASSWORD_LEN, 0);
  if (p.assign_extra)
    std::copy_n(p.assign_extra->begin(), std::min(p.assign_extra->size(), KLF200_PASSWORD_LEN), field.begin());
  std::vector<uint8_t> login = klf200_packet(GW_PASSWORD_ENTER_REQ, field);
  send_klf200_packet(&p, login.data(), KLF200_TRACE, 1);
  std::fill(login.begin(), login.end(), 0);
  std::fill(field.begin(), field.end(), 0);

  issue(&p, GW_GET_ALL_NODES_INFORMATION_REQ);
  issue(&p, GW_GET_SCENE_LIST_REQ);
  issue(&p, GW_GET_ALL_GROUPS_INFORMATION_REQ, {0, 0});
  if (p.init_text && !p.init_text->empty()) {
    write_klf200_hexstr(&p, p.init_text->c_str(), KLF200_TRACE, 1);
    TTY_KLF200_connecting = 1;
  } else {
    TTY_KLF200_connecting = 2;
    issue(&p, GW_HOUSE_STATUS_MONITOR_ENABLE_REQ);
  }
  for (const std::vector<uint8_t>& entry : kept) write_sendbuffer(&p, entry.data(), entry[entry[0]]);
  if (!kept.empty()) {
    klf200_queue_since = queued_since;
    ddprintf("KLF200(%s) %zu queued command(s) kept for the new link\n", p.tty, kept.size());
  }
}

bool klf200_reconnect() { return TTY_KLF200_reconnect_ts <= klf200_clock(); }

void klf200_interface_timer(serial_interface* iface) {
  // Nothing before the link's start-up ran: what is pending is the last link's.
  if (!iface || iface->fd < 0 || !klf200_link_started(iface)) return;
  serial_interface& p = *iface;
  const time_t now = klf200_clock();
  if (p.cmd_time) {
    const uint32_t limit = klf200_authenticated(&p) ? CONFIRM_TIMEOUT : LOGIN_TIMEOUT;
    if (now - static_cast<time_t>(p.cmd_time) > static_cast<time_t>(limit)) disconnect_port(&p, 1);
    return;
  }
  // A refused password is tried again: a corrected TTYASSIGN or a restarted
  // gateway takes the link up without a restart of the daemon.
  if (!klf200_authenticated(&p) && klf200_login_refused && now - klf200_login_refused >= KLF200_LOGIN_RETRY) {
    ddprintf("KLF200(%s) log-in again\n", p.tty);
    init_klf200(&p);
    return;
  }
  if (p.max_idle == 0 && now - p.last_data >= KEEPALIVE_AFTER) {
    const std::vector<uint8_t> state = klf200_packet(GW_GET_STATE_REQ);
    if (send_klf200_packet(&p, state.data(), KLF200_TRACE, 1)) p.last_data = now;
  }
}
