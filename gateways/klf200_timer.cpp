// The KLF 200 devices' second: the displayed level follows a travelling
// node, timed commands end, silent nodes become unreachable, and nodes whose
// status or position is due are collected; after the last device of the run
// the collected queries go out as one request each, and the house status
// monitoring is watched.
#include <syslog.h>

#include <cstring>

#include "core/config.h"
#include "core/log.h"
#include "gateways/klf200_device.h"
#include "gateways/klf200_link.h"
#include "registry/events.h"

namespace {

// Collected in one run of the device timer, sent and emptied by its last call.
uint8_t poll_list[KLF_NODES] = {0xFF};
uint8_t status_list[KLF_NODES] = {0xFF};
// Poll batches go out at least 28 s apart.
time_t poll_gate = 0;
bool house_status_check = false;

void empty_lists() {
  std::memset(poll_list, KLF_NO_NODE, sizeof poll_list);
  std::memset(status_list, KLF_NO_NODE, sizeof status_list);
  house_status_check = false;
}

// SET_PARAMETER through the family's own setter, with ON_TIME held at 0.
void set_parameter_plain(klf200_device* d, uint16_t mp) {
  const uint32_t ontime = d->ontime;
  d->ontime = 0;
  char value[8];
  std::snprintf(value, sizeof value, "%hu", mp);
  _klf200_set_parameter(d, 1, "SET_PARAMETER", value);
  d->ontime = ontime;
}

// The position refresh: the node reports where it is when asked to keep it.
void refresh(klf200_device* d) {
  d->klf_flags &= static_cast<uint8_t>(~KF_REFRESH);
  d->group_now = -1;
  std::memset(d->nodes_now, KLF_NO_NODE, sizeof d->nodes_now);
  d->ontime_end = 0;
  set_parameter_plain(d, MP_KEEP);
}

void follow_movement(klf200_device* d, time_t now) {
  if ((d->dev_flags & KLF_NO_LEVEL_UPDATE) || !(d->move_start + 4 < now && now < d->move_end)) return;
  if (d->pos_from <= MP_CLOSED) {
    const long from = d->pos_from, to = d->pos_to;
    d->pos_from = static_cast<uint16_t>(to - (to - from) * (d->move_end - now) / (d->move_end - d->move_start));
    if (d->pos_from != d->mp) {
      d->mp = static_cast<uint16_t>((d->pos_from + 256) & ~511);
      make_wd(d, 1);
      execute_event_put(klf200_kind_of(d) == KLF_SWITCH ? "STATE" : "LEVEL");
      send_rpc_events(0);
    }
  }
  d->move_start = now;
}

// The node's status or its MP is due. Collected only while the gateway can
// be asked, so that a due time is never used up for a query not sent.
void collect(klf200_device* d, time_t now) {
  if (!klf200_ready_interface()) return;
  const bool slots_free = activeSessions(d) == 0;
  if (d->check_time && d->check_time <= now && slots_free) {
    if (add_node(status_list, d->node_id)) {
      d->check_time = 0;
      // A done report with unknown position that follows asks for a refresh.
      if (now - d->contact_time < 601) d->contact_time = now - 601;
    }
    return;
  }
  const bool poll_due = d->mp_poll_time && now - d->mp_poll_time + 29 >= d->poll_mp;
  if (poll_due) {
    if (poll_gate == 0)
      poll_gate = now + 28;
    else if (!d->working && slots_free && poll_gate < now && add_node(poll_list, d->node_id))
      d->mp_poll_time = d->poll_mp ? now : 0;
  } else if (d->klf_flags & KF_REFRESH) {
    refresh(d);
  }
}

void house_status_watch(klf200_device* d, time_t now) {
  if (now - d->contact_time <= 3700) return;
  serial_interface* iface = klf200_ready_interface();
  if (!iface || !iface->hsm_state) return;
  write_syslog(LOG_INFO, "KLF200(%s) HSM-Timeout from QOV%02d%05d", iface->tty, d->type, d->serial);
  house_status_check = true;
}

void node_second(klf200_device* d, time_t now) {
  follow_movement(d, now);
  // An on-time ends with the return command, so it waits for a gateway
  // that can take it.
  if (d->ontime_end && d->ontime_end <= now && klf200_ready_interface()) {
    d->ontime_end = 0;
    set_parameter_plain(d, d->ontime_restore);
  } else if (d->status_time && now - d->status_time > 3900 && (d->dev_flags & KLF_CYCLIC_INFO_MSG) &&
             !(d->dev_flags & KLF_UNREACH)) {
    d->dev_flags |= KLF_UNREACH | KLF_STICKY_UNREACH;
    make_wd(d, 0);
    execute_event_put("UNREACH");
    execute_event_put("STICKY_UNREACH");
    send_rpc_events(0);
  } else if (d->node_id == KLF_NO_NODE) {
    if (d->klf_flags & KF_REFRESH) refresh(d);
    return;
  } else {
    collect(d, now);
  }
  if (d->node_id != KLF_NO_NODE) house_status_watch(d, now);
}

// No house-status message for too long: act as KLF200-HSM-CHK says.
void house_status_timeout(serial_interface* iface, time_t now) {
  if (!iface->hsm_state || now - static_cast<time_t>(iface->hsm_state) <= 150 || iface->cmd_awaited ||
      iface->cmd_time || now - iface->last_data <= 10)
    return;
  const std::string mode = par(P_KLF200_HSM_CHK);
  if (mode == "1") {
    const double delay = 20 + 20 * klf200_random();
    write_syslog(LOG_INFO, "KLF200(%s) HSM-Timeout disconnect TTY, reconnect_delay > %.0fs", iface->tty, delay);
    disconnect_port(iface, 0);
    TTY_KLF200_reconnect_ts = now + static_cast<time_t>(delay);
  } else if (mode == "2") {
    iface->hsm_state = 0;
    TTY_KLF200_connecting = 0;
    const std::vector<uint8_t> reboot = klf200_packet(GW_REBOOT_REQ);
    const bool sent = send_klf200_packet(iface, reboot.data(), KLF200_TRACE, 1) != 0;
    write_syslog(sent ? LOG_INFO : LOG_ERR, "KLF200(%s) HSM-Timeout send GW_REBOOT_REQ%s", iface->tty,
                 sent ? "" : " error");
  } else {
    TTY_KLF200_connecting = 0;
    iface->hsm_state = 0;
  }
}

void query_nodes(serial_interface* iface, uint16_t command, const uint8_t* list, const std::vector<uint8_t>& tail) {
  const uint16_t session = next_klf200_session();
  std::vector<uint8_t> data = {static_cast<uint8_t>(session >> 8), static_cast<uint8_t>(session),
                               static_cast<uint8_t>(node_count(list))};
  for (int i = 0; i < KLF_NODES; i++) data.push_back(i < node_count(list) ? list[i] : 0);
  data.insert(data.end(), tail.begin(), tail.end());
  const std::vector<uint8_t> request = klf200_packet(command, data);
  write_klf200(iface, request.data(), KLF200_TRACE, 1);
}

void end_of_run(time_t now) {
  if (node_count(poll_list) == 0 && poll_gate && poll_gate < now) poll_gate = 0;
  if (TTY_KLF200_connecting == 3) house_status_check = true;
  const bool polls = node_count(poll_list) > 0, statuses = node_count(status_list) > 0;
  if (!polls && !statuses && !house_status_check) return;
  if (serial_interface* iface = klf200_ready_interface()) {
    if (!polls && !statuses) house_status_timeout(iface, now);
    if (polls) query_nodes(iface, GW_GET_LIMITATION_STATUS_REQ, poll_list, {0, 0});
    if (statuses) query_nodes(iface, GW_STATUS_REQUEST_REQ, status_list, {3, 0, 0});
  }
  empty_lists();  // nodes not asked now are collected again: their times stay due
}

}  // namespace

void _klf200_device_timer(device* dev, uint32_t run_index) {
  klf200_device* d = as_klf200(dev);
  if (!d) return;
  const time_t now = klf200_clock();
  if (klf200_is_node(d) && TTY_KLF200_reconnect_ts == 0) node_second(d, now);
  if (run_index == 0) end_of_run(now);
}
