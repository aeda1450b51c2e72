// Node selection of a node device (the configured list or group, and the one
// for the next command) and the priority level lock texts.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/strutil.h"
#include "gateways/klf200_device.h"

namespace {

// Separators between node numbers: below '0', or 0x80 and above.
bool separator(char c) { return static_cast<signed char>(c) < '0'; }

// The highest node number accepted, equal to the upper limit of the NODE parameter.
constexpr int MAX_NODE = 199;

}  // namespace

// A list stores no length: it ends at the first KLF_NO_NODE, or after KLF_NODES entries when it is
// full. Whatever stands behind the end mark does not count.
int node_count(const uint8_t* list) {
  int n = 0;
  while (n < KLF_NODES && list[n] != KLF_NO_NODE) n++;
  return n;
}

// Tells whether the node may be added: it must be in range and not in the list yet, so false can
// also mean a duplicate.
bool is_valid_id(const uint8_t* list, int node) {
  if (node < 0 || node > MAX_NODE) return false;
  const int n = node_count(list);
  for (int i = 0; i < n; i++)
    if (list[i] == node) return false;
  return true;
}

// Returns the node's position counted from 1, whether it was added now or was already there, and 0
// when the list is full.
int add_node(uint8_t* list, uint8_t node) {
  const int n = node_count(list);
  for (int i = 0; i < n; i++)
    if (list[i] == node) return i + 1;
  if (n == KLF_NODES) return 0;
  list[n] = node;
  // A list that has just become full has no room for the end mark; node_count then stops at
  // KLF_NODES.
  if (n + 1 < KLF_NODES) list[n + 1] = KLF_NO_NODE;
  return n + 1;
}

// Makes the configured selection the one for the next command. List and group go together, since
// get_nodes prefers the list and would hide the group behind old nodes.
void copy_nodes(klf200_device* d) {
  std::memcpy(d->nodes_now, d->nodes_set, sizeof d->nodes_now);
  d->group_now = d->group;
}

void set_nodes(klf200_device* d, int channel, const char* text) {
  uint8_t* list = channel == -1 ? d->nodes_set : d->nodes_now;
  int16_t& group = channel == -1 ? d->group : d->group_now;
  group = -1;
  // Both the group and the list are cleared first, so a text that names neither, or a null one,
  // leaves an empty selection.
  std::memset(list, KLF_NO_NODE, KLF_NODES);
  if (!text) text = "";
  // A G anywhere in the text selects a group and no nodes are read: "G12" gives group 12, while
  // "G0" and "G300" leave no group.
  if (const char* g = std::strchr(text, 'G')) {
    const long number = std::strtol(g + 1, nullptr, 10);
    if (number >= 1 && number <= 255) group = static_cast<int16_t>(number);
  } else {
    int taken = 0;
    for (const char* p = text; *p && taken < KLF_NODES;) {
      // A minus sign is a separator like a comma, so "3-5" means nodes 3 and 5, not a range.
      if (separator(*p)) {
        p++;
        continue;
      }
      // Any other character ends the reading but keeps the nodes so far: "3,5x7" gives 3 and 5.
      if (*p < '0' || *p > '9') break;
      long number = 0;
      // Growth stops once the number is above MAX_NODE, so a long row of digits cannot overflow;
      // the rest is only skipped, and is_valid_id rejects the result.
      for (; *p >= '0' && *p <= '9'; p++)
        if (number <= MAX_NODE) number = number * 10 + (*p - '0');  // larger ones stay too large
      // A duplicate takes no place: "5,5,7" gives 5 and 7.
      if (is_valid_id(list, static_cast<int>(number))) {
        list[taken++] = static_cast<uint8_t>(number);
        if (taken < KLF_NODES) list[taken] = KLF_NO_NODE;
      }
    }
  }
  // A new configured selection also replaces one set for the next command.
  if (channel == -1) copy_nodes(d);
}

std::string get_nodes(const klf200_device* d, int channel) {
  const uint8_t* list = channel == -1 ? d->nodes_set : d->nodes_now;
  const int16_t group = channel == -1 ? d->group : d->group_now;
  const int n = node_count(list);
  char text[16];
  if (n == 0) {
    if (group >= 0) {
      std::snprintf(text, sizeof text, "G%hd", group);
      return text;
    }
    // Without nodes or group the device level reads as empty, while the channel names the device's
    // own node, the one a command would mean.
    if (channel == -1) return "";
    std::snprintf(text, sizeof text, "%hhu", d->node_id);
    return text;
  }
  std::string out;
  for (int i = 0; i < n; i++) out += (i ? "," : "") + std::to_string(list[i]);
  return out;
}

// Reads "levels,time" into eight two-bit levels, the first in the top bits, and a lock code where
// n stands for (n + 1) * 30 seconds.
void parse_pli(const char* text, uint16_t& word, uint8_t& lock_code) {
  if (!text) text = "";
  // Levels not given stay 3. Digits are shifted in from the right, so a single "0" gives 0xFFFC
  // and sets the last level, not the first.
  word = 0xFFFF;
  const char* p = text;
  // The hexadecimal form takes up to four digits, and missing ones count as leading zeros: "x1F"
  // is 0x001F. An x without digits leaves 0xFFFF.
  if (*p == 'x') {
    p++;
    uint32_t v = 0;
    int digits = 0;
    for (; digits < 4 && ishex(static_cast<unsigned char>(*p)); digits++, p++) v = v * 16 + hex2nibble(*p);
    if (digits) word = static_cast<uint16_t>(v);
  } else {
    for (; *p >= '0' && *p <= '3'; p++) word = static_cast<uint16_t>(word << 2 | (*p - '0'));
  }
  lock_code = 0;
  // Searched from the start of the text, so the time is found wherever the reading of the levels
  // stopped. Without a comma the code stays 0, which is 30 seconds.
  const char* comma = std::strchr(text, ',');
  if (!comma) return;
  const char* t = comma + 1;
  while (*t == ' ') t++;
  if (*t == 'u') {
    lock_code = 255;
    return;
  }
  const long seconds = std::strtol(t, nullptr, 10);
  // The division rounds to the nearest step: 44 gives 29 / 30 = 0, so 30 s, and 45 gives code 1,
  // so 60 s. From 7665 on it would reach 255, the code of "u", hence the cap at 254; below -14 it
  // would turn negative.
  if (seconds < -14)
    lock_code = 0;
  else if (seconds >= 7665)
    lock_code = 254;
  else
    lock_code = static_cast<uint8_t>((seconds - 15) / 30);
}

// The reverse of parse_pli, with all eight levels written out. The text can be read back with or
// without the unit, since strtol stops at the "s".
std::string pli_text(uint16_t word, uint8_t lock_code, bool with_unit) {
  std::string text;
  for (int level = 0; level < 8; level++) text += static_cast<char>('0' + ((word >> (14 - 2 * level)) & 3));
  text += ',';
  if (lock_code == 255) return text + "u";
  return text + std::to_string((lock_code + 1) * 30) + (with_unit ? "s" : "");
}
