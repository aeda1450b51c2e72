// The declaration engine of the qov family: rows to parameter records, with
// the conditions and units that follow a device's settings.
#include "stick/qov_declare.h"

#include "registry/param_rec.h"

namespace {

bool request_covers(uint16_t request, const qov_decl& row) {
  if (request == QOV_ALL_CHANNELS) return true;
  if (row.first == QOV_DEVICE_LEVEL) return request == QOV_DEVICE_LEVEL;
  return request >= row.first && request <= row.last;
}

bool part_covers(int part, uint8_t set) { return set == PS_MASTER ? part < 2 : (part & ~2) == 0; }

void declare_row(device* dev, const qov_decl& row, uint16_t channel) {
  if (!row.name) {
    del_device_paramset(dev, channel, row.set, nullptr);
    return;
  }
  const bool flag_holds = row.flag_cond == QC_ALWAYS || qov_condition(dev, row.flag_cond);
  const uint8_t flags = flag_holds ? row.flags : row.flags_else;
  const bool bool_limits = row.type == DP_BOOL && !*row.min && !*row.max;
  set_device_paramset(dev, channel, row.set, row.name, row.type, row.control, row.ops, flags,
                      bool_limits ? "0" : row.min, bool_limits ? "1" : row.max, bool_limits ? "0" : row.dflt,
                      qov_unit_text(dev, row), row.values);
}

}  // namespace

void qov_declare(device* dev, std::span<const qov_decl> rows, uint16_t channel, int part) {
  for (const qov_decl& row : rows) {
    if (!part_covers(part, row.set) || !request_covers(channel, row)) continue;
    if (row.present != QC_ALWAYS && !qov_condition(dev, row.present)) continue;
    if (row.first == QOV_DEVICE_LEVEL) {
      declare_row(dev, row, QOV_DEVICE_LEVEL);
      continue;
    }
    for (uint16_t n = row.first; n <= row.last; n++)
      if (channel == QOV_ALL_CHANNELS || channel == n) declare_row(dev, row, n);
  }
}

bool qov_condition(device* dev, uint8_t cond) {
  const int type = dev->type;
  if (qov_em* em = as_em(dev)) return cond == QC_GAS_METER && em->meter_type == 3;
  if (qov_esa* e = as_esa(dev)) {
    const bool dp = e->flags & QOV_ESA_SET_DP;
    switch (cond) {
      case QC_SET_DP: return dp;
      case QC_ESA_GAS: return e->mode >= 2;
      case QC_ESA_ENERGY: return e->mode < 2;
      case QC_ESA_SET_ENERGY: return dp && e->mode < 2;
      case QC_ESA_RAW: return !dp && e->mode == 0;
      default: return false;
    }
  }
  if (qov_fht80b* t = as_fht80b(dev)) return cond == QC_STAT && t->stat;
  qov_hms* h = as_hms(dev);
  if (!h) return false;
  const uint32_t mode = h->mode & HMS_MODE_MASK;
  switch (cond) {
    case QC_STAT: return h->stat != nullptr;
    case QC_HMS_TEMP: return type == 12 || type == 13;
    case QC_HMS_TF: return type == 12;
    case QC_HMS_TF_STAT: return type == 12 && h->stat;
    case QC_HMS_DEW: return type == 12 && !(h->mode & HMS_NO_DEWPOINT);
    case QC_HMS_OTHER: return type != 12 && type != 13;
    case QC_HMS_CONTACT: return type == 16;
    case QC_HMS_ALARM: return type != 12 && type != 13 && type != 16;
    case QC_HMS_NAMED: return (mode & 0x0E) == 0;
    case QC_HMS_CODED: return mode == 0;
    case QC_HMS_SET_STATES: return mode == HMS_SET_STATES;
    default: return false;
  }
}

const char* qov_unit_text(device* dev, const qov_decl& row) {
  if (row.unit_sel == QU_TEXT) return row.unit;
  if (qov_em* em = as_em(dev)) {
    const int t = em->meter_type;
    switch (row.unit_sel) {
      case QU_EM_SUM: return t == 1 ? "kWh" : t == 2 ? "Wh" : t == 3 ? qd::M3 : "";
      case QU_EM_MAX: return t == 1 ? "kW" : t == 2 ? "W" : t == 3 ? "m&#179;/h" : "";
      case QU_EM_MEAN: return t == 1 ? "kW" : t == 2 ? "W" : t == 3 ? qd::M3 : "";
      case QU_EM_SETMETER: return t == 1 ? "kWh" : t == 2 ? "Wh" : "";
      default: return "";
    }
  }
  if (qov_esa* e = as_esa(dev)) {
    const int m = e->mode;
    switch (row.unit_sel) {
      case QU_ESA_SUM: return m == 1 ? "kWh" : m == 2 ? qd::M3 : "";
      case QU_ESA_LAST: return m == 1 ? "W" : m == 2 ? qd::M3 : "";
      case QU_ESA_WH: return m == 0 ? "" : "Wh";
      case QU_ESA_W: return m == 0 ? "" : "W";
      default: return "";
    }
  }
  return row.unit;
}

std::span<const qov_decl> qov_decls(int type) {
  if (type == 6) return qov_decls_em();
  if (type == 27) return qov_decls_esa();
  return qov_decls_sensors(type);
}

void _sync_qov_paramsets(device* dev, uint16_t channel, int part) {
  if (!is_qov_device(dev)) return;
  qov_declare(dev, qov_decls(dev->type), channel, part);
}
