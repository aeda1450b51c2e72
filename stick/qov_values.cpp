// Value texts of the qov family: the slot, the names every kind shares and
// the FHT valves and contacts. The meters and the climate kinds answer in
// qov_values_meters.cpp and qov_values_climate.cpp.
#include <cstdio>
#include <cstring>

#include "core/serial_iface.h"
#include "stick/qov_family.h"

namespace {

// Answers a parameter name with its current value as text in the caller's buffer.
// _get_qov_parameter empties the buffer, finds the kind of the record and passes the name to the
// function for that kind; DEVICE and CODE are left to common_value. The helpers return true for a
// name they know, even if they wrote nothing. An empty text can therefore mean an unknown name or
// a value that is not available.
bool is(const char* name, const char* want) { return std::strcmp(name, want) == 0; }

// DEVICE and CODE.
bool common_value(device* dev, const char* name, char* out, int size) {
  if (is(name, "DEVICE")) {
    std::snprintf(out, static_cast<size_t>(size), "%s", dev->iface_name);
    return true;
  }
  if (is(name, "CODE")) {
    std::snprintf(out, static_cast<size_t>(size), "%s", qov_code(dev));
    return true;
  }
  return false;
}

bool drv_value(qov_fht8v_drv* d, int16_t channel, const char* name, char* out, int size) {
  const auto n = static_cast<size_t>(size);
  if (is(name, "LEVEL")) {
    // Channels 1 to 8 map to level[0] to level[7]; for any other channel the name still counts as
    // known, but the text stays empty.
    if (channel >= 1 && channel <= 8) std::snprintf(out, n, "%f", d->level[channel - 1]);
    return true;
  }
  if (common_value(d, name, out, size)) return true;
  if (is(name, "QOV_HOUSE_CODE")) {
    // Without a matching interface the house code stays empty.
    if (const serial_interface* stick = get_interface(IFACE_QOV, d->iface_name))
      std::snprintf(out, n, "%s", stick->housecode);
    return true;
  }
  if (is(name, "PAIR")) {
    std::snprintf(out, n, "%d", 0);
    return true;
  }
  return false;
}

bool fht8v_value(qov_fht8v* d, const char* name, char* out, int size) {
  const auto n = static_cast<size_t>(size);
  if (is(name, "VALVE_STATE")) {
    std::snprintf(out, n, "%d", d->valvestate);
    return true;
  }
  if (is(name, "VALVE_OFFSET_VALUE")) {
    std::snprintf(out, n, "%d", d->valveoffset);
    return true;
  }
  return common_value(d, name, out, size);
}

bool contact_value(qov_fht_contact* d, int16_t channel, const char* name, char* out, int size) {
  if (is(name, "STATE")) {
    // Channel 1 reads state[0] and channel 2 state[1]; others leave the text empty.
    if (channel == 1 || channel == 2) std::snprintf(out, static_cast<size_t>(size), "%d", d->state[channel - 1]);
    return true;
  }
  return common_value(d, name, out, size);
}

}  // namespace

char* _get_qov_parameter(device* dev, int16_t channel, const char* name, char* out, int size) {
  if (!out || size <= 0) return out;
  // Done before the name and device are checked, so every early return below leaves a valid empty
  // string.
  out[0] = 0;
  if (!name || !is_qov_device(dev)) return out;
  if (qov_em* em = as_em(dev)) {
    // The kind's own names are tried first, and common_value only sees what they did not take.
    if (!qov_value_em(em, name, out, size)) common_value(dev, name, out, size);
  } else if (qov_esa* esa = as_esa(dev)) {
    if (!qov_value_esa(esa, channel, name, out, size)) common_value(dev, name, out, size);
  } else if (qov_fht80b* t = as_fht80b(dev)) {
    if (!qov_value_fht80b(t, name, out, size)) common_value(dev, name, out, size);
  } else if (qov_hms* h = as_hms(dev)) {
    if (!qov_value_hms(h, channel, name, out, size)) common_value(dev, name, out, size);
  } else if (qov_fht8v_drv* drv = as_fht8v_drv(dev)) {
    drv_value(drv, channel, name, out, size);
  } else if (qov_fht8v* v = as_fht8v(dev)) {
    fht8v_value(v, name, out, size);
  } else if (qov_fht_contact* c = as_contact(dev)) {
    contact_value(c, channel, name, out, size);
  }
  return out;
}
