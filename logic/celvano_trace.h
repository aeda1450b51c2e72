// Traces of the Celvano family: a debug line when LOGLEVEL reaches the level.
#pragma once
#include <cstdarg>

#include "core/config.h"
#include "core/log.h"

inline bool celvano_traces(long level) { return par_num(P_LOGLEVEL) >= level; }

inline void celvano_trace(long level, const char* fmt, ...) QOV_PRINTF(2, 3);
inline void celvano_trace(long level, const char* fmt, ...) {
  if (!celvano_traces(level)) return;
  va_list ap;
  va_start(ap, fmt);
  vddprintf(fmt, ap);
  va_end(ap);
}
