// Weather sensors: the parameter declarations of channel 0 and channel 1.
#include "registry/param_rec.h"
#include "stick/weather_records.h"

namespace {

constexpr const char* DEG = "&#176;C";

struct decl {
  const char* name;
  uint32_t type;
  const char* min;
  const char* max;
  const char* unit;
  const char* dflt = "0";
};

const decl CODE = {"CODE", DP_STRING, "", "", "", ""};
const decl RAINFKT = {"RAINFKT", DP_FLOAT, "100", "500", "ml", "295"};
const decl TEMP_OFFSET = {"TEMP_OFFSET", DP_FLOAT, "-50", "50", "K"};
const decl HUM_OFFSET = {"HUM_OFFSET", DP_FLOAT, "-50", "50", "%"};
const decl STATISTIC = {"STATISTIC", DP_BOOL, "0", "1", ""};
const decl RESET = {"RESET", DP_BOOL, "0", "1", ""};
const decl CYCLIC = {"CYCLIC_INFO_MSG", DP_BOOL, "0", "1", ""};

const decl TEMPERATURE = {"TEMPERATURE", DP_FLOAT, "-166", "166", DEG};
const decl HUMIDITY = {"HUMIDITY", DP_INTEGER, "0", "100", "%"};
const decl HUMIDITYF = {"HUMIDITYF", DP_FLOAT, "0", "100", "%"};
const decl DEW_POINT = {"DEW_POINT", DP_FLOAT, "-100", "100", DEG};
const decl ABS_HUMIDITY = {"ABS_HUMIDITY", DP_FLOAT, "0", "500", "g/m&#179;"};
const decl AIR_PRESSURE = {"AIR_PRESSURE", DP_INTEGER, "0", "1200", "HPa"};
const decl WIND_SPEED = {"WIND_SPEED", DP_FLOAT, "0", "1638.3", "km/h"};
const decl RAINING = {"RAINING", DP_BOOL, "0", "1", ""};
const decl RAIN_COUNTER = {"RAIN_COUNTER", DP_FLOAT, "0", "9666.265", "mm"};
const decl TEMP_MIN = {"TEMP_MIN_24H", DP_FLOAT, "-166", "166", DEG};
const decl TEMP_MAX = {"TEMP_MAX_24H", DP_FLOAT, "-166", "166", DEG};
const decl HUM_MIN = {"HUM_MIN_24H", DP_FLOAT, "0", "100", "%"};
const decl HUM_MAX = {"HUM_MAX_24H", DP_FLOAT, "0", "100", "%"};
const decl WIND_MAX = {"WIND_MAX_24H", DP_FLOAT, "0", "1638.3", "km/h"};
const decl RAIN_CTR = {"RAIN_CTR_24H", DP_FLOAT, "0", "100", "mm"};
const decl MISS = {"MISS_24H", DP_INTEGER, "0", "65535", ""};

// One row of a declaration list: the parameter and, where it differs from
// the list's rule, its operations and flags.
struct row {
  const decl* d;
  int16_t ops = 0;    // 0: the list's operations
  uint8_t flags = 0;  // 0: visible
};

void declare(device* dev, uint16_t channel, uint8_t set, const row& r, int16_t ops) {
  set_device_paramset(dev, channel, set, r.d->name, r.d->type, nullptr, r.ops ? r.ops : ops,
                      r.flags ? r.flags : PF_VISIBLE, r.d->min, r.d->max, r.d->dflt, r.d->unit, nullptr);
}

void declare_master(qov_weather* w) {
  const uint8_t reset_flags = w->stat ? PF_VISIBLE : PF_INTERNAL;
  const row first = w->type == 31 ? row{&RAINFKT} : row{&CODE};
  const int16_t rw = OP_READ | OP_WRITE;
  declare(w, 1, PS_MASTER, first, rw);
  declare(w, 1, PS_MASTER, {&TEMP_OFFSET}, rw);
  if (w->type != 32) declare(w, 1, PS_MASTER, {&HUM_OFFSET}, rw);
  declare(w, 1, PS_MASTER, {&STATISTIC}, rw);
  declare(w, 1, PS_MASTER, {&RESET, 0, reset_flags}, rw);
  declare(w, 1, PS_MASTER, {&CYCLIC}, rw);
}

void declare_values(qov_weather* w) {
  del_device_paramset(w, 1, PS_VALUES, nullptr);
  const int16_t re = OP_READ | OP_EVENT;
  const bool stat = w->stat != nullptr;
  const uint8_t miss_flags = (w->type == 1 || w->type == 32) && w->stype == WEATHER_KIND_T ? PF_INTERNAL : PF_VISIBLE;
  auto put = [&](const row& r) { declare(w, 1, PS_VALUES, r, re); };
  switch (w->type) {
    case 1:
    case 30:
      for (const decl* d : {&TEMPERATURE, &HUMIDITY, &DEW_POINT, &ABS_HUMIDITY}) put({d});
      if (w->type == 30) put({&AIR_PRESSURE});
      put({&HUMIDITYF, 0, PF_INTERNAL});
      if (stat) {
        for (const decl* d : {&TEMP_MIN, &TEMP_MAX, &HUM_MIN, &HUM_MAX}) put({d});
        put({&MISS, 0, miss_flags});
      }
      break;
    case 31:
      for (const decl* d : {&TEMPERATURE, &HUMIDITY, &WIND_SPEED, &RAINING, &DEW_POINT, &ABS_HUMIDITY, &RAIN_COUNTER})
        put({d});
      if (stat)
        for (const decl* d : {&WIND_MAX, &TEMP_MIN, &TEMP_MAX, &HUM_MIN, &HUM_MAX, &RAIN_CTR, &MISS}) put({d});
      break;
    default:
      put({&TEMPERATURE, OP_READ});
      if (stat) {
        put({&MISS, 0, miss_flags});
        put({&TEMP_MIN});
        put({&TEMP_MAX});
      }
      break;
  }
}

}  // namespace

void _sync_qov_weather_paramsets(device* dev, uint16_t channel, int mode) {
  qov_weather* w = as_weather(dev);
  if (!w || mode < 0 || mode > 2) return;
  const bool master = mode == 0 || mode == 1;
  const bool values = mode == 0 || mode == 2;
  if (master && (channel == 1 || channel == 99)) declare_master(w);
  if (values && (channel == 0 || channel == 99)) {
    set_device_paramset(w, 0, PS_VALUES, "UNREACH", DP_BOOL, nullptr, OP_READ | OP_EVENT, PF_VISIBLE | PF_SERVICE, "0",
                        "1", "0", nullptr, nullptr);
    set_device_paramset(w, 0, PS_VALUES, "RSSI_PEER", DP_INTEGER, nullptr, OP_READ | OP_EVENT, PF_VISIBLE, "-255", "0",
                        "-255", "dBm", nullptr);
  }
  if (values && (channel == 1 || channel == 99)) declare_values(w);
}
