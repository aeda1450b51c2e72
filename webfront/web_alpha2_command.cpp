// The zone editor's buttons as commands of the Alpha2 controller.
#include <cstdlib>
#include <vector>

#include "core/strutil.h"
#include "webfront/web_alpha2.h"

namespace {

constexpr int max_zones = 12;

// The zones of room a in the zone map, in zone order, except zone b.
std::vector<int16_t> zones_of(int16_t a, int16_t b, const std::string& hc) {
  std::vector<int16_t> zones;
  int16_t zone = 1;
  for (size_t at = 0; at <= hc.size() && zones.size() < max_zones; zone++) {
    size_t cut = hc.find('_', at);
    const std::string segment = hc.substr(at, cut == std::string::npos ? std::string::npos : cut - at);
    if (!segment.empty() && static_cast<int16_t>(std::strtol(segment.c_str(), nullptr, 10)) == a && zone != b)
      zones.push_back(zone);
    if (cut == std::string::npos) break;
    at = cut + 1;
  }
  return zones;
}

}  // namespace

std::string alpha2_command_text(const std::string& cmd, const std::string& hc) {
  const size_t paren = cmd.find('(');
  const int16_t a = paren == std::string::npos ? 0 : static_cast<int16_t>(std::strtol(cmd.c_str() + paren + 1, nullptr, 10));
  const size_t colon = cmd.find(':');
  int16_t b = 0;
  std::string t;
  if (colon != std::string::npos) {
    t = cmd.substr(colon + 1);
    b = static_cast<int16_t>(std::strtol(t.c_str(), nullptr, 10));
  }
  std::string text;
  if (cmd.compare(0, 3, "new") == 0) {
    if (b != 0) text = "CMD_CREATE_XMLDEVICE:" + escape_markup(t.c_str());
  } else if (cmd.compare(0, 3, "add") == 0) {
    if (a != 0 && b != 0) {
      text = "CMD_CONNECT_XMLDEVICE:" + std::to_string(a);
      for (int16_t z : zones_of(a, b, hc)) text += "," + std::to_string(z);
      text += "," + std::to_string(b);
    }
  } else if (cmd.compare(0, 3, "del") == 0 && a != 0) {
    if (b == 0) {
      text = "CMD_DELETE_XMLDEVICE:" + std::to_string(a);
    } else {
      text = "CMD_CONNECT_XMLDEVICE:" + std::to_string(a);
      for (int16_t z : zones_of(a, b, hc)) text += "," + std::to_string(z);
    }
  }
  return text;
}

std::string alpha2_change_document(const std::string& command) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Devices>\n<Device>\n<COMMAND>" + command +
         "</COMMAND>\n</Device>\n</Devices>\n";
}
