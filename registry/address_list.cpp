// The address list: who sent what, and whether any device knew the sender.
#include "registry/address_list.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "core/config.h"
#include "core/serial_iface.h"

rcv_address* dev_addr_list = nullptr;

namespace {

// What a reception says about its sender.
struct sender {
  uint8_t kind = 0;
  uint8_t sub_kind = 0;
  char address[10] = {};
};

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 0;
}

// Up to n characters of the text from pos (the text may be shorter).
void take(char (&out)[10], const char* text, size_t len, size_t pos, size_t n) {
  size_t k = 0;
  for (; k < n && pos + k < len && k < sizeof out - 1; k++) out[k] = text[pos + k];
  out[k] = 0;
}

bool at(const char* text, size_t len, size_t pos, const char* what) {
  const size_t n = std::strlen(what);
  return pos + n <= len && std::memcmp(text + pos, what, n) == 0;
}

// Two characters at pos read below "64" as text.
bool below_64(const char* text, size_t len, size_t pos) {
  return pos + 2 <= len && std::strncmp(text + pos, "64", 2) < 0;
}

// A stick line's sender by its first character; false when it names none.
bool text_line_sender(const char* line, sender& s) {
  const size_t len = std::strlen(line);
  if (len <= 8) return false;
  switch (line[0]) {
    case 'A':
      if (len <= 20) return false;
      take(s.address, line, len, 9, 6);
      s.sub_kind = len > 34 && at(line, len, 1, "10") && at(line, len, 7, "53") && at(line, len, 22, "14") &&
                   at(line, len, 25, "0200");
      s.kind = RCV_ASKSIN;
      return true;
    case 'E':
      take(s.address, line, len, 1, 4);
      s.sub_kind = static_cast<uint8_t>(hex_value(line[2]));
      s.kind = RCV_EM;
      return true;
    case 'F':
      take(s.address, line, len, 1, 6);
      s.kind = RCV_FS20;
      return true;
    case 'H':
      take(s.address, line, len, 1, 4);
      s.sub_kind = static_cast<uint8_t>(hex_value(line[6]));
      s.kind = RCV_HMS;
      return true;
    case 'K':
      s.kind = RCV_WEATHER;
      if (line[2] == '1' || line[2] == '4') {
        s.sub_kind = static_cast<uint8_t>(line[2] - '0');
        std::snprintf(s.address, sizeof s.address, "%X", hex_value(line[1]) & 7);
      }
      return true;
    case 'S':
      take(s.address, line, len, 3, 8);
      s.kind = RCV_S_LINE;
      return true;
    case 'T':
      if (!below_64(line, len, 1) || !below_64(line, len, 3) || line[5] != '0') return false;
      take(s.address, line, len, 1, 4);
      s.kind = RCV_FHT;
      return true;
    case 't':
      s.kind = RCV_T_LINE;
      if (line[1] == 'A') {
        const auto byte = static_cast<int8_t>(hex_value(line[3]) << 4 | hex_value(line[4]));
        std::snprintf(s.address, sizeof s.address, "%d", byte >> 1);
        s.sub_kind = static_cast<uint8_t>(hex_value(line[2]));
      }
      return true;
    default:
      return false;
  }
}

// A radio sender of a protocol layer: the sub-kind byte, then 8 characters.
bool layer_sender(const char* data, uint8_t kind, sender& s) {
  if (!*data) return false;
  s.kind = kind;
  s.sub_kind = static_cast<uint8_t>(data[0]);
  take(s.address, data, std::strlen(data), 1, 8);
  return true;
}

void expire(uint32_t now) {
  const uint32_t keep = address_keep_seconds();
  rcv_address** link = &dev_addr_list;
  while (rcv_address* a = *link) {
    if (now - a->last_seen >= keep && a->last_seen <= now) {
      *link = a->next;
      delete a;
    } else {
      link = &a->next;
    }
  }
}

// Unlinks and returns the entry of this sender on that interface, or none.
rcv_address* unlink_entry(const sender& s, const char* iface_name) {
  for (rcv_address** link = &dev_addr_list; *link; link = &(*link)->next) {
    rcv_address* a = *link;
    if (a->kind != s.kind) continue;
    if (s.kind != RCV_WMBUS && a->sub_kind != s.sub_kind) continue;
    if (std::strcmp(a->address, s.address) != 0 || std::strcmp(a->iface_name, iface_name) != 0) continue;
    *link = a->next;
    a->next = nullptr;
    return a;
  }
  return nullptr;
}

}  // namespace

uint32_t address_keep_seconds() {
  const long minutes = par_num(P_ADDRESS_BUFFER);
  if (minutes == 0) return 3600;
  if (minutes < 2) return 120;
  if (minutes > static_cast<long>(0xFFFFFFFFu / 60)) return 0xFFFFFFFFu;
  return static_cast<uint32_t>(minutes) * 60;
}

void check_rcv_address(uint8_t kind, const char* data, serial_interface* iface, uint8_t consumers,
                       const char* info) {
  if (!data) return;
  sender s;
  bool known;
  if (kind == IFACE_QOV || kind == IFACE_WDE1)
    known = text_line_sender(data, s);
  else if (kind == IFACE_ESP2 || (iface && iface->type == IFACE_ESP3))
    known = layer_sender(data, RCV_ENOCEAN, s);
  else if (kind == IFACE_WMOD)
    known = layer_sender(data, RCV_WMBUS, s);
  else
    known = false;
  if (!known) return;

  const auto now = static_cast<uint32_t>(time(nullptr));
  expire(now);

  char iface_name[11] = {};
  if (iface) std::snprintf(iface_name, sizeof iface_name, "%s", iface->tty);
  rcv_address* a = unlink_entry(s, iface_name);
  if (!a) {
    a = new (std::nothrow) rcv_address();
    if (!a) return;  // this reception is not recorded
  }
  a->counters[0]++;
  a->last_seen = now;
  a->kind = s.kind;
  a->consumers = consumers;
  a->sub_kind = s.sub_kind;
  std::memcpy(a->iface_name, iface_name, sizeof a->iface_name);
  std::memcpy(a->address, s.address, sizeof a->address);
  try {
    if (info && *info)
      a->info = std::string(info);
    else
      a->info.reset();
  } catch (const std::bad_alloc&) {
    a->info.reset();
  }
  a->next = dev_addr_list;
  dev_addr_list = a;
}

void shift_address_counters() {
  for (rcv_address* a = dev_addr_list; a; a = a->next)
    for (int i = RCV_COUNTERS - 1; i > 0; i--) a->counters[i] = a->counters[i - 1];
}

void free_address_list() {
  while (rcv_address* a = dev_addr_list) {
    dev_addr_list = a->next;
    delete a;
  }
}
