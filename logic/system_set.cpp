// The set operation of the system devices: the entry that dispatches on the
// kind, and the helpers every branch uses.
#include "logic/system_set.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "core/config.h"
#include "core/log.h"
#include "core/strutil.h"
#include "core/tcp_handlers.h"
#include "logic/system_family.h"

// Turns value texts into numbers with a defined result for missing or unparsable text, and routes
// a write to the branch for the device's kind. _set_system_parameter is the entry: it replaces a
// null value with an empty text, so the branches can use value as a string. A kind without a
// branch, or a device whose record cast yields null, ends in 0.
long value_long(const char* value) {
  if (!value) return 0;
  return std::strtol(value, nullptr, 10);  // saturates at LONG_MIN / LONG_MAX
}

double value_double(const char* value) {
  const double v = value ? std::strtod(value, nullptr) : 0.0;
  // strtod accepts "nan", which would fail the comparisons in level_steps and reach its integer
  // cast.
  return std::isnan(v) ? 0.0 : v;
}

uint16_t level_steps(double v, uint16_t max) {
  if (v > 1) return max;
  // With max 200, 0.5 gives trunc(100.5) = 100.
  if (v >= 0) return static_cast<uint16_t>(std::trunc(max * v + 0.5));
  const double steps = std::trunc(-v + 0.5);
  // Compared as double before narrowing, so -500 with max 200 gives 200 and huge numbers cannot
  // overflow.
  return steps >= max ? max : static_cast<uint16_t>(steps);
}

long clamp_long(long v, long lo, long hi) { return v < lo ? lo : (v > hi ? hi : v); }

uint32_t sys_now() { return static_cast<uint32_t>(time(nullptr)); }

void rewrite_random_part(std::string& item) {
  const size_t r = item.find('r');
  if (r == std::string::npos) return;
  char* end = nullptr;
  const long span = clamp_long(std::strtol(item.c_str() + r + 1, &end, 10), INT_MIN, INT_MAX);
  long factor = 0;
  // end points into item's buffer, so the factor must be read before the resize below. "r30"
  // becomes "r30*1"; "r30*2" stays as it is.
  if (end && *end == '*') factor = clamp_long(std::strtol(end + 1, nullptr, 10), INT_MIN, INT_MAX);
  item.resize(r);
  if (span == 0) return;
  char part[32];
  std::snprintf(part, sizeof part, "r%ld*%ld", span, factor ? factor : 1);
  item += part;
}

void trace_text_set(const device* dev, int channel, const char* name) {
  if (par_num(P_LOGLEVEL) < 1) return;
  char peer[INET_ADDRSTRLEN] = "";
  inet_ntop(AF_INET, &httpcli_addr.sin_addr, peer, sizeof peer);
  ddprintf("QOV%02d%05d:%d set %s from %s:%d\n", dev->type, dev->serial, channel, name, peer,
           ntohs(httpcli_addr.sin_port));
}

int _set_system_parameter(device* dev, int16_t channel, const char* name, const char* value) {
  if (!name) return 0;
  if (!value) value = "";
  switch (system_kind_of(dev)) {
    case SYS_KIND_TIMER:
      if (sys_timer_rec* t = as_timer_rec(dev)) return set_timer_parameter(t, channel, name, value);
      break;
    case SYS_KIND_CMD:
    // Power meters use the same record and branch as command devices.
    case SYS_KIND_POWER:
      if (sys_cmd_rec* c = as_cmd_rec(dev)) return set_command_parameter(c, channel, name, value);
      break;
    case SYS_KIND_MDIM:
      if (sys_mdim_rec* m = as_mdim_rec(dev)) return set_mdim_parameter(m, channel, name, value);
      break;
    case SYS_KIND_PING:
      if (sys_ping_rec* p = as_ping_rec(dev)) return set_ping_parameter(p, channel, name, value);
      break;
    case SYS_KIND_BOOT:
      if (sys_boot_rec* b = as_boot_rec(dev)) return set_boot_parameter(b, channel, name, value);
      break;
    default:
      break;
  }
  return 0;
}
