// set_parameter: setValue and putParamset applied through the family's slot.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>

#include "core/config.h"
#include "core/log.h"
#include "registry/device.h"
#include "registry/events.h"
#include "registry/param_values.h"
#include "registry/paramset_store.h"
#include "registry/rpc_server.h"

namespace {

bool is_dimmer_level(const param_rec* p) {
  const param_spec& d = param_definition(p);
  return d.name && std::strcmp(d.name, "LEVEL") == 0 && d.control && std::strcmp(d.control, "DIMMER.LEVEL") == 0;
}

// The LEVEL filter: a level equal to the last one set or read back within
// LEVELFILTER seconds is dropped. True when the value may pass.
bool level_passes(device* dev, int16_t channel, param_rec* p, const char* value) {
  param_levels* m = param_level_memory(dev, p);
  if (!m) return true;  // no memory to filter with
  const float v = static_cast<float>(std::strtod(value, nullptr));
  const long filter = par_num(P_LEVELFILTER);
  const uint32_t now = static_cast<uint32_t>(time(nullptr));
  const int age = static_cast<int>(now - m->last_time);
  const bool block = (v == m->last_rcv || v == m->last_set) && age < filter;
  if (par_num(P_LOGLEVEL) >= 1)
    ddprintf("DIMMERLEVEL: %s QOV%02d%05d:%d.%s=%.6f (filter: %hds, set %.6f:%ds, rcv %.6f)\n",
             block ? "block" : "set", dev->type, dev->serial, channel, param_name(p),
             static_cast<double>(v), static_cast<short>(filter), static_cast<double>(m->last_set),
             age, static_cast<double>(m->last_rcv));
  m->last_time = now;
  if (!block) m->last_set = v;
  return !block;
}

// A number (the whole text) within the declared limits of a FLOAT or
// INTEGER parameter; every other type passes.
bool within_declared_range(const param_rec* p, const char* value) {
  const uint32_t type = param_type(p);
  if (type != DP_FLOAT && type != DP_INTEGER) return true;
  char* end = nullptr;
  const double v = std::strtod(value, &end);
  if (end == value || *end || !std::isfinite(v)) return false;
  const param_spec& d = param_definition(p);
  if (type == DP_FLOAT) return v >= static_cast<double>(d.min.f) && v <= static_cast<double>(d.max.f);
  return v >= d.min.i && v <= d.max.i;
}

// The fault text of a refusal whose family gave no reason.
constexpr const char* REFUSED_TEXT = "Failure";

// The refusal of the value being applied, none while it goes through.
std::optional<std::string> refusal;

}  // namespace

void refuse_set_value(const char* reason) { refusal = reason ? reason : REFUSED_TEXT; }

int set_parameter(uint8_t mode, device* dev, int16_t channel, const char* name, const char* value,
                  int16_t answer, std::string* refused_because) {
  if (!dev || !value) return 1;
  const char* method = mode == SET_PUTPARAMSET ? "putParamset" : "setValue";
  const char* shown = shown_value(name, value);
  const char* pname = name ? name : "";
  param_rec* p = get_device_paramset_rec(dev, channel, name);
  if (par_num(P_LOGLEVEL) >= 1)
    ddprintf("%s 'QOV%02d%05d:%d.%s=%s'\n", method, dev->type, dev->serial, channel, pname, shown);

  const uint8_t wanted_kind = mode == SET_PUTPARAMSET ? PS_MASTER : PS_VALUES;
  if (!p || param_set_kind(p) != wanted_kind || !dev->_set_parameter) {
    write_syslog(4, "%s 'QOV%02d%05d:%d.%s=%s' not %s!", method, dev->type, dev->serial, channel,
                 pname, shown, "found");
    if (answer) send_answer_FAIL(-4, "Unknown parameter");
    return 1;
  }
  if (!(param_operations(p) & OP_WRITE)) {
    if (mode == SET_PUTPARAMSET) return 1;
    write_syslog(4, "%s 'QOV%02d%05d:%d.%s=%s' not %s!", method, dev->type, dev->serial, channel,
                 pname, shown, "writeable");
    if (answer) send_answer_FAIL(-4, "Unknown parameter");
    return 1;
  }

  if ((dev->meta_flags & DEV_WRITES_IN_RANGE) && !within_declared_range(p, value)) {
    write_syslog(4, "%s 'QOV%02d%05d:%d.%s=%s' refused: not a number within the declared range", method,
                 dev->type, dev->serial, channel, pname, shown);
    if (answer) send_answer_FAIL(-1, REFUSED_TEXT);
    if (refused_because) *refused_because = REFUSED_TEXT;
    return SET_REFUSED;
  }

  // The family may declare its parameters anew while it applies the value
  // (a mode that changes the parameter set): nothing of p is read after it.
  const bool readable = param_readable(p);
  const wd_rec saved_wd = wd;
  int result = 1;
  bool filtered = false;
  std::optional<std::string> outer = std::move(refusal);
  refusal.reset();
  if (is_dimmer_level(p) && !level_passes(dev, channel, p, value))
    filtered = true;
  else
    result = dev->_set_parameter(dev, channel, name, value);
  // The answer follows the family's verdict: a value it cannot carry out
  // is never answered as success. The family gives its reason through
  // refuse_set_value, or returns SET_REFUSED ("Failure"), and logs why.
  std::optional<std::string> reason = std::move(refusal);
  refusal = std::move(outer);
  if (result == SET_REFUSED && !reason) reason = REFUSED_TEXT;
  if (reason) result = SET_REFUSED;
  const bool refused = reason.has_value();
  if (answer) {
    if (refused)
      send_answer_FAIL(-1, reason->c_str());
    else
      send_answer_STR("");
  }
  if (refused && refused_because) *refused_because = *reason;
  if (mode == SET_PUTPARAMSET)
    trigger_saveparamset(dev->type, static_cast<uint32_t>(dev->serial), channel,
                         static_cast<uint32_t>(time(nullptr)), 1);
  wd = saved_wd;
  if (!readable && !refused) result = 1;
  if (par_num(P_LOGLEVEL) >= 1)
    ddprintf("%s 'QOV%02d%05d:%d.%s=%s' (%d)%s%s\n", method, dev->type, dev->serial, channel, pname,
             shown, result, filtered ? " filtered" : refused ? " refused" : "", answer ? " answered" : "");
  return result;
}
