// What happens to the requests waiting in a KLF 200 port's send ring when
// the link goes: the commands that act on nodes are kept for the reconnect
// and go out after its log-in; a command that is finally dropped (the ring
// full, the log-in refused, or kept too long) is logged with its nodes and
// value, so it is never silently taken for sent.
#include <syslog.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/log.h"
#include "gateways/klf200_link.h"

time_t klf200_queue_since = 0;

namespace {

// GW_COMMAND_SEND_REQ: the main parameter at packet offset 10, the node
// count at 44 and the nodes behind it.
constexpr int COMMAND_MP_AT = 10;
constexpr int COMMAND_NODES_AT = 44;
// GW_ACTIVATE_PRODUCTGROUP_REQ: the group at 7, the value at 9.
constexpr int GROUP_ID_AT = 7;
constexpr int GROUP_VALUE_AT = 9;
constexpr uint16_t MP_CLOSED_VALUE = 0xC800;

std::string value_text(uint16_t mp) {
  char text[48];
  if (mp <= MP_CLOSED_VALUE)
    std::snprintf(text, sizeof text, "MP %u (level %.3f)", mp, (MP_CLOSED_VALUE - mp) / double{MP_CLOSED_VALUE});
  else
    std::snprintf(text, sizeof text, "MP %04X", mp);
  return text;
}

}  // namespace

bool klf200_node_command(uint16_t command) {
  switch (command) {
    case GW_COMMAND_SEND_REQ:
    case GW_WINK_SEND_REQ:
    case GW_SET_LIMITATION_REQ:
    case GW_MODE_SEND_REQ:
    case GW_ACTIVATE_SCENE_REQ:
    case GW_STOP_SCENE_REQ:
    case GW_ACTIVATE_PRODUCTGROUP_REQ: return true;
    default: return false;
  }
}

std::string klf200_command_text(const uint8_t* packet) {
  const int L = packet[0];
  const uint16_t command = klf200_command(packet);
  char head[16];
  std::snprintf(head, sizeof head, "CMD(%04X)", command);
  std::string text = head;
  if (command == GW_COMMAND_SEND_REQ && L > COMMAND_NODES_AT) {
    text += " node";
    const int count = packet[COMMAND_NODES_AT];
    for (int i = 0; i < count && i < 20 && COMMAND_NODES_AT + 1 + i < L; i++)
      text += (i ? "," : " ") + std::to_string(packet[COMMAND_NODES_AT + 1 + i]);
    text += " " + value_text(klf200_u16(packet, COMMAND_MP_AT));
  } else if (command == GW_ACTIVATE_PRODUCTGROUP_REQ && L > GROUP_VALUE_AT + 1) {
    text += " group " + std::to_string(packet[GROUP_ID_AT]) + " " + value_text(klf200_u16(packet, GROUP_VALUE_AT));
  } else if (L > 3) {
    text += " " + hex_text(packet + 3, static_cast<size_t>(L - 3));
  }
  return text;
}

void log_dropped_klf200(const serial_interface* iface, const uint8_t* packet, const char* reason) {
  if (!klf200_node_command(klf200_command(packet))) return;
  write_syslog(LOG_ERR, "KLF200(%s) %s not sent: %s", iface->tty, klf200_command_text(packet).c_str(), reason);
}

void drop_klf200_queue(serial_interface* iface, const char* reason) {
  if (!iface || !iface->tx_buf) return;
  while (const uint8_t* entry = read_sendbuffer(iface)) log_dropped_klf200(iface, entry, reason);
  iface->tx_rd = iface->tx_wr = 0;
}

std::vector<std::vector<uint8_t>> take_klf200_commands(serial_interface* iface, time_t now) {
  std::vector<std::vector<uint8_t>> kept;
  if (!iface || !iface->tx_buf) return kept;
  const bool stale = iface->tx_rd != iface->tx_wr && now - klf200_queue_since > KLF200_QUEUE_KEEP;
  while (const uint8_t* entry = read_sendbuffer(iface)) {
    if (!klf200_node_command(klf200_command(entry))) continue;  // a query the start-up asks anew
    if (stale)
      log_dropped_klf200(iface, entry, "waited too long for the gateway");
    else
      kept.emplace_back(entry, entry + entry[0] + 1);  // the packet and its trace mark
  }
  iface->tx_rd = iface->tx_wr = 0;
  return kept;
}
