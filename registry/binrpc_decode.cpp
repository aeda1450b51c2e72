// Readers of BIN-RPC values at bptr. Every read is bounded by the received
// body (broot + blen): what does not fit gives 0 or none and leaves the
// position at the body end.
#include <cmath>
#include <cstring>
#include <new>
#include <string_view>

#include "core/log.h"
#include "registry/binrpc.h"
#include "registry/binrpc_internal.h"

namespace {

constexpr size_t CORRUPT_TEXT_LIMIT = 100;

bool reading() { return broot != nullptr && bsize == 0; }
unsigned char* body_end() { return broot + blen; }
void to_end() {
  if (reading()) bptr = body_end();
}

uint32_t read_u32() {
  if (!rpc_fits(4)) {
    to_end();
    return 0;
  }
  const uint32_t v = rpc_load_u32(bptr);
  bptr += 4;
  return v;
}

// value = mantissa x 2^-30 x 2^exponent, rounded to 8 significant places
// above the decimal point's order (21.5 keeps six decimals, 0.05 nine).
double decode_rpc_double(int32_t mantissa, int32_t exponent) {
  int64_t e = int64_t(exponent) - 30;
  if (e > 4000) e = 4000;
  if (e < -4000) e = -4000;
  const double v = std::ldexp(static_cast<double>(mantissa), static_cast<int>(e));
  if (v == 0.0 || !std::isfinite(v)) return v;
  double l = std::log10(std::fabs(v));
  if (l < 0) l -= 1;
  const int k = static_cast<int>(l);
  const double p = std::pow(10.0, 7 - k);
  const double r = std::floor(v * p + 0.5) / p;
  return std::isfinite(r) ? r : v;
}

}  // namespace

int32_t getlong() { return static_cast<int32_t>(read_u32()); }

uint8_t getbool() {
  if (!rpc_fits(1)) {
    to_end();
    return 0;
  }
  return *bptr++;
}

double getdouble() {
  if (!rpc_fits(8)) {
    to_end();
    return 0.0;
  }
  const int32_t m = getlong();
  const int32_t e = getlong();
  return decode_rpc_double(m, e);
}

namespace {

// The string at bptr as a view into the body; none when it cannot be read.
std::optional<std::string_view> read_text() {
  if (!rpc_fits(4)) {
    to_end();
    return std::nullopt;
  }
  unsigned char* length_field = bptr;
  const uint32_t n = read_u32();
  if (n > RPC_STRING_LIMIT) {
    // Corrupt length: take a zero-terminated text from the length field on.
    write_syslog(3, "getstring(%d) > 10000 corrupt binrpc data?", static_cast<int>(n));
    bptr = length_field;
    const size_t avail = static_cast<size_t>(body_end() - length_field);
    const size_t len = strnlen(reinterpret_cast<const char*>(length_field), avail);
    if (len > CORRUPT_TEXT_LIMIT) return std::string_view();
    bptr = length_field + len + (len < avail ? 1 : 0);
    return std::string_view(reinterpret_cast<const char*>(length_field), len);
  }
  if (!rpc_fits(n)) {
    to_end();
    return std::nullopt;
  }
  const std::string_view text(reinterpret_cast<const char*>(bptr), n);
  bptr += n;
  return text;
}

}  // namespace

std::optional<std::string> getstring() {
  const std::optional<std::string_view> text = read_text();
  if (!text) return std::nullopt;
  try {
    return std::string(*text);
  } catch (const std::bad_alloc&) {
    write_syslog(3, "getstring(%d) malloc error!", static_cast<int>(text->size()));
    return std::nullopt;
  }
}

bool getstring_into(std::string& out) {
  out.clear();
  const std::optional<std::string_view> text = read_text();
  if (!text) return false;
  try {
    out.assign(*text);
  } catch (const std::bad_alloc&) {
    write_syslog(3, "getstring(%d) malloc error!", static_cast<int>(text->size()));
    return false;
  }
  return true;
}
