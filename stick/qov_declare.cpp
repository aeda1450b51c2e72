// The conditions and units of the qov family's declaration rows, which
// follow a device's settings, and the family's paramset sync.
#include "stick/qov_declare.h"

// A condition of another kind's group is false, since the casts choose one branch by type.
// QC_ALWAYS is false here as well: rows without a condition need no bit, because qov_bit maps it
// to 0. The record must not be null, as its type is read before the first cast tests it.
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
  // Types 7, 9 and 10 match no cast, so no condition holds for them.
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
    // Bit 0 is ignored: modes 0 and 1 pass, 2 and 3 do not.
    case QC_HMS_NAMED: return (mode & 0x0E) == 0;
    case QC_HMS_CODED: return mode == 0;
    case QC_HMS_SET_STATES: return mode == HMS_SET_STATES;
    default: return false;
  }
}

// An ESA in mode 0 with SET_DP off meets QC_ESA_ENERGY (4) and QC_ESA_RAW (6), which gives 0x10 |
// 0x40 = 0x50.
uint32_t qov_state(device* dev) {
  uint32_t state = 0;
  // The bounds are the enum's first and last real conditions. One added after QC_HMS_SET_STATES is
  // skipped until the bound moves, and values must stay below 32 to fit the word.
  for (uint8_t c = QC_ALWAYS + 1; c <= QC_HMS_SET_STATES; c++)
    if (qov_condition(dev, c)) state |= qov_bit(c);
  return state;
}

// The texts are constants that the caller must not free. Other kinds, unlisted selectors and
// unlisted meter types or modes mostly end in an empty text, never null.
const char* qov_unit_text(device* dev, uint8_t unit_sel) {
  if (qov_em* em = as_em(dev)) {
    const int t = em->meter_type;
    switch (unit_sel) {
      case QU_EM_SUM: return t == 1 ? "kWh" : t == 2 ? "Wh" : t == 3 ? qd::M3 : "";
      case QU_EM_MAX: return t == 1 ? "kW" : t == 2 ? "W" : t == 3 ? "m&#179;/h" : "";
      case QU_EM_MEAN: return t == 1 ? "kW" : t == 2 ? "W" : t == 3 ? qd::M3 : "";
      case QU_EM_SETMETER: return t == 1 ? "kWh" : t == 2 ? "Wh" : "";
      default: return "";
    }
  }
  if (qov_esa* e = as_esa(dev)) {
    const int m = e->mode;
    switch (unit_sel) {
      case QU_ESA_SUM: return m == 1 ? "kWh" : m == 2 ? qd::M3 : "";
      case QU_ESA_LAST: return m == 1 ? "W" : m == 2 ? qd::M3 : "";
      case QU_ESA_WH: return m == 0 ? "" : "Wh";
      case QU_ESA_W: return m == 0 ? "" : "W";
      default: return "";
    }
  }
  return "";
}

std::span<const qov_decl> qov_decls(int type) {
  if (type == 6) return qov_decls_em();
  if (type == 27) return qov_decls_esa();
  return qov_decls_sensors(type);
}

void _sync_qov_paramsets(device* dev, uint16_t channel, int part) {
  if (!is_qov_device(dev)) return;
  // The conditions are a snapshot taken here, so a changed setting reaches the rows' presence only
  // through another call.
  param_declare(dev, qov_decls(dev->type), channel, part, {qov_state(dev), qov_unit_text});
}
