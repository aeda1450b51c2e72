// The listing file of the gateway's nodes, scenes and groups for the user:
// /var/cache/qovd_klf200_<tty>.txt, rewritten whole after every change.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>

#include "core/file_replace.h"
#include "core/sysroot.h"
#include "gateways/klf200_lists.h"
#include "gateways/klf200_names.h"
#include "gateways/klf200_link.h"

namespace {

// Puts the listing together in memory, one tab-separated table for each list that holds entries,
// and hands the finished text to replace_file_contents in a single call. The port name goes into
// both the heading and the path, so the file belongs to one port. When all three lists are empty,
// saving returns before it touches the file, so an earlier listing stays as it was.
constexpr const char* LISTING_BASE = "/var/cache/qovd_klf200";

// Cuts its result at 255 characters; the callers append the element names outside it, so their
// length does not count here.
std::string format(const char* fmt, auto... args) {
  char buf[256];
  std::snprintf(buf, sizeof buf, fmt, args...);
  return buf;
}

void nodes_part(std::string& out) {
  if (TTY_NODE_LIST.empty()) return;
  out += "nodeID\tatst\tatype\tstype\tpgrp\tptype\tnvar\tserial\t\t\tname\n";
  for (const sn_list& n : TTY_NODE_LIST) {
    const uint8_t* s = n.data;
    // The combined type is shown whole and split: 0x0081 gives atype 2 (0x81 >> 6) and stype 1
    // (0x81 & 0x3F).
    out += format("%hhu\t%04X\t%hu\t%hu\t%hhu\t%hhu\t%hhu\t%02X%02X%02X%02X%02X%02X%02X%02X\t", n.id, n.type,
                  static_cast<unsigned short>(n.type >> 6), static_cast<unsigned short>(n.type & 0x3F), n.b1, n.b2,
                  n.variation, s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7]);
    out += std::string(n.name) + "\n";
  }
  out += "\n";
}

void scenes_part(std::string& out) {
  if (TTY_SCENE_LIST.empty()) return;
  out += "sceneID\tname\n";
  for (const sn_list& s : TTY_SCENE_LIST) {
    out += format("%hhu\t", s.id) + s.name + "\n";
    for (const sn_item& item : s.items) {
      const std::string param = item.param == 0 ? "MP" : format("FP%hhu", item.param);
      out += format("\t  node[%hhu].%s = %04X\n", item.node, param.c_str(), item.value);
    }
  }
  out += "\n";
}

void groups_part(std::string& out) {
  if (TTY_GROUP_LIST.empty()) return;
  out += "groupID\ttype\tname\t>> nodeIDs\n";
  for (const sn_list& g : TTY_GROUP_LIST) {
    // The range test comes first, so the name lookup only sees group types 0 to 2.
    const char* type = g.b2 > 2 ? "?" : GetIdStr(group_type, g.b2);
    out += format("%hhu\t%hhu:%s\t", g.id, g.b2, type) + g.name + "\t>>";
    // Node n is bit n % 8 of byte n / 8, lowest bit first: node 10 is 0x04 in data[1]. 200 nodes
    // fill the 25 bytes exactly.
    for (int node = 0; node < 200; node++)
      if (g.data[node / 8] & (1 << (node % 8))) out += " " + std::to_string(node);
    out += "\n";
  }
  out += "\n";
}

}  // namespace

std::string klf200_listing_path(const serial_interface* iface) {
  std::string tty = iface->tty;
  // A '/' left in the port name would be read as a directory in the path.
  std::replace(tty.begin(), tty.end(), '/', '_');
  return sys_path(std::string(LISTING_BASE) + "_" + tty + ".txt");
}

void save_klf200_list(serial_interface* iface) {
  if (!iface) return;
  if (TTY_NODE_LIST.empty() && TTY_SCENE_LIST.empty() && TTY_GROUP_LIST.empty()) return;
  const time_t now = klf200_clock();
  struct tm local {};
  localtime_r(&now, &local);
  char when[64] = "";
  std::strftime(when, sizeof when, "%d.%m.%Y %X", &local);
  std::string out = "TTY: " + std::string(iface->tty) + ", updated: " + when + "\n\n";
  nodes_part(out);
  scenes_part(out);
  groups_part(out);
  (void)replace_file_contents(klf200_listing_path(iface), out);  // a file that cannot be written is skipped
}
