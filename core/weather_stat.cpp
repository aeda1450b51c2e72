// Creation and reset of the 24-hour weather statistics block.
#include "core/weather_stat.h"

#include <cstdlib>

#include "core/config.h"
#include "core/log.h"

// Kinds 1 and 2 are leading parts of the full struct, so the offset of the first member they lack
// is their size: 122 bytes for kind 1, 218 for kind 2. The 0 for another kind makes
// init_weather_stat skip both allocation and filling.
size_t weather_stat_size(int kind) {
  switch (kind) {
    case 1: return offsetof(weather_stat, HMIN);
    case 2: return offsetof(weather_stat, pad1);
    case 3: return sizeof(weather_stat);
    default: return 0;
  }
}

weather_stat* init_weather_stat(weather_stat* block, int kind) {
  const bool trace = par_num(P_LOGLEVEL) >= 1;
  if (trace) ddprintf("init_weather_stat1(%d): %p\n", kind, static_cast<void*>(block));
  const size_t size = weather_stat_size(kind);
  if (!block && size) block = static_cast<weather_stat*>(calloc(1, size));
  if (block && size) {
    for (int i = 0; i < 24; ++i) {
      block->DMIS[i] = 0;
      block->TMIN[i] = WEATHER_NO_MIN;
      block->TMAX[i] = WEATHER_NO_MAX;
      // A kind 1 block ends after TMAX, so without this test the writes would run past its
      // allocation.
      if (kind >= 2) {
        block->HMIN[i] = WEATHER_NO_MIN;
        block->HMAX[i] = 0;
      }
      if (kind == 3) {
        block->WMAX[i] = 0;
        block->RSUM[i] = 0;
      }
    }
  }
  if (trace) ddprintf("init_weather_stat2(%d): %p\n", kind, static_cast<void*>(block));
  return block;
}
