// Version comparison, qsort comparators and the Internet checksum.
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/numeric.h"

namespace {
// Reads the next dotted field of *p; -1 when the text is none or has ended.
long next_field(const char** p) {
  if (!*p || !**p) return -1;
  char* end = nullptr;
  long v = strtol(*p, &end, 10);
  const char* dot = strchr(end, '.');
  *p = dot ? dot + 1 : nullptr;
  return v;
}

// A difference as int; outside the int range only its sign is kept.
int clamp_diff(int64_t d) {
  if (d > INT_MAX) return 1;
  if (d < INT_MIN) return -1;
  return static_cast<int>(d);
}

int32_t first_i32(const void* p) {
  int32_t v;
  memcpy(&v, p, sizeof v);
  return v;
}
}  // namespace

int compare_version(const char* a, const char* b) {
  if (!a && !b) return 0;
  for (;;) {
    const bool a_end = !a || !*a, b_end = !b || !*b;
    if (a_end && b_end) return 0;
    const long fa = next_field(&a), fb = next_field(&b);
    if (fa > fb) return 1;
    if (fa < fb) return -1;
  }
}

int sort_int_up(const void* a, const void* b) {
  if (!a || !b) return 0;
  return clamp_diff(int64_t{first_i32(a)} - first_i32(b));
}

int sort_int_down(const void* a, const void* b) {
  if (!a || !b) return 0;
  return clamp_diff(int64_t{first_i32(b)} - first_i32(a));
}

int sort_float_up(const void* a, const void* b) {
  if (!a || !b) return 0;
  float fa, fb;
  memcpy(&fa, a, sizeof fa);
  memcpy(&fb, b, sizeof fb);
  return fa < fb ? -1 : fa > fb ? 1 : 0;
}

int sort_ushort_up(const void* a, const void* b) {
  if (!a || !b) return 0;
  uint16_t ua, ub;
  memcpy(&ua, a, sizeof ua);
  memcpy(&ub, b, sizeof ub);
  return int{ua} - int{ub};
}

uint16_t checksum(const void* bytes, int n) {
  if (n <= 0 || !bytes) return 0xFFFF;
  const auto* p = static_cast<const uint8_t*>(bytes);
  uint64_t sum = 0;
  int i = 0;
  for (; i + 1 < n; i += 2) sum += p[i] | (p[i + 1] << 8);
  if (i < n) sum += p[i];
  while (sum >> 16) sum = (sum >> 16) + (sum & 0xFFFF);
  return static_cast<uint16_t>(~sum);
}
