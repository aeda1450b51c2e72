// The gateway's nodes, scenes and groups as the daemon mirrors them from its
// notifications, the NODE and SCENE value lists built from them, and the
// listing file for the user. One gateway, so the lists exist once.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct serial_interface;

// One node setting of a scene: parameter 0 = MP, 1 to 4 = FP1 to FP4.
struct sn_item {
  uint8_t node = 0;
  uint8_t param = 0;
  uint16_t value = 0;
};

// One node, scene or group.
struct sn_list {
  char name[65] = {};      // 64 bytes and a terminator
  uint8_t id = 0;          // node index, scene id, group id
  uint16_t type = 0;       // node: actuator type << 6 | subtype; 0 otherwise
  uint8_t b1 = 0;          // node: product group; group: number of objects
  uint8_t b2 = 0;          // node: product type; group: group type
  uint8_t variation = 0;   // node and group: node variation
  uint8_t data[25] = {};   // node: serial number (8 bytes); group: node bitmap
  std::vector<sn_item> items;  // scene: its node settings in arrival order
};
using sn_entries = std::vector<sn_list>;

extern sn_entries TTY_NODE_LIST;
extern sn_entries TTY_SCENE_LIST;
extern sn_entries TTY_GROUP_LIST;
// Value lists of NODE and SCENE ('|'-separated, beginning with '|'); the
// parameter records refer to these texts.
extern std::string TTY_NODE_OPTIONLIST;
extern std::string TTY_SCENE_OPTIONLIST;

// Kinds of process_sn_list.
constexpr int SN_SCENES = 0;
constexpr int SN_NODES = 1;

// Replaces the entries of that id by a copy of the entry (without items), in
// the list's order: entries without type by id, nodes with type by name.
void update_sn_list(sn_entries& list, const sn_list& entry);
void del_sn_list(sn_entries& list);
void del_sn_list_id(sn_entries& list, uint8_t id);
sn_list* find_sn_list_id(sn_entries& list, uint8_t id);
// Position of the entry with that id, the list length when absent.
int get_sn_list_idx(const sn_entries& list, uint8_t id);
// Id of the entry at that position, 0xFF when the list is shorter.
uint8_t get_sn_list_id(const sn_entries& list, int position);

// Rebuilds the value list of the kind, lets every type-19 device declare its
// MASTER parameters again and, with a port, rewrites the listing file.
void process_sn_list(serial_interface* iface, int kind);
// /var/cache/qovd_klf200_<tty>.txt, only when a list holds anything.
void save_klf200_list(serial_interface* iface);
// The path of that listing file.
std::string klf200_listing_path(const serial_interface* iface);
// Asks for the content of the scene after the one being fetched.
void query_scene_information(serial_interface* iface);
// Appends the node settings of a scene information notification.
void process_scene_information(serial_interface* iface, const uint8_t* packet);
// The node, scene and group messages of the receive loop.
void klf200_list_frame(serial_interface* iface, const uint8_t* packet);
