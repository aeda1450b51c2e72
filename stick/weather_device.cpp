// Weather sensors: creation, the channel description, the settings listing
// and deletion.
#include <cstdio>
#include <cstdlib>
#include <new>

#include "core/strutil.h"
#include "registry/descriptions.h"
#include "stick/stick.h"
#include "stick/weather_records.h"

namespace {

// Creates weather sensor records and provides their description, listing and cleanup. The
// constructor refuses a foreign type, installs the family's functions in the record, picks the
// sensor kind from type and flag, and allocates a statistics block when control is non-zero. The
// delete function frees that block but not the record itself. The functions that are handed a
// device do nothing when as_weather finds it is not of this family.
time_t system_clock() { return time(nullptr); }

}  // namespace

time_t (*weather_clock)() = system_clock;

int weather_stat_kind(int type) {
  switch (type) {
    case 1: case 30: return 2;
    case 31: return 3;
    case 32: return 1;
    default: return 0;
  }
}

weather_stat* init_weather_stat_qov_weather(weather_stat* block, uint8_t type) {
  return init_weather_stat(block, weather_stat_kind(type));
}

// An unfit character gives 0 just as '0' does, so a caller that must tell them apart has to check
// first.
int ehex2nibble(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  return 0;
}

device* add_qov_weather_device(int16_t type, int32_t, int flag, const char* control) {
  if (!is_weather_type(type)) return nullptr;
  auto* w = new (std::nothrow) qov_weather();
  if (!w) return nullptr;
  w->_generate_description = _generate_qov_weather_description;
  w->_sync_paramsets = _sync_qov_weather_paramsets;
  w->_delete_device = _delete_qov_weather_device;
  w->_save_paramset = _save_qov_weather_paramset;
  w->_load_paramset = _load_qov_weather_paramset;
  w->_list_paramset = _list_qov_weather_paramset;
  w->_set_parameter = _set_qov_weather_parameter;
  w->_get_parameter = _get_qov_weather_parameter;
  w->_check_timer = _check_qov_weather_timer;
  w->version = "1.6";
  w->channels = 1;
  // Text that does not start with a number gives 0, which leaves the statistics off.
  if (control) w->control = static_cast<uint32_t>(std::strtoul(control, nullptr, 10));
  w->flags = WEATHER_CHECK;
  switch (type) {
    // The flag matters for these two types only: 1 selects the "t" line sensor.
    case 1: case 32: w->stype = flag == 1 ? WEATHER_KIND_T : WEATHER_KIND_TH; break;
    case 30: w->stype = WEATHER_KIND_THP; break;
    default:
      w->stype = WEATHER_KIND_STATION;
      // The same figure as the default declared for RAINFKT.
      w->rainfactor = 295.0;
      break;
  }
  // The record's type is filled by the registry after this returns.
  if (w->control) w->stat = init_weather_stat(nullptr, weather_stat_kind(type));
  return w;
}

void _generate_qov_weather_description(device* dev, uint16_t channel, const char* address, const char*) {
  if (!as_weather(dev) || (channel != 99 && channel != 1)) return;
  char child[32];
  // Type 30 with serial 12 gives "QOV3000012:1".
  std::snprintf(child, sizeof child, "QOV%02d%05d:%d", dev->type, dev->serial, 1);
  put_device_description(1, child, 0, 1, 1, "MV", address, "", "WEATHER", dev);
}

void _delete_qov_weather_device(device* dev) {
  qov_weather* w = as_weather(dev);
  if (!w) return;
  free(w->stat);
  // Cleared so that a second call frees a null pointer, which does nothing.
  w->stat = nullptr;
}

void _list_qov_weather_paramset(device* dev, int sock) {
  const qov_weather* w = as_weather(dev);
  if (!w) return;
  if (dev->type == 31)
    write_st(1, sock, "\t%s(%.2f)", "RAINFKT", w->rainfactor);
  else
    write_st(1, sock, "\tcode(%d)", w->code);
  if (w->stat) write_st(1, sock, " STAT");
  if (w->flags & WEATHER_CHECK) write_st(1, sock, " CHECK");
}
