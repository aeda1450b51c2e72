// A query result of an Alpha2 controller read back in the daemon: the
// compact lines of the child's output applied to the controller record and
// to the devices of its heat areas.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/config.h"
#include "core/log.h"
#include "core/strutil.h"
#include "gateways/alpha2_controller.h"
#include "gateways/alpha2_device.h"
#include "registry/events.h"

namespace {

struct query_result {
  std::optional<std::string> address, id;
  std::string mac;
  uint16_t port = 0;
  int16_t status = 0, cooling = 0, vacation_state = 0, vacation_temperature = 0;
  char start[16] = {}, end[16] = {};
  alpha2_area_slot slots[ALPHA2_AREAS];
};

void read_lines(FILE* f, const char* path, query_result& r) {
  char buf[202];
  int filled = 0;
  int16_t number = 0;
  std::string name;
  bool named = false;
  const bool trace = par_num(P_LOGLEVEL) >= 2;
  while (filled < ALPHA2_AREAS && std::fgets(buf, sizeof buf, f)) {
    size_t n = std::strlen(buf);
    const bool whole = n && buf[n - 1] == '\n';
    while (n && static_cast<unsigned char>(buf[n - 1]) < 32) buf[--n] = 0;
    if (!whole) {  // a longer line is read to its end and dropped
      int c;
      while ((c = std::fgetc(f)) != EOF && c != '\n') {
      }
      continue;
    }
    if (trace) ddprintf("%s: %s\n", path, buf);
    const char* v = buf + 1;
    switch (buf[0]) {
      case 'A': if (!r.address) r.address = std::string(v); break;
      case 'N': if (!r.id) r.id = std::string(v); break;
      case 'M': r.mac = v; break;
      case 'P': if (!r.port) r.port = static_cast<uint16_t>(std::strtoul(v, nullptr, 10)); break;
      case 'S': r.status = static_cast<int16_t>(std::strtol(v, nullptr, 10)); break;
      case 'V':
        r.start[0] = r.end[0] = 0;
        std::sscanf(v, "%hd %hd %hd %15s %15s", &r.cooling, &r.vacation_state, &r.vacation_temperature, r.start, r.end);
        break;
      case 'R': {
        char* rest = nullptr;
        number = static_cast<int16_t>(std::strtol(v, &rest, 10));
        name = rest && *rest == ' ' ? rest + 1 : "";
        named = true;
        break;
      }
      case 'H': {
        alpha2_area_slot& s = r.slots[filled++];
        if (named) {
          s.number = number;
          s.name = name;
        }
        named = false;
        const char* p = v;
        for (int i = 0; i < H_COUNT; i++) {
          char* end = nullptr;
          const long x = std::strtol(p, &end, 10);
          if (end == p) break;
          s.v[i] = static_cast<int16_t>(x);
          p = end;
        }
        break;
      }
      default: break;
    }
  }
}

// Twelve hexadecimal digits as six bytes; missing digits count as 0.
void store_mac(alpha2_controller& c, const std::string& digits) {
  for (int i = 0; i < 6; i++) {
    char pair[3] = {'0', '0', 0};
    for (int k = 0; k < 2; k++) {
      const size_t at = static_cast<size_t>(i * 2 + k);
      if (at < digits.size() && ishex(static_cast<unsigned char>(digits[at]))) pair[k] = digits[at];
    }
    c.mac[i] = hex2byte(pair);
  }
}

void rebuild_rooms(alpha2_controller& c, const query_result& r) {
  c.rooms.reset();
  c.virtual_rooms.reset();
  bool any_name = false;
  for (const alpha2_area_slot& s : r.slots) any_name = any_name || !s.name.empty();
  if (!any_name) return;
  c.rooms = "*";
  c.virtual_rooms = "*";
  for (const alpha2_area_slot& s : r.slots) {
    if (s.number < 1 || s.number > ALPHA2_AREAS) continue;
    c.reported_target[s.number - 1] = static_cast<uint16_t>(s.v[H_T_TARGET]);
    if (s.name.empty()) continue;
    std::string& list = s.v[H_IODEVICE_TYPE] == 8 ? *c.virtual_rooms : *c.rooms;
    list += "," + std::to_string(s.number) + ": " + s.name;
  }
}

}  // namespace

void alpha2_read_query_result(const char* path) {
  FILE* f = path ? std::fopen(path, "r") : nullptr;
  if (!f) return;
  query_result r;
  read_lines(f, path, r);
  std::fclose(f);
  if (!r.address) return;
  alpha2_controller* c = alpha2_adr_hash(r.address->c_str(), r.port, 1);
  if (!c) return;
  c->id = r.id;
  store_mac(*c, r.mac);
  c->cooling = r.cooling;
  c->vacation_temperature = r.vacation_temperature;
  const bool vacation_changed = r.vacation_state != c->vacation_state || std::strcmp(r.start, c->vacation_start) ||
                                std::strcmp(r.end, c->vacation_end);
  c->vacation_state = r.vacation_state;
  std::snprintf(c->vacation_start, sizeof c->vacation_start, "%s", r.start);
  std::snprintf(c->vacation_end, sizeof c->vacation_end, "%s", r.end);
  const uint16_t old = c->status;
  c->status = static_cast<uint16_t>(r.status);
  const uint16_t mask = (old ^ c->status) & 0xFF;
  rebuild_rooms(*c, r);
  for (device* dev = device_list; dev; dev = dev->next) {
    alpha2_device* d = alpha2_of(dev);
    if (!d || !d->address || *d->address != *r.address) continue;
    if (d->heat_area < 1 || d->heat_area > ALPHA2_AREAS) continue;
    for (const alpha2_area_slot& s : r.slots) {
      if (s.number != d->heat_area) continue;
      alpha2_apply_heat_area(d, s, mask, vacation_changed);
      break;
    }
  }
  send_rpc_events(0);
}

void exec_handler_alpha2_all(int16_t, uint32_t, int16_t, int status, child_data*, const char* outpath) {
  if (status == 0 && outpath && *outpath) alpha2_read_query_result(outpath);
}
