// The node, scene and group lists and the NODE and SCENE value lists.
#include "gateways/klf200_lists.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "gateways/klf200_device.h"
#include "registry/device.h"

// Keeps the lists as ordered vectors and turns the node and scene lists into value-list text.
// Changing a list does not touch its text: process_sn_list has to follow, which rebuilds the text
// and has the devices declare their parameters again. A pointer from find_sn_list_id or a position
// from get_sn_list_idx holds only until the list next changes.
sn_entries TTY_NODE_LIST;
sn_entries TTY_SCENE_LIST;
sn_entries TTY_GROUP_LIST;
std::string TTY_NODE_OPTIONLIST;
std::string TTY_SCENE_OPTIONLIST;

namespace {

// True when the new entry goes before this one.
bool goes_before(const sn_list& entry, const sn_list& other) {
  if (entry.type == 0) return other.id > entry.id;
  // Names compare by byte value, so "Zone" stands before "attic"; the id decides between equal
  // names.
  const int c = std::strcmp(other.name, entry.name);
  return c > 0 || (c == 0 && other.id > entry.id);
}

// An element's name: '|' would split the value list, a blank stands in.
std::string element_name(const char* name) {
  std::string text = name;
  std::replace(text.begin(), text.end(), '|', ' ');
  return text;
}

// Entries follow list order, so counted from 0 an entry's place is the position get_sn_list_id
// takes. The closing "invalid node" stands one past the last node, where that function returns
// 0xFF.
std::string node_values() {
  std::string text;
  for (const sn_list& n : TTY_NODE_LIST) {
    char head[24];
    std::snprintf(head, sizeof head, "|%hhu: [%03X] ", n.id, n.type);
    text += head + element_name(n.name);
  }
  return text + "|invalid node";
}

// Here the place of an entry is the scene id itself, so gaps are filled with bare numbers: scenes
// 1 "A" and 3 "B" give "|0|1: A|2|3: B".
std::string scene_values() {
  int max = 0;
  for (const sn_list& s : TTY_SCENE_LIST) max = std::max(max, int{s.id});
  // A remote's channel may hold a scene id above those in the list; the text is extended to cover
  // it.
  for (device* dev = device_list; dev; dev = dev->next) {
    klf200_device* d = as_klf200(dev);
    if (!d || klf200_kind_of(d) != KLF_REMOTE) continue;
    for (int ch = 1; ch <= klf200_channels(d); ch++) max = std::max(max, int{d->scene[ch - 1]});
  }
  std::string text;
  for (int n = 0; n <= max; n++) {
    text += "|" + std::to_string(n);
    for (const sn_list& s : TTY_SCENE_LIST)
      if (s.id == n) {
        text += ": " + element_name(s.name);
        break;
      }
  }
  return text;
}

}  // namespace

void update_sn_list(sn_entries& list, const sn_list& entry) {
  // The old entry goes before the copy is made, so the argument must not refer to an element of
  // this same list.
  del_sn_list_id(list, entry.id);
  sn_list copy = entry;
  copy.items.clear();
  copy.name[64] = 0;
  auto at = std::find_if(list.begin(), list.end(), [&](const sn_list& other) { return goes_before(copy, other); });
  list.insert(at, std::move(copy));
}

void del_sn_list(sn_entries& list) { list.clear(); }

void del_sn_list_id(sn_entries& list, uint8_t id) {
  std::erase_if(list, [id](const sn_list& e) { return e.id == id; });
}

sn_list* find_sn_list_id(sn_entries& list, uint8_t id) {
  for (sn_list& e : list)
    if (e.id == id) return &e;
  return nullptr;
}

int get_sn_list_idx(const sn_entries& list, uint8_t id) {
  for (size_t i = 0; i < list.size(); i++)
    if (list[i].id == id) return static_cast<int>(i);
  return static_cast<int>(list.size());
}

uint8_t get_sn_list_id(const sn_entries& list, int position) {
  if (position < 0 || static_cast<size_t>(position) >= list.size()) return 0xFF;
  return list[static_cast<size_t>(position)].id;
}

void process_sn_list(serial_interface* iface, int kind) {
  std::string& values = kind == SN_NODES ? TTY_NODE_OPTIONLIST : TTY_SCENE_OPTIONLIST;
  // The parameter records point at the text: the old one lives on until
  // every device has declared its parameters with the new one.
  std::string old = std::move(values);
  values = kind == SN_NODES ? node_values() : scene_values();
  for (device* dev = device_list; dev; dev = dev->next)
    if (dev->type == KLF200_TYPE) _klf200_sync_paramsets(dev, 99, 1);
  // Without a port the text and the devices are still brought up to date; only the listing file is
  // left alone.
  if (iface) save_klf200_list(iface);
}
