// The address list: who sent what, and whether any device knew the sender.
#include "registry/address_list.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <unordered_map>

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

// An entry's identity: kind, sub-kind (not for wireless M-Bus), interface and address.
struct entry_key {
  uint8_t kind = 0;
  uint8_t sub_kind = 0;
  char iface_name[11] = {};
  char address[10] = {};
  bool operator==(const entry_key& o) const {
    return kind == o.kind && sub_kind == o.sub_kind && std::strcmp(iface_name, o.iface_name) == 0 &&
           std::strcmp(address, o.address) == 0;
  }
};
struct entry_hash {
  size_t operator()(const entry_key& k) const {
    uint64_t h = 1469598103934665603ull;  // 64-bit FNV-1a, also on 32-bit targets
    auto mix = [&](const char* p) {
      for (; *p; p++) h = (h ^ static_cast<unsigned char>(*p)) * 1099511628211ull;
      h = (h ^ 0xFF) * 1099511628211ull;
    };
    h = (h ^ k.kind) * 1099511628211ull;
    h = (h ^ k.sub_kind) * 1099511628211ull;
    mix(k.iface_name);
    mix(k.address);
    return static_cast<size_t>(h);
  }
};

entry_key key_of(uint8_t kind, uint8_t sub_kind, const char* iface_name, const char* address) {
  entry_key k;
  k.kind = kind;
  k.sub_kind = kind == RCV_WMBUS ? 0 : sub_kind;
  std::snprintf(k.iface_name, sizeof k.iface_name, "%s", iface_name);
  std::snprintf(k.address, sizeof k.address, "%s", address);
  return k;
}
entry_key key_of(const rcv_address* a) { return key_of(a->kind, a->sub_kind, a->iface_name, a->address); }

std::unordered_map<entry_key, rcv_address*, entry_hash> entries;
rcv_address* oldest = nullptr;  // the list's last entry

void unlink(rcv_address* a) {
  (a->prev ? a->prev->next : dev_addr_list) = a->next;
  (a->next ? a->next->prev : oldest) = a->prev;
  a->next = a->prev = nullptr;
}

void push_front(rcv_address* a) {
  a->prev = nullptr;
  a->next = dev_addr_list;
  (dev_addr_list ? dev_addr_list->prev : oldest) = a;
  dev_addr_list = a;
}

// Entries unseen for the keep time go, oldest first: the list is in the
// order of the receptions, so the walk ends at the first one still kept.
void expire(uint32_t now) {
  const uint32_t keep = address_keep_seconds();
  while (rcv_address* a = oldest) {
    if (!(now - a->last_seen >= keep && a->last_seen <= now)) break;
    entries.erase(key_of(a));
    unlink(a);
    delete a;
  }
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
  const entry_key key = key_of(s.kind, s.sub_kind, iface_name, s.address);
  rcv_address* a = nullptr;
  if (const auto found = entries.find(key); found != entries.end()) {
    a = found->second;
    unlink(a);
  } else {
    a = new (std::nothrow) rcv_address();
    if (!a) return;  // this reception is not recorded
    try {
      entries.emplace(key, a);
    } catch (const std::bad_alloc&) {
      delete a;
      return;
    }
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
  push_front(a);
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
  oldest = nullptr;
  entries.clear();
}
