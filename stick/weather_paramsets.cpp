// Weather sensors: the parameter declarations of channel 0 and channel 1,
// as rows of the registry's declaration engine; the state word holds the
// kind and the settings the rows follow.
#include "registry/param_decl.h"
#include "stick/weather_records.h"

namespace {

// Declares which parameters a weather sensor has, with type, access, range, default and unit, as
// constant tables shared by all sensors. On a sync the record's type, kind and statistics block
// are packed into one state word, and this word goes to param_declare together with the master,
// maintenance and value tables. Rows that exist or are visible only for some sensors name a bit of
// that word, so the bits set in state_of and the bits named in the rows must be kept in step. The
// value table itself is chosen by type.
constexpr uint8_t M = PS_MASTER, V = PS_VALUES;
constexpr int16_t R = OP_READ, RW = OP_READ | OP_WRITE, RE = OP_READ | OP_EVENT;
constexpr uint8_t VIS = PF_VISIBLE, INT = PF_INTERNAL, VS = PF_VISIBLE | PF_SERVICE;
// The degree sign as an HTML character reference, which keeps the unit text plain ASCII.
constexpr const char* DEG = "&#176;C";

// State bits.
constexpr uint32_t STAT = 1;         // a statistics block exists
// Each condition has its own power of two, so that they can be combined and tested independently.
constexpr uint32_t T30 = 2;          // type 30
constexpr uint32_t T31 = 4;          // type 31
constexpr uint32_t T32 = 8;          // type 32
constexpr uint32_t MISS_HIDDEN = 16; // types 1 and 32 with a temperature-only sensor

// Built from the record at each sync, so a statistics block created or freed since then shows only
// after the next one. Type 32 of kind 16 with statistics gives 1 + 8 + 16 = 25.
uint32_t state_of(const qov_weather* w) {
  uint32_t s = w->stat ? STAT : 0;
  if (w->type == 30) s |= T30;
  if (w->type == 31) s |= T31;
  if (w->type == 32) s |= T32;
  if ((w->type == 1 || w->type == 32) && w->stype == WEATHER_KIND_T) s |= MISS_HIDDEN;
  return s;
}

// RAINFKT and CODE exclude each other: a type 31 station is accepted by its kind alone, without
// comparing a code. HUM_OFFSET is missing for type 32, whose humidity is never stored by the
// receiver. RESET is declared for every sensor, but is visible only while there is a statistics
// block to act on.
const param_decl master[] = {
    pd_when({1, 1, M, "RAINFKT", DP_FLOAT, RW, VIS, "100", "500", "295", "ml"}, T31),
    pd_unless({1, 1, M, "CODE", DP_STRING, RW, VIS}, T31),
    {1, 1, M, "TEMP_OFFSET", DP_FLOAT, RW, VIS, "-50", "50", "0", "K"},
    pd_unless({1, 1, M, "HUM_OFFSET", DP_FLOAT, RW, VIS, "-50", "50", "0", "%"}, T32),
    {1, 1, M, "STATISTIC", DP_BOOL, RW, VIS, "0", "1", "0"},
    pd_flags_if({1, 1, M, "RESET", DP_BOOL, RW, 0, "0", "1", "0"}, STAT, VIS, INT),
    {1, 1, M, "CYCLIC_INFO_MSG", DP_BOOL, RW, VIS, "0", "1", "0"},
};

// These rows carry no condition, so all types of the family share them.
const param_decl maintenance[] = {
    {0, 0, V, "UNREACH", DP_BOOL, RE, VS, "0", "1", "0"},
    {0, 0, V, "RSSI_PEER", DP_INTEGER, RE, VIS, "-255", "0", "-255", "dBm"},
};

// Channel 1 is declared anew by the kind and the statistics block.
constexpr param_decl CLEAR{1, 1, V, nullptr};
constexpr param_decl TEMPERATURE{1, 1, V, "TEMPERATURE", DP_FLOAT, RE, VIS, "-166", "166", "0", DEG};
constexpr param_decl HUMIDITY{1, 1, V, "HUMIDITY", DP_INTEGER, RE, VIS, "0", "100", "0", "%"};
// The humidity again as a float, marked internal. Only values_th lists it, matching the receiver,
// which sends no HUMIDITYF event for types 31 and 32.
constexpr param_decl HUMIDITYF{1, 1, V, "HUMIDITYF", DP_FLOAT, RE, INT, "0", "100", "0", "%"};
constexpr param_decl DEW_POINT{1, 1, V, "DEW_POINT", DP_FLOAT, RE, VIS, "-100", "100", "0", DEG};
constexpr param_decl ABS_HUMIDITY{1, 1, V, "ABS_HUMIDITY", DP_FLOAT, RE, VIS, "0", "500", "0", "g/m&#179;"};
// Used for type 30 alone, the one type for which the receiver marks a pressure event.
constexpr param_decl AIR_PRESSURE{1, 1, V, "AIR_PRESSURE", DP_INTEGER, RE, VIS, "0", "1200", "0", "HPa"};
constexpr param_decl WIND_SPEED{1, 1, V, "WIND_SPEED", DP_FLOAT, RE, VIS, "0", "1638.3", "0", "km/h"};
constexpr param_decl RAINING{1, 1, V, "RAINING", DP_BOOL, RE, VIS, "0", "1", "0"};
constexpr param_decl RAIN_COUNTER{1, 1, V, "RAIN_COUNTER", DP_FLOAT, RE, VIS, "0", "9666.265", "0", "mm"};
constexpr param_decl TEMP_MIN{1, 1, V, "TEMP_MIN_24H", DP_FLOAT, RE, VIS, "-166", "166", "0", DEG};
constexpr param_decl TEMP_MAX{1, 1, V, "TEMP_MAX_24H", DP_FLOAT, RE, VIS, "-166", "166", "0", DEG};
constexpr param_decl HUM_MIN{1, 1, V, "HUM_MIN_24H", DP_FLOAT, RE, VIS, "0", "100", "0", "%"};
constexpr param_decl HUM_MAX{1, 1, V, "HUM_MAX_24H", DP_FLOAT, RE, VIS, "0", "100", "0", "%"};
constexpr param_decl WIND_MAX{1, 1, V, "WIND_MAX_24H", DP_FLOAT, RE, VIS, "0", "1638.3", "0", "km/h"};
constexpr param_decl RAIN_CTR{1, 1, V, "RAIN_CTR_24H", DP_FLOAT, RE, VIS, "0", "100", "0", "mm"};
constexpr param_decl MISS{1, 1, V, "MISS_24H", DP_INTEGER, RE, VIS, "0", "65535", "0"};
// Internal on a temperature-only sensor, visible otherwise. The type 31 table uses the plain MISS
// row, because MISS_HIDDEN is never set for that type.
constexpr param_decl MISS_SHOWN = pd_flags_if(MISS, MISS_HIDDEN, INT, VIS);

// Types 1 and 30: temperature and humidity.
const param_decl values_th[] = {
    CLEAR,
    TEMPERATURE,
    HUMIDITY,
    DEW_POINT,
    ABS_HUMIDITY,
    pd_when(AIR_PRESSURE, T30),
    HUMIDITYF,
    pd_when(TEMP_MIN, STAT),
    pd_when(TEMP_MAX, STAT),
    pd_when(HUM_MIN, STAT),
    pd_when(HUM_MAX, STAT),
    pd_when(MISS_SHOWN, STAT),
};

// Type 31: the combined sensor.
const param_decl values_kombi[] = {
    CLEAR,
    TEMPERATURE,
    HUMIDITY,
    WIND_SPEED,
    RAINING,
    DEW_POINT,
    ABS_HUMIDITY,
    RAIN_COUNTER,
    pd_when(WIND_MAX, STAT),
    pd_when(TEMP_MIN, STAT),
    pd_when(TEMP_MAX, STAT),
    pd_when(HUM_MIN, STAT),
    pd_when(HUM_MAX, STAT),
    pd_when(RAIN_CTR, STAT),
    pd_when(MISS, STAT),
};

// The other types: temperature only.
const param_decl values_t[] = {
    CLEAR,
    {1, 1, V, "TEMPERATURE", DP_FLOAT, R, VIS, "-166", "166", "0", DEG},
    pd_when(MISS_SHOWN, STAT),
    pd_when(TEMP_MIN, STAT),
    pd_when(TEMP_MAX, STAT),
};

// Chosen by type, not by kind: a type 1 sensor of kind 16 keeps the humidity rows, since its "t"
// lines can bring humidity too. Within the family the default is reached by type 32 only.
std::span<const param_decl> values_of(const qov_weather* w) {
  switch (w->type) {
    case 1:
    case 30: return values_th;
    case 31: return values_kombi;
    default: return values_t;
  }
}

}  // namespace

void _sync_qov_weather_paramsets(device* dev, uint16_t channel, int mode) {
  qov_weather* w = as_weather(dev);
  if (!w || mode < 0 || mode > 2) return;
  // One state serves all three calls, so the tables are declared for the same view of the record.
  const param_decl_ctx ctx{state_of(w)};
  param_declare(w, master, channel, mode, ctx);
  param_declare(w, maintenance, channel, mode, ctx);
  param_declare(w, values_of(w), channel, mode, ctx);
}
