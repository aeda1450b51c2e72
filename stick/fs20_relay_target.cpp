// FS20 relays: the target channel as the controller describes it (block 28
// of the text block file): its address, type and object id, then each
// datapoint's name and id; or one of the daemon's own devices.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/log.h"
#include "registry/script_queries.h"
#include "registry/script_text.h"
#include "stick/fs20_records.h"

namespace {

std::vector<std::string> split(const std::string& text, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(sep, start);
    out.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return out;
    start = end + 1;
  }
}

bool one_of(const char* type, std::initializer_list<const char*> names) {
  for (const char* n : names)
    if (std::strcmp(type, n) == 0) return true;
  return false;
}

// The slot of a datapoint's id by the channel's type, -1 for none.
int id_slot(const char* hss_type, const std::string& name) {
  if (one_of(hss_type, {"DIMMER", "DIMMER_VIRTUAL_RECEIVER"})) {
    if (name == "LEVEL") return 1;
    if (name == "ON_TIME") return 2;
    if (name == "OLD_LEVEL") return 3;
    if (name == "RAMP_TIME") return 4;
    return -1;
  }
  if (one_of(hss_type, {"BLIND", "JALOUSIE", "WINMATIC", "SHUTTER_VIRTUAL_RECEIVER", "BLIND_VIRTUAL_RECEIVER"})) {
    if (name == "LEVEL") return 1;
    if (name == "STOP") return 3;
    if (name == "WORKING" || name == "PROCESS") return 4;
    return -1;
  }
  if (name == "STATE" || name == "LEVEL") return 1;
  if (name == "ON_TIME") return 2;
  return -1;
}

int32_t id_of(const std::string& text) {
  const long v = std::strtol(text.c_str(), nullptr, 10);
  return v > 0 && v < INT32_MAX ? static_cast<int32_t>(v) : 0;
}

void trace_target(const qov_fs20_relay* r) {
  const int32_t* t = r->target;
  if (one_of(r->hss_type, {"DIMMER", "DIMMER_VIRTUAL_RECEIVER"}))
    ddprintf("CHANNEL(%d), LEVEL(%d), ON_TIME(%d), OLD_LEVEL(%d), RAMP_TIME(%d)\n", t[0], t[1], t[2], t[3], t[4]);
  else if (one_of(r->hss_type, {"BLIND", "JALOUSIE", "WINMATIC", "SHUTTER_VIRTUAL_RECEIVER", "BLIND_VIRTUAL_RECEIVER"}))
    ddprintf("CHANNEL(%d), LEVEL(%d), STOP(%d), WORKING(%d)\n", t[0], t[1], t[3], t[4]);
  else
    ddprintf("CHANNEL(%d), STATE(%d), ON_TIME(%d)\n", t[0], t[1], t[2]);
}

void read_answer(qov_fs20_relay* r, std::string answer) {
  while (!answer.empty() && static_cast<unsigned char>(answer.back()) <= ' ') answer.pop_back();
  const std::vector<std::string> fields = split(answer, '|');
  // Only an address is taken: the relay writes it into its store line and scripts.
  if (!fields[0].empty() && is_ccu_address(fields[0].c_str()))
    std::snprintf(r->ccud, sizeof r->ccud, "%s", fields[0].c_str());
  std::memset(r->target, 0, sizeof r->target);
  r->hss_type[0] = 0;
  if (fields.size() < 2) return;
  const std::string& channel = fields[1];
  const size_t blank = channel.find(' ');
  std::snprintf(r->hss_type, sizeof r->hss_type, "%s", channel.substr(0, blank).c_str());
  if (std::strncmp(r->ccud, "QOV", 3) == 0) {
    std::strncat(r->hss_type, "-QOV", sizeof r->hss_type - std::strlen(r->hss_type) - 1);
    int type = 0, serial = 0, ch = 0;
    if (std::sscanf(r->ccud, "QOV%2d%5d:%d", &type, &serial, &ch) >= 2) {
      r->target[0] = type;
      r->target[1] = serial;
      r->target[2] = ch;
    }
    return;
  }
  if (blank != std::string::npos) r->target[0] = id_of(channel.substr(blank + 1));
  for (size_t i = 2; i < fields.size(); i++) {
    const size_t b = fields[i].find(' ');
    if (b == std::string::npos) continue;
    const int slot = id_slot(r->hss_type, fields[i].substr(0, b));
    if (slot > 0) r->target[slot] = id_of(fields[i].substr(b + 1));
  }
  if (r->target[0] == 0) r->hss_type[0] = 0;
}

void take_answer(qov_fs20_relay* r, const std::string& address, const std::optional<std::string>& answer) {
  ddprintf("parse_CCU_device_info_relais('%s'): '%s'\n", address.c_str(), answer ? answer->c_str() : "");
  // Without an answer the relay keeps the target it has.
  if (!answer) return;
  read_answer(r, *answer);
  trace_target(r);
}

// The latest look-up of each relay: an answer to an earlier one, come late,
// is not taken.
std::map<int32_t, uint64_t> latest_lookup;
uint64_t lookups_made = 0;

}  // namespace

void parse_CCU_device_info_relais(device* relay, const char* address) {
  qov_fs20_relay* r = as_fs20_relay(relay);
  if (!r) return;
  const std::string asked = address ? address : "";
  if (asked.empty()) {
    latest_lookup.erase(r->serial);
    r->ccud[0] = 0;
    take_answer(r, asked, std::string());
    return;
  }
  // The engine answers in a later turn of the loop; the relay keeps its
  // target until then.
  const int32_t serial = r->serial;
  const uint64_t lookup = ++lookups_made;
  latest_lookup[serial] = lookup;
  get_CCU_device_info_then(par(P_HM_HOST), hm_scriptport, asked.c_str(),
                           [serial, lookup, asked](std::optional<std::string> answer) {
                             qov_fs20_relay* now = as_fs20_relay(internal_find_device(FS20_RELAY, serial));
                             auto latest = latest_lookup.find(serial);
                             if (!now || latest == latest_lookup.end() || latest->second != lookup) return;
                             latest_lookup.erase(latest);
                             take_answer(now, asked, answer);
                           });
}

void _setup_qov_fs20_device(device* dev) {
  qov_fs20_relay* r = as_fs20_relay(dev);
  if (!r) return;
  ddprintf("parse device info (fs20-relais) QOV%02d%05d\n", FS20_RELAY, r->serial);
  const std::string address = r->ccud;
  parse_CCU_device_info_relais(r, address.c_str());
}
