// Rolling 24-hour weather statistics: per hour the lowest and highest
// readings and a count of missed reports.
//
// One block of fixed layout, in three sizes by the kind of sensor: kind 1
// holds SIDX, DMIS, TMIN and TMAX (122 bytes), kind 2 also HMIN and HMAX
// (218 bytes), kind 3 also WMAX and RSUM (412 bytes). Only the fields of the
// block's kind may be touched. The owning family releases it with free().
#pragma once
#include <cstddef>
#include <cstdint>

// Marks of an hour without a reading.
constexpr int16_t WEATHER_NO_MIN = 32323;
constexpr int16_t WEATHER_NO_MAX = -32323;

struct weather_stat {
  uint8_t SIDX;        // hour slot being filled (0..23)
  uint8_t DMIS[24];    // missed reports per hour
  uint8_t pad0;
  int16_t TMIN[24];    // lowest temperature per hour
  int16_t TMAX[24];    // highest temperature per hour
  int16_t HMIN[24];    // lowest humidity per hour (kinds 2 and 3)
  int16_t HMAX[24];    // highest humidity per hour (kinds 2 and 3)
  uint16_t pad1;
  uint32_t WMAX[24];   // highest wind value per hour (kind 3)
  uint32_t RSUM[24];   // rain counter sum per hour (kind 3)
};

static_assert(offsetof(weather_stat, DMIS) == 1);
static_assert(offsetof(weather_stat, TMIN) == 26);
static_assert(offsetof(weather_stat, TMAX) == 74);
static_assert(offsetof(weather_stat, HMIN) == 122);
static_assert(offsetof(weather_stat, HMAX) == 170);
static_assert(offsetof(weather_stat, WMAX) == 220);
static_assert(offsetof(weather_stat, RSUM) == 316);
static_assert(sizeof(weather_stat) == 412);

// Block size of a kind (1, 2 or 3), 0 for any other kind.
size_t weather_stat_size(int kind);

// block none: a new zeroed block of the kind, initialised (none for another
// kind or when memory is short). block given: re-initialised in place for
// the kind (SIDX kept); another kind returns it unchanged.
weather_stat* init_weather_stat(weather_stat* block, int kind);
