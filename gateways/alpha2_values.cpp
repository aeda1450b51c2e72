// Value read-back of Alpha2 devices (slot 10).
#include <cstdio>
#include <cstring>
#include <string>

#include "core/config.h"
#include "gateways/alpha2_device.h"

namespace {

// Renders the stored state of a device, its controller and its sources as text for one named
// parameter. _get_alpha2_parameter empties the buffer, answers three flag names whatever the
// channel, hands channel -1 to device_level and otherwise switches on the channel. The formatting
// helpers write into the caller's buffer and return it, so a branch can return their result
// directly. A name that no branch matches leaves the empty string. Reading can change the record:
// IP_DNS_ADR, ROOM_NAME and TYPE each have a case that writes to it.
bool is(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

// The format must take exactly one long. Output that does not fit is cut to size - 1 characters
// and still terminated.
char* put(char* b, int size, const char* fmt, long v) {
  std::snprintf(b, static_cast<size_t>(size), fmt, v);
  return b;
}
char* text(char* b, int size, const std::string& t) {
  std::snprintf(b, static_cast<size_t>(size), "%s", t.c_str());
  return b;
}
// Temperatures are kept as whole hundredths of a degree: 2150 becomes "21.50".
char* temp(char* b, int size, long hundredths) {
  std::snprintf(b, static_cast<size_t>(size), "%.2f", hundredths / 100.0);
  return b;
}
char* bit(char* b, int size, uint32_t flags, uint32_t mask) { return put(b, size, "%ld", (flags & mask) ? 1 : 0); }

std::string mac_text(const alpha2_controller& c) {
  char t[24];
  std::snprintf(t, sizeof t, "%02X:%02X:%02X:%02X:%02X:%02X", c.mac[0], c.mac[1], c.mac[2], c.mac[3], c.mac[4],
                c.mac[5]);
  return t;
}

// An all-zero address counts as not yet received; device_level then reports a TCP/XML error.
bool mac_known(const alpha2_controller& c) {
  for (uint8_t b : c.mac)
    if (b) return true;
  return false;
}

// Entries are matched together with the bars around them, so TEMPERATURE is not found inside
// "|ACTUAL_TEMPERATURE|". The first and last entries need their outer bars too. An absent list
// holds nothing.
bool listed(const std::optional<std::string>& list, const char* name) {
  return list && list->find(std::string("|") + name + "|") != std::string::npos;
}

// ERROR of a source: what keeps its values from reaching the device.
std::string source_error(const alpha2_source& s, int channel) {
  char t[96];
  // The checks run from the source itself to its data point to the interface settings, and the
  // first failure is the one reported. Without a type the later checks would have nothing to go
  // on.
  if (!s.type) {
    std::snprintf(t, sizeof t, "%s not found!", s.serial.value_or("").c_str());
    return t;
  }
  if (channel == 1 && !listed(s.datapoints, "TEMPERATURE") && !listed(s.datapoints, "ACTUAL_TEMPERATURE"))
    return "TEMPERATURE not found!";
  if (channel == 2 && !listed(s.datapoints, "SETPOINT") && !listed(s.datapoints, "SET_TEMPERATURE") &&
      !listed(s.datapoints, "SET_POINT_TEMPERATURE"))
    return "SETPOINT not found!";
  const std::string iface = s.iface.value_or("");
  if (iface == "BidCos-RF" && par_num(P_SUBSCRIBE_RF) == 0) return "set SUBSCRIBE-RF!";
  if (iface == "BidCos-Wired" && par_num(P_SUBSCRIBE_WR) == 0) return "set SUBSCRIBE-WR!";
  if (channel == 1 && iface == "FILE" && par_len(P_TH_DIR) == 0) return "set TH-DIR!";
  return "OK!";
}

// The position of ",<heat area>:" in the room list, counted in commas.
long room_index(const alpha2_device* d) {
  const std::optional<std::string>* rooms = alpha2_room_list(d, alpha2_controller_of(d));
  // Two things can be missing here: the pointer to the list and the text inside the optional. Both
  // give 0, the same as an unlisted heat area.
  if (!rooms || !*rooms) return 0;
  const std::string& list = **rooms;
  // The leading comma and the trailing colon keep heat area 1 from matching ",11:".
  const size_t at = list.find("," + std::to_string(d->heat_area) + ":");
  if (at == std::string::npos) return 0;
  long commas = 0;
  // The comma at the match is counted as well, so a found area gives at least 1 and 0 stays free
  // for "none". In ",1:Bath,2:Hall" area 2 is found at index 7, which makes two commas and the
  // result 2.
  for (size_t i = 0; i <= at; i++)
    if (list[i] == ',') commas++;
  return commas;
}

std::string vacation_info(const alpha2_controller& c) {
  short y1 = 0, m1 = 0, d1 = 0, y2 = 0, m2 = 0, d2 = 0;
  // Both dates must parse completely and have a non-zero month and day; a date of zeros therefore
  // reads as no vacation. The year is not tested.
  if (std::sscanf(c.vacation_start, "%hd-%hd-%hd", &y1, &m1, &d1) != 3 ||
      std::sscanf(c.vacation_end, "%hd-%hd-%hd", &y2, &m2, &d2) != 3 || !m1 || !d1 || !m2 || !d2)
    return "NO VACATION";
  char t[64];
  // Day comes first and the year is cut to two digits: 2024-12-24 to 2025-01-06 gives "24.12.24 -
  // 06.01.25".
  std::snprintf(t, sizeof t, "%02d.%02d.%02d - %02d.%02d.%02d", d1, m1, y1 % 100, d2, m2, y2 % 100);
  return t;
}

char* device_level(alpha2_device* d, const char* name, char* b, int size) {
  alpha2_controller* c = alpha2_controller_of(d);
  if (is(name, "IP_DNS_ADR")) {
    // With exactly one controller known there is no doubt which one is meant, so its address and
    // port are stored in the device. An address that is set but empty is left alone.
    if (!d->address && alpha2_controllers.size() == 1) {
      d->address = alpha2_controllers.front().address;
      d->port = alpha2_controllers.front().port;
    }
    return text(b, size, d->address.value_or(""));
  }
  if (is(name, "PORT")) return put(b, size, "%ld", d->port);
  if (is(name, "MAC")) {
    if (!d->address || d->address->empty()) return b;
    return text(b, size, c ? mac_text(*c) : "loading...");
  }
  if (is(name, "ERROR")) return text(b, size, !c ? "loading..." : mac_known(*c) ? "OK" : "TCP/XML ERROR");
  if (is(name, "ID")) return text(b, size, c && c->id ? *c->id : "loading...");
  if (is(name, "ROOM_NAME")) {
    if (!d->address || d->address->empty()) {
      // The heat area means nothing without an address. Testing for non-zero first makes the reset
      // and the sync run once and not on every read.
      if (d->heat_area != 0) {
        d->heat_area = 0;
        _sync_alpha2_paramsets(d, 99, 1);
      }
      return put(b, size, "%ld", 0);
    }
    return put(b, size, "%ld", room_index(d));
  }
  return b;
}

}  // namespace

char* _get_alpha2_parameter(device* dev, int16_t channel, const char* name, char* b, int size) {
  alpha2_device* d = alpha2_of(dev);
  // The size test has to come before the terminator is written, because a size of 0 leaves no room
  // for it.
  if (!b || size < 1) return b;
  b[0] = 0;
  if (!d || !name) return b;
  if (is(name, "LOWBAT")) return bit(b, size, d->flags, A2_LOWBAT);
  if (is(name, "UNREACH")) return bit(b, size, d->flags, A2_UNREACH);
  if (is(name, "IODEVICE_COMERROR")) return bit(b, size, d->flags, A2_COMERROR);
  if (channel == -1) return device_level(d, name, b, size);
  // May be null while no controller is matched; the branches that use it then fall back to 0, "NO
  // VACATION" or the empty string.
  const alpha2_controller* c = alpha2_controller_of(d);
  switch (channel) {
    case 1:
      if (is(name, "TEMPERATURE")) return temp(b, size, d->temperature);
      if (is(name, "TEMP_OFFSET")) return temp(b, size, d->temperature_offset);
      break;
    case 2:
      // The flag is stored negated, so the inverted word is tested: a set A2_NO_HMDATAPT reads as
      // 0.
      if (is(name, "USE_HMDATAPT")) return bit(b, size, ~d->flags, A2_NO_HMDATAPT);
      if (is(name, "SETPOINT")) return temp(b, size, d->setpoint);
      if (is(name, "SETPOINT_MIN")) return temp(b, size, d->setpoint_min);
      if (is(name, "SETPOINT_MAX")) return temp(b, size, d->setpoint_max);
      if (is(name, "TEMPERATUR_COMFORT_VALUE")) return temp(b, size, d->comfort);
      if (is(name, "TEMPERATUR_LOWERING_VALUE")) return temp(b, size, d->lowering);
      if (is(name, "PRESENCE")) return bit(b, size, d->flags, A2_PRESENCE);
      if (is(name, "INHIBIT")) return bit(b, size, d->flags, A2_INHIBIT);
      if (is(name, "PARTY")) return put(b, size, "%ld", d->party);
      if (is(name, "TEMPERATUR_VACATION")) return temp(b, size, c ? c->vacation_temperature : 0);
      break;
    case 3:
      if (is(name, "HEAT")) return put(b, size, "%ld", d->heat & 1);
      if (is(name, "VALVE_STATE")) return put(b, size, "%ld", d->valve);
      if (is(name, "MODE")) return put(b, size, "%ld", (d->flags & A2_MODE) >> A2_MODE_SHIFT);
      if (is(name, "PARTY_REMAIN")) return put(b, size, "%ld", d->party_remaining);
      if (is(name, "VACATION")) return put(b, size, "%ld", c ? c->vacation_state : 0);
      if (is(name, "INFO")) return text(b, size, c ? vacation_info(*c) : "NO VACATION");
      {
        // The position in this array is the bit number in the controller's status: TPS at index 2
        // tests mask 4. Reordering the names would change what they read.
        static const char* const names[] = {"ECO_INPUT_STATE", "CHANGEOVER", "TPS", "LIMITER", "PUMP", "RELAIS"};
        for (int i = 0; i < 6; i++)
          if (is(name, names[i])) return c ? bit(b, size, c->status, 1u << i) : b;
      }
      break;
    case 4:
      if (is(name, "ACTIVE")) return bit(b, size, d->flags, A2_CH4_ACTIVE);
      if (is(name, "TYPE")) {
        // Without an address the type bits are cleared in the record itself, so this read and
        // later ones give 0.
        if (!d->address || d->address->empty()) d->flags &= ~A2_TYPE;
        return put(b, size, "%ld", (d->flags & A2_TYPE) >> A2_TYPE_SHIFT);
      }
      if (is(name, "TEMP_OFFSET")) return temp(b, size, d->external_offset);
      if (is(name, "TEMPERATURE")) return temp(b, size, d->external_temperature);
      break;
    default: break;
  }
  // Reached when the switch found no match. Channels 1 and 2 map to source[0] and source[1], so
  // the channel test also guards the index.
  if ((channel == 1 || channel == 2) && alpha2_submodel(d) == 1) {
    const alpha2_source& s = d->source[channel - 1];
    if (is(name, "HMSERIAL")) return text(b, size, s.serial.value_or(""));
    if (is(name, "HSS_TYPE")) return text(b, size, s.type.value_or("unknown"));
    if (is(name, "ERROR")) return text(b, size, source_error(s, channel));
  }
  return b;
}
