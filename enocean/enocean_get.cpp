// The value reads of the EnOcean devices: DEVICE, then the table of the
// device's kind. Every answer is built from the record at the moment of the
// request; the registry turns the text into the parameter's type.
#include <algorithm>

#include "enocean/enocean_family.h"
#include "enocean/enocean_read.h"

eno_text eno_stat_read(const weather_stat* s, const char* name, double divisor, int decimals) {
  if (!s) return std::nullopt;
  const std::string n = name;
  int v = 0;
  if (n == "TEMP_MIN_24H") {
    v = *std::min_element(s->TMIN, s->TMIN + 24);
    if (v == WEATHER_NO_MIN) v = 0;
  } else if (n == "TEMP_MAX_24H") {
    v = *std::max_element(s->TMAX, s->TMAX + 24);
    if (v == WEATHER_NO_MAX) v = 0;
  } else if (n == "HUM_MIN_24H") {
    v = *std::min_element(s->HMIN, s->HMIN + 24);
    if (v == WEATHER_NO_MIN) v = 0;
  } else if (n == "HUM_MAX_24H") {
    v = std::max(0, static_cast<int>(*std::max_element(s->HMAX, s->HMAX + 24)));
  } else {
    return std::nullopt;
  }
  return eno_fixed(v / divisor, decimals);
}

char* _get_enocean_parameter(device* dev, int16_t channel, const char* name, char* text, int size) {
  if (!text || size <= 0) return text;
  text[0] = 0;
  enocean_device* d = enocean_of(dev);
  if (!d || !name) return text;
  std::string out;
  if (std::strcmp(name, "DEVICE") == 0) out = d->iface_name;
  switch (d->type) {
    case 33:
    case 34: eno_read_keys(d, channel, name, out); break;
    case 35:
      if (d->kind <= ENO_35_5)
        eno_read_sensors(d, channel, name, out);
      else
        eno_read_panels(d, channel, name, out);
      break;
    case 36: eno_read_actuators(d, channel, name, out); break;
    case 37: eno_read_vld(d, channel, name, out); break;
    default: break;
  }
  std::snprintf(text, static_cast<size_t>(size), "%s", out.c_str());
  return text;
}
