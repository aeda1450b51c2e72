// Value and address checks, the source check, slot-buffer output and the
// binding of a wrapper device to its controller sources.
#include <syslog.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/config.h"
#include "core/log.h"
#include "logic/wrapper_common.h"

#include "registry/script_text.h"
#include "registry/device_upkeep.h"
#include "registry/script_queries.h"

// A leading number is enough: "21.5 C" gives 21.5. Null, empty text, text without a number and
// values beyond WRAP_VALUE_MAX give no value, which keeps them apart from a real 0.
std::optional<double> wrapper_value(const char* text) {
  if (!text || !*text) return std::nullopt;
  if (!std::strcmp(text, "true")) return 1.0;
  if (!std::strcmp(text, "false")) return 0.0;
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(text, &end);
  if (end == text) return std::nullopt;
  // A number needs a digit: strtod also reads "nan" and "inf".
  bool digit = false;
  for (const char* p = text; p < end; p++) digit = digit || std::isdigit(static_cast<unsigned char>(*p));
  // A number too large for a double, such as "1e999", comes back from strtod as infinity and is
  // refused here.
  if (!digit || !std::isfinite(v) || std::fabs(v) > WRAP_VALUE_MAX) return std::nullopt;
  return v;
}

std::string wrapper_command_value(const char* text, double value) {
  if (text && (!std::strcmp(text, "true") || !std::strcmp(text, "false"))) return text;
  bool plain = text && *text;
  // Limits the characters to decimal notation, because strtod would also accept hexadecimal:
  // "0x10" fails here and is sent as "16".
  for (const char* p = text; plain && *p; p++) plain = std::strchr("+-.0123456789eE", *p) != nullptr;
  if (plain) {
    // The characters alone prove nothing: "1-2" passes them, but strtod stops at the '-', so the
    // formatted value is used.
    char* end = nullptr;
    std::strtod(text, &end);
    if (end && !*end) return text;
  }
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.10g", value);
  return buf;
}

// Refuses blanks, control characters, the single quote and DEL. The comparison is unsigned, so
// bytes from 0x80 up, as in UTF-8 names, are accepted. Null and empty text pass.
bool wrapper_name_ok(const char* text) {
  for (const char* p = text; p && *p; p++)
    if (static_cast<unsigned char>(*p) <= 32 || *p == '\'' || *p == 0x7F) return false;
  return true;
}

std::string wrapper_quote_safe(const char* text) {
  std::string out;
  for (const char* p = text; p && *p; p++) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c == '\'' || c == 0x7F) {
      // Four bytes hold exactly '~', two hex digits and the terminator; a single quote becomes ~27
      // and a line feed ~0A.
      char esc[4];
      std::snprintf(esc, sizeof esc, "~%02X", c);
      out += esc;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Made for log lines: a control character becomes '.', so a value can't start a new line, and the
// text is cut to 60 bytes.
std::string wrapper_printable(const char* text) {
  std::string out = text ? text : "";
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '.';
  if (out.size() > 60) out.resize(60);
  return out;
}

void wrapper_refuse_value(const wrapper_device* d, int channel, const char* name, const char* value) {
  write_syslog(LOG_WARNING, "QOV%02d%05d:%d.%s='%s' not a usable number!", d->type, d->serial, channel, name,
               wrapper_printable(value).c_str());
}

bool wrapper_address_ok(const char* text) { return is_ccu_address(text); }

// The checks run from the missing source to the missing subscription, and the first that fails
// decides the message left in out. The result is 1 only together with "OK!".
int checkdeviceparams(char* out, int size, const std::optional<std::string>& type, const char* datapoint,
                      const std::optional<std::string>& dplist, const std::optional<std::string>& iface,
                      bool framed_only) {
  if (!out || size < 1) return 0;
  if (!type) {
    wrap_put(out, size, "%s not found!", "HMSERIAL");
    return 0;
  }
  if (!datapoint || !*datapoint || !dplist || dplist->empty()) {
    wrap_put(out, size, "%s not found!", "HMDATAPT");
    return 0;
  }
  const std::string& list = *dplist;
  bool found;
  // In a framed list the bars belong to the search text: in "|STATE|LEVEL_2|" the datapoint LEVEL
  // is not found, although LEVEL_2 begins with it.
  if (list[0] == '|' || framed_only) {
    char pattern[50];
    std::snprintf(pattern, sizeof pattern, "|%s|", datapoint);
    found = list.find(pattern) != std::string::npos;
  } else {
    // An unframed list is one name that the datapoint must begin with and must not be shorter
    // than. "STATE" accepts "STATE_X". With a dot, only the part before it is compared: "TEMP.1"
    // accepts "TEMP.25".
    const size_t dot = list.find('.');
    const size_t dplen = std::strlen(datapoint);
    if (dot != std::string::npos)
      found = list.size() <= dplen && std::strncmp(list.c_str(), datapoint, dot) == 0;
    else
      found = list.size() <= dplen && std::strncmp(list.c_str(), datapoint, list.size()) == 0;
  }
  if (!found) {
    wrap_put(out, size, "%s not found!", "HMDATAPT");
    return 0;
  }
  // The device and datapoint are fine at this point, but the interface's subscription is switched
  // off. Interfaces other than the two named here are not checked.
  if (iface && *iface == "BidCos-RF" && par_num(P_SUBSCRIBE_RF) == 0) {
    wrap_put(out, size, "set %s!", "SUBSCRIBE-RF");
    return 0;
  }
  if (iface && *iface == "BidCos-Wired" && par_num(P_SUBSCRIBE_WR) == 0) {
    wrap_put(out, size, "set %s!", "SUBSCRIBE-WR");
    return 0;
  }
  wrap_put(out, size, "OK!");
  return 1;
}

// Text that does not fit is cut to size - 1 characters and still terminated. A null buffer or a
// size below 1 is left alone.
char* wrap_put(char* buffer, int size, const char* fmt, ...) {
  if (!buffer || size < 1) return buffer;
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buffer, static_cast<size_t>(size), fmt, ap);
  va_end(ap);
  return buffer;
}

void wrapper_query_source(wrapper_device* d, int channel, const std::optional<std::string>& address) {
  read_CCU_device_info_then(par(P_HM_HOST), hm_scriptport, d, channel, address ? address->c_str() : nullptr,
                            [channel](device* dev) {
                              // The callback captures only the channel and finds the wrapper again
                              // from the device it is handed. Empty slots mean there is nowhere to
                              // store the answer.
                              wrapper_device* w = wrapper_of(dev);
                              if (!w) return CCU_info_slots{};
                              // Channel 2 is the second source, which only a thermo wrapper has;
                              // other channels use the common source fields.
                              if (channel == 2) {
                                if (w->kind != WRAP_THERMO) return CCU_info_slots{};
                                thermo_wrapper* t = as_thermo(w);
                                return CCU_info_slots{&t->src2_iface, &t->src2_type, &t->src2_dplist};
                              }
                              return CCU_info_slots{&w->src_iface, &w->src_type, &w->src_dplist};
                            });
}

// Returns -1 for a refused address, 0 when nothing changed and 1 when the slot changed. An empty
// value is allowed and clears the slot.
int wrapper_set_address(wrapper_device* d, int channel, const char* value, std::optional<std::string>& slot,
                        bool cut_channel) {
  if (*value && !wrapper_address_ok(value)) {
    write_syslog(LOG_WARNING, "QOV%02d%05d:%d.%s='%s' not a valid address!", d->type, d->serial, channel,
                 "HMSERIAL", wrapper_printable(value).c_str());
    return -1;
  }
  std::string text = value;
  // Drops the channel part: "ABC0001:3" becomes "ABC0001". Without a colon, find gives npos and
  // the whole text stays.
  if (cut_channel) text = text.substr(0, text.find(':'));
  if (slot.value_or("") == text) return 0;
  if (text.empty())
    slot.reset();
  else
    slot = text;
  return 1;
}

bool wrapper_set_datapoint(wrapper_device* d, const char* value) {
  const std::string text = value;
  // An unset datapoint and an empty text count as equal, so clearing it twice reports no change.
  if (d->src_datapoint.value_or("") == text) return false;
  if (text.empty())
    d->src_datapoint.reset();
  else
    d->src_datapoint = text;
  return true;
}

// False means that the name is not one of the source values and the buffer was not written, so the
// caller can try its own names.
bool wrapper_get_source(wrapper_device* d, const char* name, char* buffer, int size) {
  if (!std::strcmp(name, "HMSERIAL"))
    wrap_put(buffer, size, "%s", text_of(d->src_address));
  else if (!std::strcmp(name, "HMDATAPT"))
    wrap_put(buffer, size, "%s", text_of(d->src_datapoint));
  else if (!std::strcmp(name, "HSS_TYPE"))
    wrap_put(buffer, size, "%s", d->src_type ? d->src_type->c_str() : "unknown");
  else
    return false;
  return true;
}

// The parameter sets are brought up to date first, and then the device is reset.
void wrapper_redeclare(device* dev, uint16_t channel, int what) {
  _sync_wrapper_paramsets(dev, channel, what);
  reset_device_fw(dev);
}

void wrapper_trace_set(const device* dev, const char* name, const char* value) {
  if (par_num(P_LOGLEVEL) >= 1)
    ddprintf("QOV%02d%05d: set_parameter(%s) (%s)\n", dev->type, dev->serial, name,
             wrapper_printable(value).c_str());
}

long long wrap_num(const char* value) {
  if (!value) return 0;
  const double v = std::strtod(value, nullptr);
  if (!std::isfinite(v)) return 0;
  // Converting a double outside the range of long long is undefined, so the value is clamped
  // before the cast; 9.0e18 lies just below the limit of about 9.22e18. Fractions are cut off:
  // "3.9" gives 3.
  if (v >= 9.0e18) return static_cast<long long>(9.0e18);
  if (v <= -9.0e18) return static_cast<long long>(-9.0e18);
  return static_cast<long long>(v);
}

double wrap_float(const char* value) {
  if (!value) return 0;
  const double v = std::strtod(value, nullptr);
  // NaN and infinity become 0 and not the limit: "1e999" gives 0, while "1e30" gives 1e12.
  if (!std::isfinite(v)) return 0;
  return v > 1e12 ? 1e12 : v < -1e12 ? -1e12 : v;
}
