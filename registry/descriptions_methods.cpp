// The paramset methods: getParamsetDescription, getParamset, putParamset.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "core/config.h"
#include "core/log.h"
#include "registry/binrpc.h"
#include "registry/ccu_calls.h"
#include "registry/descriptions.h"
#include "registry/device.h"
#include "registry/param_values.h"
#include "registry/rpc_server.h"

namespace {

const char* text(const char* s) { return s ? s : ""; }

// A byte counts as blank when, read as a signed 8-bit number, it is at most 32.
bool blank(char c) { return static_cast<signed char>(c) <= 32; }

// Only the ends are trimmed: " 21.5\n" becomes "21.5", while blanks inside the text stay. A text
// of nothing but blanks gives an empty string.
std::string trim_blanks(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && blank(s[b])) b++;
  while (e > b && blank(s[e - 1])) e--;
  return s.substr(b, e - b);
}

// Answers one paramset (describe 1: its description, 0: its values), or the
// fault "type error" for a set name that is not served.
void answer_paramset(device* dev, int16_t channel, const char* set_name, int describe) {
  // The kind is settled before an answer is begun, so an unknown set name leads to the fault alone
  // and never to a half-built struct.
  const uint8_t kind = paramset_kind_of(set_name);
  const int type = dev ? dev->type : 0;
  const int serial = dev ? dev->serial : 0;
  if (kind == 0) {
    send_answer_FAIL(-1, "type error");
    write_syslog(3, describe ? "QOV%02d%05d:%d getParamsetDescription %s type error!"
                             : "QOV%02d%05d:%d getParamset %s type error!",
                 type, serial, channel, text(set_name));
    return;
  }
  init_rpc(0);
  write_device_paramset(dev, channel, kind, describe);
  // An answer that is still empty at this point gets a struct without members, so that one is sent
  // in either case.
  if (is_empty_rpc()) putstructnum(0);
  finish_rpc(0, nullptr, 0);
}

// A member value as the text that set_parameter takes; none for kinds that
// carry no single value.
std::optional<std::string> value_text(const rpc_value& v) {
  char buf[32];
  switch (v.tag) {
    case RPC_INTEGER:
      std::snprintf(buf, sizeof buf, "%d", v.vl);
      return std::string(buf);
    case RPC_BOOL:
      std::snprintf(buf, sizeof buf, "%d", v.vb);
      return std::string(buf);
    case RPC_DOUBLE:
      // Fixed notation with six decimals, so 21.5 is handed on as "21.500000".
      std::snprintf(buf, sizeof buf, "%.6f", v.vd);
      return std::string(buf);
    case RPC_STRING:
      return trim_blanks(v.vs ? *v.vs : std::string());
    default:
      // The two callers treat this differently: the length check passes over the member, while
      // process_putParamset hands set_parameter a null value.
      return std::nullopt;
  }
}

}  // namespace

// The comparison is exact, so "master" in small letters gives 0, which the answering methods turn
// into a fault.
uint8_t paramset_kind_of(const char* set_name) {
  if (!set_name || !*set_name) return PS_LINKS;
  if (std::strcmp(set_name, "MASTER") == 0) return PS_MASTER;
  if (std::strcmp(set_name, "VALUES") == 0) return PS_VALUES;
  if (std::strcmp(set_name, "LINKS") == 0) return PS_LINKS;
  return 0;
}

void process_getParamsetDescription(device* dev, int16_t channel, const char* set_name) {
  if (par_num(P_LOGLEVEL) >= 2)
    ddprintf("process_getParamsetDescription(QOV%02d%05d:%d %s) ps=%d\n", dev ? dev->type : 0,
             dev ? dev->serial : 0, channel, text(set_name), paramset_kind_of(set_name));
  answer_paramset(dev, channel, set_name, 1);
}

void process_getParamset(device* dev, int16_t channel, const char* set_name) {
  if (par_num(P_LOGLEVEL) >= 5)
    ddprintf("process_getParamset(QOV%02d%05d:%d,'%s')\n", dev ? dev->type : 0,
             dev ? dev->serial : 0, channel, text(set_name));
  answer_paramset(dev, channel, set_name, 0);
}

bool putparamset_has_overlong_text(const device* dev, int16_t channel, int32_t members, const rpc_request& request) {
  // The first three slots are not members, and each member takes two: 8 slots leave room for (8 -
  // 3) / 2 = 2. The signed 64-bit arithmetic matters, because with fewer than three slots an
  // unsigned difference would wrap to a huge number.
  const int64_t room = (static_cast<int64_t>(request.values.size()) - 3) / 2;
  // A negative member count ends up as 0, and one larger than the request is cut to the slots
  // present.
  const int64_t n = std::max<int64_t>(0, std::min<int64_t>(members, room));
  for (int64_t i = 0; i < n; i++) {
    const rpc_value& key = request.param(static_cast<size_t>(3 + 2 * i));
    const std::optional<std::string> v = value_text(request.param(static_cast<size_t>(4 + 2 * i)));
    // The length is taken after trimming and in bytes, and a text of exactly PARAM_VALUE_LEN still
    // passes. Nothing is applied here, so a caller can ask before process_putParamset changes the
    // first parameter.
    if (!v || v->size() <= static_cast<size_t>(PARAM_VALUE_LEN)) continue;
    write_syslog(3, "putParamset 'QOV%02d%05d:%d.%s' value of %zu characters refused (at most %d)",
                 dev ? dev->type : 0, dev ? dev->serial : 0, channel, key.vs ? key.vs->c_str() : "", v->size(),
                 PARAM_VALUE_LEN);
    // One such member is enough; later ones are neither examined nor logged.
    return true;
  }
  return false;
}

std::optional<std::string> process_putParamset(device* dev, int16_t channel, const char* set_name, int32_t members,
                                               const rpc_request& request) {
  // Without a device nothing is applied, and the result is the same as when every member was
  // taken.
  if (!dev) return std::nullopt;
  if (par_num(P_LOGLEVEL) >= 1)
    ddprintf("process_putParamset(QOV%02d%05d:%d,'%s') num:%d\n", dev->type, dev->serial,
             channel, text(set_name), members);
  // No more members than the request carries slots for.
  const int64_t room = (static_cast<int64_t>(request.values.size()) - 3) / 2;
  const int64_t n = std::max<int64_t>(0, std::min<int64_t>(members, room));
  std::optional<std::string> first_refusal;
  for (int64_t i = 0; i < n; i++) {
    const rpc_value& key = request.param(static_cast<size_t>(3 + 2 * i));
    const rpc_value& value = request.param(static_cast<size_t>(4 + 2 * i));
    // A member whose key is not a text is passed over without a fault.
    if (!key.vs) continue;
    const std::optional<std::string> v = value_text(value);
    // Fresh for each member, so the text of an earlier refusal cannot show up under a later one.
    std::string reason;
    // The call stands first in the condition so that it runs for every member; testing
    // first_refusal before it would stop applying values after the first refusal. With three
    // members of which the second and third are refused, the first is applied and the second's
    // reason is returned.
    if (set_parameter(SET_PUTPARAMSET, dev, channel, key.vs->c_str(), v ? v->c_str() : nullptr, 0, &reason) ==
            SET_REFUSED &&
        !first_refusal)
      first_refusal = std::move(reason);
  }
  return first_refusal;
}
