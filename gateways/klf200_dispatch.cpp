// Every received KLF 200 frame passes here first: it is traced, offered as
// text to the receive routing (universal devices may match it), the
// gateway's error answers are logged with their published texts, and the
// frame is offered to every type-19 device.
#include <syslog.h>

#include <string>

#include "core/log.h"
#include "gateways/klf200_device.h"
#include "gateways/klf200_dispatch.h"
#include "gateways/klf200_lists.h"
#include "gateways/klf200_link.h"
#include "gateways/klf200_names.h"
#include "registry/device_upkeep.h"
#include "registry/events.h"
#include "registry/receive_routing.h"

namespace {

// When a gateway answer is logged, by its status byte.
enum answer_when : uint8_t { STATUS_ZERO, STATUS_NOT_ZERO, STATUS_ONE };
// How it is worded.
enum answer_words : uint8_t {
  WITH_TEXT,      // "KLF200(%s) - %s %hhu:%s"
  // The status is not printed, so rows with this wording need no text table.
  REJECTED,       // "KLF200(%s) - %s rejected!"
  SCENE_ERROR,    // "KLF200(%s) - %s error %hhu:%s"
  NODE_FAILED,    // "KLF200(%s) - <request> failed node(%hhu) 0x%02X:%s"
};

// One row says which byte of an answer decides, when that is worth a log line and how the line
// reads. Offsets count from the length byte at index 0.
struct answer_log {
  uint16_t command;
  uint8_t at;  // status byte
  answer_when when;
  answer_words words;
  const char* name;  // none: the request's name from `commands`
  // May be null only for REJECTED; the other wordings dereference it.
  const std::span<const klf200_name>* texts;
};

// The search stops at the first row of a command, so a second row for the same command would have
// no effect. The meaning of zero differs: it is the failure in the REJECTED rows and the good case
// in the STATUS_NOT_ZERO rows.
const answer_log answer_logs[] = {
    {GW_GET_ALL_GROUPS_INFORMATION_CFM, 3, STATUS_NOT_ZERO, WITH_TEXT, nullptr, &allgroupsinfo_error},
    {GW_GET_GROUP_INFORMATION_CFM, 3, STATUS_NOT_ZERO, WITH_TEXT, nullptr, &groupinfo_error},
    {GW_DELETE_GROUP_CFM, 3, STATUS_NOT_ZERO, WITH_TEXT, nullptr, &groupinfo_error},
    {GW_COMMAND_SEND_CFM, 5, STATUS_ZERO, REJECTED, nullptr, nullptr},
    {GW_STATUS_REQUEST_CFM, 5, STATUS_ZERO, REJECTED, nullptr, nullptr},
    {GW_WINK_SEND_CFM, 5, STATUS_ZERO, REJECTED, nullptr, nullptr},
    {GW_SET_LIMITATION_CFM, 5, STATUS_ZERO, REJECTED, nullptr, nullptr},
    {GW_GET_LIMITATION_STATUS_CFM, 5, STATUS_ZERO, REJECTED, nullptr, nullptr},
    {GW_MODE_SEND_CFM, 5, STATUS_NOT_ZERO, WITH_TEXT, "GW_MODE_SEND", &mode_error},
    {GW_ACTIVATE_PRODUCTGROUP_CFM, 5, STATUS_NOT_ZERO, WITH_TEXT, "GW_ACTIVATE_PRODUCTGROUP", &productgroup_error},
    {GW_ACTIVATE_SCENE_CFM, 3, STATUS_NOT_ZERO, SCENE_ERROR, nullptr, &scene_error},
    {GW_STOP_SCENE_CFM, 3, STATUS_NOT_ZERO, SCENE_ERROR, nullptr, &scene_error},
    {GW_STATUS_REQUEST_NTF, 7, STATUS_ONE, NODE_FAILED, "GW_STATUS_REQUEST", &statusreply},
    {GW_COMMAND_RUN_STATUS_NTF, 10, STATUS_ONE, NODE_FAILED, "GW_RUN_REQUEST", &statusreply},
};

void log_gateway_answer(const serial_interface* iface, const uint8_t* p) {
  const uint16_t command = klf200_command(p);
  for (const answer_log& row : answer_logs) {
    if (row.command != command) continue;
    // The status byte and, for the node failures, the reply after it.
    const int needed = row.words == NODE_FAILED ? row.at + 2 : row.at + 1;
    // The length byte must be greater than the highest index read. A NODE_FAILED row with its
    // status at 7 also reads byte 8, so it needs a length of at least 9; shorter frames are
    // dropped without a log line.
    if (p[0] < needed) return;
    const uint8_t status = p[row.at];
    const bool logged = row.when == STATUS_ZERO ? status == 0 : row.when == STATUS_ONE ? status == 1 : status != 0;
    if (!logged) return;
    const char* name = row.name ? row.name : GetIdStr(commands, command);
    switch (row.words) {
      case WITH_TEXT:
        write_syslog(LOG_ERR, "KLF200(%s) - %s %hhu:%s", iface->tty, name, status, GetIdStr(*row.texts, status));
        break;
      case REJECTED: write_syslog(LOG_ERR, "KLF200(%s) - %s rejected!", iface->tty, name); break;
      case SCENE_ERROR:
        write_syslog(LOG_ERR, "KLF200(%s) - %s error %hhu:%s", iface->tty, name, status, GetIdStr(*row.texts, status));
        break;
      case NODE_FAILED: {
        const uint8_t reply = p[row.at + 1];
        // The node number is at byte 6 in both NODE_FAILED notifications. Their status lies behind
        // it, so the length check above covers this byte too.
        write_syslog(LOG_ERR, "KLF200(%s) - %s failed node(%hhu) 0x%02X:%s", iface->tty, name, p[6], reply,
                     GetIdStr(*row.texts, reply));
        break;
      }
    }
    return;
  }
}

// Returns what the receive routing returned, which the caller adds to its total. IFACE_HIDE keeps
// the frame out of the log buffer only; the debug print and the routing still get it.
int route_as_text(serial_interface* iface, const uint8_t* packet, int trace_mark) {
  const std::string text = klf200_trace_text(packet);
  const char mark = trace_mark == KLF200_TRACE_TERMINAL ? 'T' : '-';
  ddprintf("TRXio [%s] %c-> %s\n", iface->tty, mark, text.c_str());
  if (!(iface->flags & IFACE_HIDE)) append_log_buffer("[%s] %c-&gt; %s", iface->tty, mark, text.c_str());
  return process_usb_received(text.c_str(), iface);
}

}  // namespace

// The result is the sum of what the text routing and the device handlers return. The gateway's own
// errors are logged before the devices see the frame.
int klf200_dispatch_packet(serial_interface* iface, const uint8_t* packet, int trace_mark) {
  if (!iface || !packet) return 0;
  const uint8_t L = packet[0];
  int total = 0;
  // With a trace mark of 0 the frame skips the text routing, so universal devices cannot match it,
  // but the type-19 devices are still served.
  if (trace_mark && L >= 3) total = route_as_text(iface, packet, trace_mark);
  // A frame this short ends before its command is complete, so nothing below may read it.
  if (L <= 2) return total;
  log_gateway_answer(iface, packet);
  const uint16_t command = klf200_command(packet);
  // The first position report during start-up shows that the house monitor delivers. Resetting the
  // state to 0 makes the log line and the change notice happen once per start-up. State 1, set
  // when an init text was sent, does not count here.
  if (command == GW_NODE_STATE_POSITION_CHANGED_NTF && (TTY_KLF200_connecting == 2 || TTY_KLF200_connecting == 3)) {
    TTY_KLF200_connecting = 0;
    write_syslog(LOG_INFO, "KLF200(%s) HSM messages received!", iface->tty);
    process_serial_change(iface, 1);
  }
  // as_klf200 gives none for other device types, which are skipped. A type-19 device whose kind is
  // above KLF_DIMMER gets no frame either.
  for (device* dev = device_list; dev; dev = dev->next) {
    klf200_device* d = as_klf200(dev);
    if (!d) continue;
    if (klf200_kind_of(d) == KLF_REMOTE)
      total += klf200_remote_frame(d, packet);
    else if (klf200_is_node(d))
      total += klf200_node_frame(iface, d, packet);
  }
  // Called once after the loop, when every device has handled the frame.
  send_rpc_events(0);
  // A position report from a node missing in TTY_NODE_LIST makes the daemon ask for that node's
  // data. While the node stays unlisted, each further report asks again.
  if (command == GW_NODE_STATE_POSITION_CHANGED_NTF && L == 23 && !find_sn_list_id(TTY_NODE_LIST, packet[3])) {
    const std::vector<uint8_t> query = klf200_packet(GW_GET_NODE_INFORMATION_REQ, {packet[3]});
    write_klf200(iface, query.data(), KLF200_TRACE, 1);
    write_syslog(LOG_INFO, "KLF200(%s) query node(%hhu) information", iface->tty, packet[3]);
  }
  return total;
}
