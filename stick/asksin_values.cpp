// AskSin level sensors: the base points and the level over them, value
// reads, parameter writes and the once-a-second silence check.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/log.h"
#include "core/numeric.h"
#include "core/strutil.h"
#include "registry/device_upkeep.h"
#include "registry/events.h"
#include "registry/param_rec.h"
#include "stick/asksin_records.h"

namespace {

// A point value in thousandths, held clear of the empty marks.
int32_t thousandths(double v) {
  const double t = v * 1000.0;
  // Written as a negated comparison so that NaN, which strtod can yield, also ends here and never
  // reaches the integer cast.
  if (!(t > -1999999998.0)) return -1999999998;
  if (t > 1999999998.0) return 1999999998;
  return static_cast<int32_t>(t);
}

void send_unreach(qov_asksin* d) {
  make_wd(d, 0);
  execute_event_put("UNREACH");
  send_rpc_events(0);
}

void set_bit(uint32_t& flags, uint32_t bit, const char* value) {
  // Text that does not start with a number, such as "true", counts as 0 and clears the bit.
  if (std::strtol(value, nullptr, 10) != 0)
    flags |= bit;
  else
    flags &= ~bit;
}

// BASEPTnn: the point number nn, 0 for other names.
int point_number(const char* name) {
  if (std::strncmp(name, "BASEPT", 6) != 0) return 0;
  // "BASEPT3" and "BASEPT03" both give 3; "BASEPT100" gives 0 and is treated as an unknown name.
  const long n = std::strtol(name + 6, nullptr, 10);
  return n > 0 && n <= ASKSIN_MAX_POINTS ? static_cast<int>(n) : 0;
}

// n must be at least 1, which point_number's callers ensure by testing for 0.
void set_point(qov_asksin* d, int n, const char* value) {
  if (d->sample_pairs.empty() || n > d->samples) return;
  char x[64] = "", y[64] = "";
  // Blank text gives no words and empties the point; a single word sets x and leaves y empty.
  const int words = std::sscanf(value, "%63s %63s", x, y);
  int32_t* pair = d->sample_pairs.data() + (n - 1) * 2;
  if (words >= 1) {
    pair[0] = thousandths(std::strtod(x, nullptr));
    pair[1] = words >= 2 ? thousandths(std::strtod(y, nullptr)) : ASKSIN_EMPTY;
  } else {
    pair[0] = pair[1] = ASKSIN_EMPTY;
  }
  // Sorting waits for the highest-numbered point: done after each write, it would move pairs under
  // numbers that are still to be written.
  if (n == d->samples) asksin_sort_points(d);
}

}  // namespace

bool asksin_resize_points(qov_asksin* d, int64_t count, bool clear_all, int* bytes) {
  const int64_t n = std::clamp(count, static_cast<int64_t>(ASKSIN_MIN_POINTS), static_cast<int64_t>(ASKSIN_MAX_POINTS));
  try {
    // assign wipes the old points, resize keeps them. Going from 10 to 12 points adds four empty
    // elements; shrinking drops the tail, which in a sorted list holds the smallest or empty x.
    if (clear_all) d->sample_pairs.assign(static_cast<size_t>(n) * 2, ASKSIN_EMPTY);
    else d->sample_pairs.resize(static_cast<size_t>(n) * 2, ASKSIN_EMPTY);
  } catch (const std::bad_alloc&) {
    if (bytes) *bytes = static_cast<int>(n * 2 * sizeof(int32_t));
    // Count and vector are reset together, so a failed resize loses the old points as well.
    d->sample_pairs.clear();
    d->samples = 0;
    return false;
  }
  d->samples = static_cast<uint16_t>(n);
  return true;
}

void asksin_sort_points(qov_asksin* d) {
  // An empty vector may have a null data pointer, which qsort must not be given.
  if (d->sample_pairs.size() < 2) return;
  // Each element is a whole pair, so y moves with its x. ASKSIN_EMPTY lies below every value
  // thousandths returns, which puts empty points last.
  std::qsort(d->sample_pairs.data(), d->sample_pairs.size() / 2, 2 * sizeof(int32_t), sort_int_down);
}

double asksin_filling_level(const qov_asksin* d) {
  // The smaller of the two counts guards against an emptied vector whose `samples` is still set.
  const auto n = static_cast<uint16_t>(std::min<size_t>(d->samples, d->sample_pairs.size() / 2));
  return interpolate(n, n ? d->sample_pairs.data() : nullptr, 1, static_cast<float>(d->freq));
}

int32_t asksin_frequency(uint8_t b0, uint8_t b1, uint8_t b2) {
  // The integer part of the single-precision number b2 b1 b0 00; a negative
  // one (sign bit of b2) is no frequency.
  if (b2 & 0x80) return 0;
  // The exponent is the low seven bits of b2 followed by the top bit of b1.
  const int e = b2 * 2 + (b1 >= 0x80 ? 1 : 0);
  // The upper 16 mantissa bits with the implied leading one, so the value is m * 2^(e - 142).
  // Bytes 00 7A 44 give e = 136 and m = 64000, and 64000 >> 6 is 1000 Hz.
  const uint64_t m = 0x8000u + (b1 & 0x7Fu) * 256u + b0;
  if (e < 142) return 142 - e >= 32 ? 0 : static_cast<int32_t>(m >> (142 - e));
  // From a shift of 16 on, the result exceeds INT32_MAX and saturates; the cap at 32 only keeps
  // the 64-bit shift defined.
  const int shift = std::min(e - 142, 32);
  const uint64_t v = m << shift;
  return v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v);
}

char* _get_qov_asksin_parameter(device* dev, int16_t, const char* name, char* out, int size) {
  if (!out || size <= 0) return out;
  // Set first, so an unknown name, a foreign device or an empty point reads as an empty string.
  out[0] = 0;
  const qov_asksin* d = as_asksin(dev);
  if (!d || !name) return out;
  const auto is = [name](const char* n) { return std::strcmp(name, n) == 0; };
  if (is("DEVICE")) std::snprintf(out, size, "%s", d->iface_name);
  else if (is("CODE")) std::snprintf(out, size, "%s", d->code);
  else if (is("AUTO_ACK")) std::snprintf(out, size, "%d", d->flags & ASKSIN_ACK ? 1 : 0);
  else if (is("LOWBAT")) std::snprintf(out, size, "%d", d->lowbat);
  else if (is("CYCLIC_INFO_MSG")) std::snprintf(out, size, "%d", d->flags & ASKSIN_CHECK ? 1 : 0);
  else if (is("LEARN")) std::snprintf(out, size, "%d", d->flags & ASKSIN_LEARN ? 1 : 0);
  else if (is("UNREACH"))
    std::snprintf(out, size, "%d", (d->flags & (ASKSIN_CHECK | ASKSIN_UNREACH)) == (ASKSIN_CHECK | ASKSIN_UNREACH));
  else if (is("UNIT")) std::snprintf(out, size, "%s", d->unit);
  else if (is("SAMPLES")) std::snprintf(out, size, "%hu", d->samples);
  else if (is("FREQ")) std::snprintf(out, size, "%d", d->freq);
  else if (is("FILLING_LEVEL")) std::snprintf(out, size, "%.3f", asksin_filling_level(d));
  else if (const int n = point_number(name)) {
    if (n > d->samples || d->sample_pairs.size() < static_cast<size_t>(n) * 2) return out;
    // A pair of 1500 and 50000 reads "1.50 50.00"; with an empty y just "1.50".
    const int32_t x = d->sample_pairs[(n - 1) * 2], y = d->sample_pairs[(n - 1) * 2 + 1];
    if (x == ASKSIN_EMPTY) return out;
    if (y == ASKSIN_EMPTY)
      std::snprintf(out, size, "%.2f", x / 1000.0);
    else
      std::snprintf(out, size, "%.2f %.2f", x / 1000.0, y / 1000.0);
  }
  return out;
}

// Returns 1 for CYCLIC_INFO_MSG, whose branch sends its own event, and 0 for everything else,
// unknown names included.
int _set_qov_asksin_parameter(device* dev, int16_t, const char* name, const char* value) {
  qov_asksin* d = as_asksin(dev);
  if (!d || !name || !value) return 0;
  const auto is = [name](const char* n) { return std::strcmp(name, n) == 0; };
  if (is("DEVICE")) {
    std::snprintf(d->iface_name, sizeof d->iface_name, "%.15s", value);
    fix_param(d->iface_name);
  } else if (is("CODE")) {
    char code[7];
    std::snprintf(code, sizeof code, "%.6s", value);
    upcase(code);
    // Compared after cutting and upcasing, so writing the same code again does not restart the
    // silence period. A new code gets the full period before UNREACH.
    if (std::strcmp(code, d->code) != 0) {
      std::memcpy(d->code, code, sizeof code);
      fix_param(d->code);
      d->lastts = static_cast<int32_t>(asksin_clock());
    }
  } else if (is("AUTO_ACK")) {
    set_bit(d->flags, ASKSIN_ACK, value);
  } else if (is("CYCLIC_INFO_MSG")) {
    const uint32_t old = d->flags;
    set_bit(d->flags, ASKSIN_CHECK, value);
    // The setting decides how UNREACH reads, so its change is sent as an UNREACH event.
    if (d->flags != old) send_unreach(d);
    return 1;
  } else if (is("LEARN")) {
    set_bit(d->flags, ASKSIN_LEARN, value);
  } else if (is("UNIT")) {
    if (std::strcmp(value, d->unit) != 0) {
      std::snprintf(d->unit, sizeof d->unit, "%.19s", value);
      size_t n = std::strlen(d->unit);
      // Trailing blanks and control characters go: "cm  " becomes "cm".
      while (n && static_cast<unsigned char>(d->unit[n - 1]) >= 1 && static_cast<unsigned char>(d->unit[n - 1]) <= 32)
        d->unit[--n] = 0;
      reset_device_fw(d);
    }
  } else if (is("SAMPLES")) {
    // "5" and text without a number both give 10.
    const long n = std::clamp(std::strtol(value, nullptr, 10), static_cast<long>(ASKSIN_MIN_POINTS),
                              static_cast<long>(ASKSIN_MAX_POINTS));
    if (n != d->samples) {
      int bytes = 0;
      if (!asksin_resize_points(d, n, false, &bytes))
        write_syslog(3, "QOV%02d%05d: set_parameter(%s=%s) - malloc(%d) failed!", d->type, d->serial, name, value,
                     bytes);
      // Must follow the resize, since the base-point names and records are made from the new
      // `samples`.
      _sync_qov_asksin_paramsets(d, 1, 1);
      reset_device_fw(d);
    }
  } else if (const int n = point_number(name)) {
    set_point(d, n, value);
  }
  return 0;
}

void _check_qov_asksin_timer(device* dev, uint32_t) {
  qov_asksin* d = as_asksin(dev);
  // 0 means that no frame has arrived and no new code was set, so there is no silence to measure.
  if (!d || d->lastts == 0) return;
  const time_t now = asksin_clock();
  // Exactly 10800 seconds still pass. The UNREACH bit limits this to one report until a new
  // reading clears it.
  if (now - d->lastts <= ASKSIN_SILENCE || (d->flags & (ASKSIN_CHECK | ASKSIN_UNREACH)) != ASKSIN_CHECK) return;
  // Set before the event is sent, so UNREACH already reads 1.
  d->flags |= ASKSIN_UNREACH;
  ddprintf("QOV%02d%05d:0.UNREACH after %ds\n", d->type, d->serial, static_cast<int>(now - d->lastts));
  send_unreach(d);
}
