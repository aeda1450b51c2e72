// Parameter writes of the qov family: the slot, DEVICE and CODE, the watched
// valve and the contact, the FHT8v driver and its valve commands. The
// meters, the thermostat and the HMS100 sensors are in qov_set_*.cpp.
#include <syslog.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/log.h"
#include "core/serial_iface.h"
#include "core/strutil.h"
#include "registry/events.h"
#include "stick/qov_family.h"
#include "stick/qov_index.h"
#include "stick/qov_set_values.h"

namespace {

bool is(const char* name, const char* want) { return std::strcmp(name, want) == 0; }

// The value byte of a valve level: 0 (closed) to 255 (open).
int level_byte(double level) {
  const double v = std::trunc(level * 257.55);
  return v > 255 ? 255 : v < 0 ? 0 : static_cast<int>(v);
}

}  // namespace

bool qov_set_common(device* dev, const char* name, const char* value, bool* changed) {
  if (changed) *changed = false;
  if (is(name, "DEVICE")) {
    std::snprintf(dev->iface_name, sizeof dev->iface_name, "%s", value);
    fix_param(dev->iface_name);
    return true;
  }
  if (!is(name, "CODE")) return false;
  char code[9] = {};
  std::snprintf(code, static_cast<size_t>(qov_code_digits(dev->type)) + 1, "%s", value);
  fix_param(code);
  upcase(code);
  char* own = qov_code(dev);
  const bool compared = dev->type == 6 || dev->type == 8 || dev->type == 27;
  if (compared && std::strcmp(own, code) == 0) return true;
  std::strcpy(own, code);
  if (changed) *changed = true;
  return true;
}

int send_qov_valve_command(serial_interface* stick, const char* house_code, int valve, const char* command,
                           double level) {
  uint32_t h[2] = {};
  if (!house_code || std::strlen(house_code) != 4 || !qov_hex_bytes(house_code, 2, h)) {
    write_syslog(LOG_ERR, "USB: send_qov_valve_command(%s):%.2f - housecode invalid!", house_code ? house_code : "",
                 level);
    return 0;
  }
  if (h[0] + h[1] == 0) {
    write_syslog(LOG_ERR, "USB: send_qov_valve_command(%s):%.2f - housecode not set!", house_code, level);
    return 0;
  }
  // Each valve has its own house code: the first byte raised by its number.
  const uint32_t first = h[0] + static_cast<uint32_t>(valve) - 1;
  if (valve < 1 || first > 0xFF) {
    write_syslog(LOG_ERR, "USB: send_qov_valve_command(%s):%.2f - valve %d out of the house code's range!",
                 house_code, level, valve);
    return 0;
  }
  char text[32];
  std::snprintf(text, sizeof text, "T%02X%02X%s%02X", first, h[1], command, level_byte(level));
  return send_qov_command(stick, text, 0, 1);
}

int qov_set_drv(qov_fht8v_drv* d, int16_t channel, const char* name, const char* value) {
  if (qov_set_common(d, name, value, nullptr)) return 0;
  if (channel < 1 || channel > 8) return 0;
  const int i = channel - 1;
  serial_interface* stick = get_interface(IFACE_QOV, d->iface_name);
  if (is(name, "OLD_LEVEL")) {
    if (send_qov_valve_command(stick, d->code, channel, "0126", d->old_level[i])) d->level[i] = d->old_level[i];
    make_wd(d, static_cast<uint16_t>(channel));
    execute_event("LEVEL");
    return 1;
  }
  if (is(name, "LEVEL")) {
    std::optional<double> x = qov_real(value);
    if (!x) return 0;
    if (*x < 0) x = 0.0;  // a negative level closes the valve
    const auto now = static_cast<int32_t>(qov_clock());
    // The same level again within 120 s is not sent.
    const bool repeat = now - d->level_ts <= 120 && *x == d->level[i];
    if (!repeat && send_qov_valve_command(stick, d->code, channel, "0126", *x)) {
      // OLD_LEVEL keeps the last level other than 0.
      if (*x != 0 || d->level[i] != 0) d->old_level[i] = *x == 0 ? d->level[i] : *x;
      d->level[i] = *x;
    }
    d->level_ts = now;
    return 0;
  }
  if (is(name, "PAIR") && qov_number(value)) {
    if (qov_trace()) ddprintf("SYNC-FHT8v(%02d%05d:%d) %s!\n", d->type, d->serial, channel, d->code);
    send_qov_valve_command(stick, d->code, channel, "0126", d->level[i]);
    send_qov_valve_command(stick, d->code, channel, "012F", 0);
  }
  return 0;
}

int _set_qov_parameter(device* dev, int16_t channel, const char* name, const char* value) {
  if (!name || !value || !is_qov_device(dev)) return 0;
  qov_index_stale();  // CODE, MODE and LEARN decide which frames the device takes
  if (qov_em* em = as_em(dev)) return qov_set_em(em, channel, name, value);
  if (qov_esa* esa = as_esa(dev)) return qov_set_esa(esa, channel, name, value);
  if (qov_fht80b* t = as_fht80b(dev)) return qov_set_fht80b(t, channel, name, value);
  if (qov_hms* h = as_hms(dev)) return qov_set_hms(h, channel, name, value);
  if (qov_fht8v_drv* drv = as_fht8v_drv(dev)) return qov_set_drv(drv, channel, name, value);
  qov_set_common(dev, name, value, nullptr);  // the watched valve and the contact
  return 0;
}
