// Values written to Alpha2 devices (slot 8): the controller's address, port
// and heat area, and the values queued for the controller's next change
// document. 1 when a value was handed to the controller (its event comes
// back with the next query result), 0 when the caller echoes it.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/config.h"
#include "core/strutil.h"
#include "gateways/alpha2_device.h"
#include "registry/device_upkeep.h"
#include "registry/script_queries.h"

namespace {

bool is(const char* a, const char* b) { return std::strcmp(a, b) == 0; }
long number(const char* v) { return std::strtol(v, nullptr, 10); }
long hundredths(const char* v) { return std::lround(std::strtod(v, nullptr) * 100); }

void resync_area(alpha2_device* d) {
  if (alpha2_submodel(d) == 0) {
    _sync_alpha2_paramsets(d, 2, 1);
    _sync_alpha2_paramsets(d, 4, 1);
  } else {
    _sync_alpha2_paramsets(d, 1, 1);
    _sync_alpha2_paramsets(d, 2, 1);
  }
}

constexpr uint32_t FRESH = A2_UNREACH | A2_LOWBAT | A2_COMERROR | A2_FORCE;

// After a new address or port: nothing of the old heat area is kept.
void reset(alpha2_device* d) {
  if (alpha2_controller* c = alpha2_controller_of(d)) {
    c->next_query = 0;
    c->last_send = 0;
    c->rooms.reset();
    c->virtual_rooms.reset();
  }
  d->last_check = 0;
  d->heat_area = 0;
  d->flags = (d->flags & (A2_KEPT | A2_NO_HMDATAPT | A2_CH4_ACTIVE)) | FRESH;
}

// ROOM_NAME = n: the number after the n-th comma of the room list.
int16_t room_number(const alpha2_device* d, long index) {
  const std::optional<std::string>* rooms = alpha2_room_list(d, alpha2_controller_of(d));
  if (!rooms || !*rooms || index < 0) return 0;
  const std::string& list = **rooms;
  size_t at = 0;
  for (long n = 0; n < index; n++) {
    at = list.find(',', at);
    if (at == std::string::npos) return 0;
    at++;
  }
  return static_cast<int16_t>(std::strtol(list.c_str() + at, nullptr, 10));
}

// The device-level settings; true when the name was one of them.
bool address_settings(alpha2_device* d, const char* name, const char* value, bool& area_changed) {
  const int16_t before = d->heat_area;
  if (is(name, "IP_DNS_ADR")) {
    std::string v = value;
    if (v.size() > 255) v.resize(255);
    fix_param(v.data());
    if (d->address.value_or("") != v) {
      d->address = v;
      reset(d);
    }
  } else if (is(name, "PORT")) {
    const long p = number(value);
    if (p >= 1 && p <= 65535 && p != d->port) {
      d->port = static_cast<uint16_t>(p);
      reset(d);
    }
  } else if (is(name, "ROOM_NAME")) {
    const int16_t n = room_number(d, number(value));
    if (n != d->heat_area) {
      d->heat_area = n;
      if (alpha2_controller* c = alpha2_controller_of(d)) c->next_query = c->last_send = 0;
      d->last_check = 0;
      d->flags = (d->flags & ~A2_TYPE) | FRESH;
    }
  } else {
    return false;
  }
  area_changed = before != d->heat_area;
  return true;
}

void read_source(alpha2_device* d, int channel, const char* value) {
  alpha2_source& s = d->source[channel - 1];
  s.serial = std::string(value);
  alpha2_read_source(d, channel);
}

// A temperature different from the stored one and not 0 is queued.
void queue_changed(alpha2_device* d, const char* key, const char* value, long stored) {
  const long v = hundredths(value);
  if (v != 0 && v != stored) alpha2_queue(d, key, value);
}

int channel2(alpha2_device* d, const char* name, const char* value) {
  alpha2_controller* c = alpha2_controller_of(d);
  const bool cooling = c && c->cooling;
  if (is(name, "USE_HMDATAPT")) {
    const uint32_t old = d->flags;
    d->flags = number(value) ? d->flags & ~A2_NO_HMDATAPT : d->flags | A2_NO_HMDATAPT;
    if (d->flags != old) {
      _sync_alpha2_paramsets(d, 2, 1);
      _sync_alpha2_paramsets(d, 3, 2);
      reset_device_fw(d);
    }
    return 0;
  }
  if (is(name, "HMSERIAL")) {
    read_source(d, 2, value);
    return 0;
  }
  if (is(name, "SETPOINT") || is(name, "SET_TEMPERATURE")) {
    if (alpha2_submodel(d) == 1 && !(d->flags & A2_NO_HMDATAPT)) return 0;
    alpha2_queue(d, "T_TARGET", value);
  } else if (is(name, "SETPOINT_MIN")) {
    queue_changed(d, "T_TARGET_MIN", value, d->setpoint_min);
  } else if (is(name, "SETPOINT_MAX")) {
    queue_changed(d, "T_TARGET_MAX", value, d->setpoint_max);
  } else if (is(name, "TEMPERATUR_COMFORT_VALUE")) {
    queue_changed(d, cooling ? "T_COOL_DAY" : "T_HEAT_DAY", value, d->comfort);
  } else if (is(name, "TEMPERATUR_LOWERING_VALUE")) {
    queue_changed(d, cooling ? "T_COOL_NIGHT" : "T_HEAT_NIGHT", value, d->lowering);
  } else if (is(name, "TEMPERATUR_VACATION")) {
    const long v = hundredths(value);
    if (c && c->id && v != 0 && v != c->vacation_temperature) alpha2_set_xml_value(c, 0, "T_HEAT_VACATION", value);
  } else if (is(name, "PARTY")) {
    alpha2_queue(d, "PARTY", value);
  } else if (is(name, "INHIBIT")) {
    alpha2_queue(d, "ISLOCKED", number(value) ? "1" : "0");
  } else if (is(name, "PRESENCE")) {
    if (number(value)) {
      alpha2_queue(d, "PRESENCE", "1");
      alpha2_queue(d, "HEATAREA_MODE", "0");
    } else {
      alpha2_queue(d, "PRESENCE", "0");
    }
  } else if (is(name, "VACATION_STOP")) {
    if (c && c->id) {
      alpha2_set_xml_value(c, -1, "START_DATE", "0000-00-00");
      alpha2_set_xml_value(c, -1, "END_DATE", "0000-00-00");
    }
  } else if (is(name, "PARTY_MODE_SUBMIT")) {
    short v[6] = {};
    if (std::sscanf(value, "%hd.%hd.%hd-%hd.%hd.%hd", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) == 6 && v[0] && v[1] &&
        v[2] && v[3] && v[4] && v[5] && c && c->id) {
      char start[24], end[24];
      std::snprintf(start, sizeof start, "%04d-%02d-%02d", v[2] < 2000 ? v[2] + 2000 : v[2], v[1], v[0]);
      std::snprintf(end, sizeof end, "%04d-%02d-%02d", v[5] < 2000 ? v[5] + 2000 : v[5], v[4], v[3]);
      alpha2_set_xml_value(c, -1, "START_DATE", start);
      alpha2_set_xml_value(c, -1, "END_DATE", end);
    }
  } else {
    return 0;
  }
  return 1;
}

}  // namespace

int _set_alpha2_parameter(device* dev, int16_t channel, const char* name, const char* value) {
  alpha2_device* d = alpha2_of(dev);
  if (!d || !name) return 0;
  if (!value) value = "";
  bool area_changed = false;
  if (address_settings(d, name, value, area_changed)) {
    if (area_changed) resync_area(d);
    return 0;
  }
  if (channel == 1) {
    if (is(name, "HMSERIAL")) read_source(d, 1, value);
    if (is(name, "TEMP_OFFSET")) d->temperature_offset = static_cast<int16_t>(hundredths(value));
    if (is(name, "ACTUAL_TEMPERATURE")) {
      alpha2_push_temperature(d, alpha2_controller_of(d), static_cast<double>(hundredths(value) + d->temperature_offset));
      return 1;
    }
    return 0;
  }
  if (channel == 2) return channel2(d, name, value);
  if (channel == 3 && is(name, "MODE")) {
    const long m = number(value);
    if (m >= 0 && m <= 2) {
      alpha2_queue(d, "HEATAREA_MODE", std::to_string(m).c_str());
      if (m != 0) alpha2_queue(d, "PRESENCE", "0");
    }
    alpha2_queue(d, "PARTY", "0");
    return 1;
  }
  if (channel == 4) {
    if (is(name, "ACTIVE")) {
      const uint32_t old = d->flags;
      d->flags = number(value) ? d->flags | A2_CH4_ACTIVE : d->flags & ~A2_CH4_ACTIVE;
      if (d->flags != old) {
        _sync_alpha2_paramsets(d, 4, 2);
        reset_device_fw(d);
      }
    }
    if (is(name, "TEMP_OFFSET")) d->external_offset = static_cast<int16_t>(hundredths(value));
  }
  return 0;
}
