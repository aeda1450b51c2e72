// Conversions shared by the numeric functions.
#pragma once
#include <climits>
#include <cmath>

#include "core/config.h"

namespace numeric_detail {

// Truncation toward zero that saturates at the int range (NaN gives 0), so
// that an out-of-range intermediate never becomes undefined behaviour.
inline int trunc_int(double v) {
  if (std::isnan(v)) return 0;
  if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(v);
}

// Debug traces of the numeric functions go to the log file from LOGLEVEL 1.
inline bool numeric_trace() { return par_num(P_LOGLEVEL) >= 1; }

}  // namespace numeric_detail
