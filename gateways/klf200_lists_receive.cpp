// The node, scene and group messages of the receive loop, and the fetch of
// every scene's content, one scene at a time in list order.
#include <syslog.h>

#include <cstring>

#include "core/log.h"
#include "gateways/klf200_lists.h"
#include "gateways/klf200_link.h"

namespace {

constexpr int SCENE_OBJECT = 65;  // id and 64-byte name
// Settings kept per scene: 200 nodes with all their parameters, and a bound
// on what a gateway that never ends its notifications can make us hold.
constexpr size_t SCENE_ITEMS_MAX = 1000;

void copy_name(sn_list& e, const uint8_t* from) {
  std::memcpy(e.name, from, 64);
  e.name[64] = 0;
}

void node_entry(serial_interface* iface, const uint8_t* p, bool single) {
  sn_list e;
  e.id = p[3];
  copy_name(e, p + 7);
  e.type = klf200_u16(p, 72);
  e.b1 = p[74];
  e.b2 = p[75];
  e.variation = p[76];
  std::memcpy(e.data, p + 79, 8);
  update_sn_list(TTY_NODE_LIST, e);
  if (single) process_sn_list(iface, SN_NODES);
  if (TTY_KLF200_connecting == 2) TTY_KLF200_connecting = 3;
}

// A group entry whose id stands at `at` (the other fields follow at fixed
// distances in both the information and the change notification).
void group_entry(const uint8_t* p, int at) {
  sn_list e;
  e.id = p[at];
  copy_name(e, p + at + 4);
  e.variation = p[at + 69];
  e.b2 = p[at + 70];
  e.b1 = p[at + 71];
  std::memcpy(e.data, p + at + 72, 25);
  update_sn_list(TTY_GROUP_LIST, e);
}

void scene_list(serial_interface* iface, const uint8_t* p) {
  const int L = p[0];
  int at = 4;
  for (; L - at >= SCENE_OBJECT + 1; at += SCENE_OBJECT) {
    sn_list e;
    e.id = p[at];
    copy_name(e, p + at + 1);
    update_sn_list(TTY_SCENE_LIST, e);
  }
  if (p[at] != 0) return;  // more notifications follow
  query_scene_information(iface);
  process_sn_list(iface, SN_SCENES);
}

}  // namespace

void query_scene_information(serial_interface* iface) {
  const uint8_t current = klf200_scene_query(iface);
  // The scene after the one being fetched; the first when that is none of the list.
  const size_t at = static_cast<size_t>(get_sn_list_idx(TTY_SCENE_LIST, current));
  const size_t next_at = at == TTY_SCENE_LIST.size() ? 0 : at + 1;
  const sn_list* next = next_at < TTY_SCENE_LIST.size() ? &TTY_SCENE_LIST[next_at] : nullptr;
  set_klf200_scene_query(iface, 0xFF);
  if (!next || next->id == 0xFF) return;
  const std::vector<uint8_t> request = klf200_packet(GW_GET_SCENE_INFORMATION_REQ, {next->id});
  write_klf200(iface, request.data(), KLF200_TRACE, 1);
}

void process_scene_information(serial_interface* iface, const uint8_t* p) {
  sn_list* scene = find_sn_list_id(TTY_SCENE_LIST, klf200_scene_query(iface));
  if (!scene || klf200_scene_query(iface) == 0xFF) return;
  const int L = p[0];
  const int count = p[68];
  // Four bytes a node; the last data byte is the remaining count.
  for (int k = 0, at = 69; k < count && at + 4 <= L - 1 && scene->items.size() < SCENE_ITEMS_MAX; k++, at += 4)
    scene->items.push_back({p[at], p[at + 1], klf200_u16(p, at + 2)});
}

void klf200_list_frame(serial_interface* iface, const uint8_t* p) {
  const int L = p[0];
  switch (klf200_command(p)) {
    case GW_GET_ALL_NODES_INFORMATION_CFM:
      if (L < 4) break;
      del_sn_list(TTY_NODE_LIST);
      write_syslog(LOG_INFO, "KLF200(%s) query %hhu node(s)", iface->tty, L == 5 ? p[4] : uint8_t{0});
      break;
    case GW_GET_ALL_NODES_INFORMATION_NTF:
    case GW_GET_NODE_INFORMATION_NTF:
      if (L == 127) node_entry(iface, p, klf200_command(p) == GW_GET_NODE_INFORMATION_NTF);
      break;
    case GW_GET_ALL_NODES_INFORMATION_FINISHED_NTF:
      if (L == 3) process_sn_list(iface, SN_NODES);
      break;
    case GW_NODE_INFORMATION_CHANGED_NTF:
      if (L != 72) break;
      {
        sn_list e;
        e.id = p[3];
        copy_name(e, p + 4);
        update_sn_list(TTY_NODE_LIST, e);
        write_syslog(LOG_INFO, "KLF200(%s) node(%hhu) name changed", iface->tty, p[3]);
      }
      break;
    case GW_GET_SCENE_LIST_CFM:
      if (L != 4) break;
      del_sn_list(TTY_SCENE_LIST);
      if (p[3] == 0) process_sn_list(iface, SN_SCENES);
      write_syslog(LOG_INFO, "KLF200(%s) query %hhu scene(s)", iface->tty, p[3]);
      break;
    case GW_GET_SCENE_LIST_NTF:
      if (L >= 5) scene_list(iface, p);
      break;
    case GW_GET_SCENE_INFORMATION_CFM:
      if (L < 5) break;
      if (p[3] != 0)
        save_klf200_list(iface);
      else
        set_klf200_scene_query(iface, p[4]);
      break;
    case GW_GET_SCENE_INFORMATION_NTF:
      if (L < 74) break;
      process_scene_information(iface, p);
      if (p[L - 1] == 0) query_scene_information(iface);
      if (klf200_scene_query(iface) == 0xFF) save_klf200_list(iface);
      break;
    case GW_SCENE_INFORMATION_CHANGED_NTF:
      if (L == 5) {
        const std::vector<uint8_t> reload = klf200_packet(GW_GET_SCENE_LIST_REQ);
        write_sendbuffer(iface, reload.data(), KLF200_TRACE);
      }
      break;
    case GW_GET_ALL_GROUPS_INFORMATION_CFM:
      if (L != 5) break;
      del_sn_list(TTY_GROUP_LIST);
      if (p[3] == 0) write_syslog(LOG_INFO, "KLF200(%s) query %hhu group(s)", iface->tty, p[4]);
      break;
    case GW_GET_ALL_GROUPS_INFORMATION_NTF:
    case GW_GET_GROUP_INFORMATION_NTF:
      if (L != 102) break;
      group_entry(p, 3);
      if (klf200_command(p) == GW_GET_GROUP_INFORMATION_NTF) save_klf200_list(iface);
      break;
    case GW_GET_ALL_GROUPS_INFORMATION_FINISHED_NTF:
      if (L == 3) save_klf200_list(iface);
      break;
    case GW_GROUP_INFORMATION_CHANGED_NTF:
      if (L == 5 && p[3] == 0)
        del_sn_list_id(TTY_GROUP_LIST, p[4]);
      else if (L == 103 && p[3] == 1)
        group_entry(p, 4);
      save_klf200_list(iface);
      break;
    default: break;
  }
}
