// AskSin level sensors: creation, the channel description, the parameter
// declarations, the settings listing and deletion.
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/strutil.h"
#include "registry/descriptions.h"
#include "registry/param_decl.h"
#include "stick/asksin_records.h"
#include "stick/stick.h"

namespace {

// Builds the record of a level sensor, declares its parameters from constant tables and describes
// its single channel. add_asksin_device fills in the hooks that lead to the rest of the family's
// code; the sync hook then puts the table rows and one base-point record for each of the device's
// `samples`. Base-point records point at name text owned by the device, so they are removed before
// that text is rebuilt.
time_t system_clock() { return time(nullptr); }

constexpr uint16_t DEV = PD_DEVICE_LEVEL;
constexpr uint8_t M = PS_MASTER, V = PS_VALUES;
constexpr int16_t RW = OP_READ | OP_WRITE;
constexpr int16_t RE = OP_READ | OP_EVENT;
constexpr uint8_t VIS = PF_VISIBLE, VS = PF_VISIBLE | PF_SERVICE;
// The unit selector of the sensor's own UNIT text.
constexpr uint8_t OWN_UNIT = 1;

// The getter and setter compare these names literally: a row renamed only here would read as empty
// and ignore writes.
const param_decl device_master[] = {
    {DEV, DEV, M, "DEVICE", DP_STRING, RW, VIS},
    {DEV, DEV, M, "CODE", DP_STRING, RW, VIS, "", "", "", "HHHHHH"},
    {DEV, DEV, M, "AUTO_ACK", DP_BOOL, RW, VIS, "0", "1", "0"},
    {DEV, DEV, M, "CYCLIC_INFO_MSG", DP_BOOL, RW, VIS, "0", "1", "0"},
    {DEV, DEV, M, "LEARN", DP_BOOL, RW, VIS, "0", "1", "0"},
};
// The SAMPLES limits repeat ASKSIN_MIN_POINTS and ASKSIN_MAX_POINTS, which a write is clamped to
// as well; change them together.
const param_decl channel_master[] = {
    {1, 1, M, "UNIT", DP_STRING, RW, VIS},
    {1, 1, M, "SAMPLES", DP_INTEGER, RW, VIS, "10", "99", "10"},
};
// A base point, under the name the record keeps for it.
const param_decl base_point = {1, 1, M, nullptr, DP_STRING, RW, VIS};
// The leading numbers match the channels the events are sent on: 0 for LOWBAT and UNREACH, 1 for
// FREQ and FILLING_LEVEL.
const param_decl values[] = {
    {0, 0, V, "LOWBAT", DP_BOOL, RE, VS, "0", "1", "0"},
    {0, 0, V, "UNREACH", DP_BOOL, RE, VS, "0", "1", "0"},
    {0, 0, V, "RSSI_PEER", DP_INTEGER, RE, VIS, "-255", "0", "-255", "dBm"},
    {1, 1, V, "FREQ", DP_FLOAT, RE, VIS, "0", "99999", "0", "Hz"},
    pd_unit_by({1, 1, V, "FILLING_LEVEL", DP_FLOAT, RE, VIS, "-99999", "99999", "0"}, OWN_UNIT),
};

// Returns the record's own buffer, not a copy. The cast is unchecked, so this may only be called
// for a device that as_asksin accepts.
const char* own_unit(device* dev, uint8_t) { return as_asksin(dev)->unit; }

// The base-point records go first (they point into the names that are
// rebuilt); UNIT and SAMPLES stay in place, since a SAMPLES write comes here
// while the registry still holds its record.
void remove_points(qov_asksin* d) {
  // Matches are collected first, because deleting a record during the walk would invalidate the
  // p->next still to be followed.
  std::vector<param_rec*> points;
  for (param_rec* p = d->params; p; p = p->next)
    if (p->channel == 1 && param_set_kind(p) == PS_MASTER && param_name(p) && std::strncmp(param_name(p), "BASEPT", 6) == 0)
      points.push_back(p);
  del_device_paramset_recs(d, points);
}

void declare_master_points(qov_asksin* d) {
  remove_points(d);
  param_decl_put_all(d, 1, channel_master);
  try {
    // Ten bytes a point hold "BASEPT", two digits and the terminator. After a failed resize
    // `samples` is 0 and no point is declared.
    d->basept_names.assign(static_cast<size_t>(d->samples) * 10, 0);
  } catch (const std::bad_alloc&) {
    d->basept_names.clear();
    return;
  }
  for (int n = 1; n <= d->samples; n++) {
    // Point 3 gets "BASEPT03" at offset 20. The row keeps this pointer, so the vector must not be
    // resized while its records exist.
    char* name = d->basept_names.data() + (n - 1) * 10;
    std::snprintf(name, 10, "%s%02d", "BASEPT", n % 100);
    param_decl row = base_point;
    row.name = name;
    param_decl_put(d, 1, row);
  }
}

}  // namespace

// Frame reception, CODE writes and the silence check all read this one clock, so their times can
// be compared.
time_t (*asksin_clock)() = system_clock;

// Takes the same number range as as_asksin; a device outside it would be refused by every hook.
device* add_asksin_device(int16_t type, int32_t number) {
  if (type != ASKSIN_TYPE || number < -999 || number > 999) return nullptr;
  auto* d = new (std::nothrow) qov_asksin();
  if (!d) return nullptr;
  d->flags = ASKSIN_CHECK;
  d->_generate_description = _generate_qov_asksin_description;
  d->_sync_paramsets = _sync_qov_asksin_paramsets;
  d->_delete_device = _delete_qov_asksin_device;
  d->_save_paramset = _save_qov_asksin_paramset;
  d->_load_paramset = _load_qov_asksin_paramset;
  d->_list_paramset = _list_qov_asksin_paramset;
  d->_set_parameter = _set_qov_asksin_parameter;
  d->_get_parameter = _get_qov_asksin_parameter;
  d->_check_timer = _check_qov_asksin_timer;
  d->version = "1.0";
  d->channels = 1;
  d->type = ASKSIN_TYPE;
  d->serial = number;
  int bytes = 0;
  // A failure here is only logged: the device is still returned, with `samples` 0 and no points.
  if (!asksin_resize_points(d, ASKSIN_MIN_POINTS, true, &bytes))
    write_syslog(3, "QOV%02d%05d: add_asksin_device() - malloc(%d) failed!", ASKSIN_TYPE, number, bytes);
  return d;
}

void _generate_qov_asksin_description(device* dev, uint16_t channel, const char* address, const char*) {
  if (!as_asksin(dev) || (channel != 99 && channel != 1)) return;
  char child[32];
  std::snprintf(child, sizeof child, "QOV%02d%05d:%d", dev->type, dev->serial, 1);
  put_device_description(1, child, 0, 1, 1, "MV", address, "", "CAPACITIVE_FILLING_LEVEL_SENSOR", dev);
}

void _sync_qov_asksin_paramsets(device* dev, uint16_t channel, int mode) {
  qov_asksin* d = as_asksin(dev);
  if (!d || mode < 0 || mode > 2) return;
  // The base-point names are written before their records are declared
  // and never while the records point at them.
  const param_names_steady steady(d);
  param_declare(d, device_master, channel, mode);
  // Base points depend on `samples` and so cannot come from a constant table; mode 2 leaves them
  // as they are.
  if (mode != 2 && (channel == 1 || channel == 99)) declare_master_points(d);
  param_declare(d, values, channel, mode, {0, own_unit});
}

void _delete_qov_asksin_device(device* dev) {
  qov_asksin* d = as_asksin(dev);
  if (!d) return;
  // `samples` keeps its count, so code that reads the points must also check the size of
  // sample_pairs.
  d->sample_pairs = {};
  d->basept_names = {};
}

void _list_qov_asksin_paramset(device* dev, int sock) {
  const qov_asksin* d = as_asksin(dev);
  if (!d) return;
  write_st(1, sock, "\tdev('%s') code('%s') unit(%s) samples(%hu) %s", d->iface_name, d->code, d->unit, d->samples,
           d->flags & ASKSIN_ACK ? " ACK" : "");
  if (d->flags & ASKSIN_CHECK) write_st(1, sock, " CHECK");
}
