// get_parameter: a parameter's current value text from the family's slot.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "core/config.h"
#include "core/log.h"
#include "registry/device.h"
#include "registry/param_values.h"

// Finds the record, then answers from the first source that applies: the device's rssi for
// RSSI_PEER, a fixed "1" for an ACTION, otherwise the family's slot. Unknown or unreadable
// parameters give an empty string, while nullopt is kept for a failed allocation. A read without a
// caller also updates the memory that set_parameter's LEVEL filter compares new levels with.
std::optional<std::string> get_parameter(device* dev, int16_t channel, const char* name,
                                         const char* caller) {
  std::string value;
  if (!name || !*name || !dev) return value;
  const char* label = caller ? caller : "get_parameter";
  param_rec* p = get_device_paramset_rec(dev, channel, name);
  if (!p || !dev->_get_parameter) {
    write_syslog(4, "%s 'QOV%02d%05d:%d.%s' not %s!", label, dev->type, dev->serial, channel, name,
                 "found");
    return value;
  }
  // Tested before readability, so a declared RSSI_PEER is answered whatever its operation bits.
  // The longest short, "-32768", fits the buffer with its end.
  if (std::strcmp(name, "RSSI_PEER") == 0) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%hd", dev->rssi);
    return std::string(buf);
  }
  if (!param_readable(p)) {
    write_syslog(4, "%s 'QOV%02d%05d:%d.%s' not %s!", label, dev->type, dev->serial, channel, name,
                 "readable");
    return value;
  }
  if (param_type(p) == DP_ACTION) {
    value.push_back('1');
  } else {
    char buf[PARAM_VALUE_LEN + 1] = {};
    // The slot gets the whole buffer: room for PARAM_VALUE_LEN characters and the end.
    const char* got = dev->_get_parameter(dev, channel, name, buf, static_cast<int>(sizeof buf));
    // Only a value past the string's own room takes memory, and only as much
    // as it needs.
    try {
      // The slot's returned pointer is used, which need not be buf, so the length is bounded here
      // too; null leaves the value empty.
      if (got) value.assign(got, strnlen(got, PARAM_VALUE_LEN));
    } catch (const std::bad_alloc&) {
      write_syslog(3, "get_parameter(QOV%02d%05d:%d.%s) - malloc(%d) failed!", dev->type, dev->serial, channel, name,
                   PARAM_VALUE_LEN + 1);
      return std::nullopt;
    }
  }
  const param_spec& d = param_definition(p);
  param_levels* m = nullptr;
  // The memory is requested last, so other parameters never get an entry. After 0.5 is read back,
  // setting 0.5 within LEVELFILTER seconds is dropped.
  if (!caller && d.name && std::strcmp(d.name, "LEVEL") == 0 && d.control &&
      std::strcmp(d.control, "DIMMER.LEVEL") == 0 && (m = param_level_memory(dev, p))) {
    m->last_rcv = static_cast<float>(std::strtod(value.c_str(), nullptr));
    m->last_time = static_cast<uint32_t>(time(nullptr));
    if (par_num(P_LOGLEVEL) >= 1)
      ddprintf("DIMMERLEVEL: get_parameter QOV%02d%05d:%d.%s=%s\n", dev->type, dev->serial, channel,
               name, value.c_str());
  }
  if (par_num(P_LOGLEVEL) >= 2)
    ddprintf("get_parameter(%02d%05d:%d) - %s = '%s'\n", dev->type, dev->serial, channel, name,
             traced_value(name, value.c_str()).c_str());
  return value;
}
