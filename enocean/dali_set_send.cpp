// SEND: raw DALI frames as four-digit hexadecimal numbers, and after a ':'
// a mask of ballasts whose status is to be asked.
#include <syslog.h>

#include <cctype>
#include <cstdlib>
#include <string>

#include "core/log.h"
#include "enocean/dali_bus.h"
#include "enocean/dali_device.h"
#include "enocean/dali_set.h"
#include "registry/device.h"

int dali_set_send(dali_device* d, int i, dali_bus* bus, const char* name, const char* value) {
  int result = 0;
  const char* p = value;
  while (*p) {
    if (*p == ' ' || *p == ',') {
      p++;
      continue;
    }
    if (*p == ':') {
      p++;
      std::string digits;
      while (std::isxdigit(static_cast<unsigned char>(*p)) && digits.size() < 16) digits += *p++;
      if (!digits.empty()) bus->status_query |= std::strtoull(digits.c_str(), nullptr, 16);
      break;
    }
    const char* start = p;
    while (std::isxdigit(static_cast<unsigned char>(*p))) p++;
    if (p - start != 4 || (*p && *p != ' ' && *p != ',' && *p != ':')) {
      write_syslog(LOG_ERR, "DALI QOV%02d%05d:%d %s (%s) error!", DALI_TYPE, d->serial, i + 1, name, start);
      break;
    }
    const auto frame = static_cast<uint16_t>(std::strtoul(std::string(start, p).c_str(), nullptr, 16));
    if (!queue_dali_packet(bus, d, frame)) {
      result = SET_REFUSED;  // the frames before it stay queued
      break;
    }
  }
  check_dali_buffer(nullptr, bus);
  return result;
}
