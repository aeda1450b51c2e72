// Dispatching one call by method name: the methods without a device, the
// address resolution of the methods that name one, and the faults for
// unknown methods, unknown instances and missing parameters.
#include <syslog.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "core/config.h"
#include "core/log.h"
#include "registry/binrpc.h"
#include "registry/device.h"
#include "registry/rpc_methods_dispatch.h"
#include "registry/rpc_server.h"

namespace {

const char* const LOCAL_HOST = "127.0.0.1";

// Slot i of the call as text; none when it is missing or no string.
const char* text_param(const rpc_request& call, int32_t i) {
  if (i >= call.count) return nullptr;
  const rpc_value& v = call.param(static_cast<size_t>(i));
  if (v.tag != RPC_STRING || !v.vs) return nullptr;
  return v.vs->c_str();
}

int32_t int_param(const rpc_request& call, int32_t i) {
  if (i >= call.count) return 0;
  const rpc_value& v = call.param(static_cast<size_t>(i));
  return v.tag == RPC_INTEGER ? v.vl : 0;
}

const char* peer_text(const char* peer) { return peer ? peer : ""; }

// Every method name the dispatcher knows, looked up once per name instead
// of compared name by name.
enum class method {
  unknown,
  event,
  init,
  listMethods,
  methodHelp,
  listDevices,
  getLinks,
  newDevices,
  deleteDevices,
  updateDevice,
  readdedDevice,
  replaceDevice,
  ping,
  putParamset,
  getParamsetDescription,
  getParamset,
  getDeviceDescription,
  reportValueUsage,
  getParamsetId,
  getValue,
  setValue,
  deleteDevice,
  listReplaceableDevices
};

const std::pair<std::string_view, method> METHOD_NAMES[] = {
    {"event", method::event},
    {"init", method::init},
    {"system.listMethods", method::listMethods},
    {"system.methodHelp", method::methodHelp},
    {"listDevices", method::listDevices},
    {"getLinks", method::getLinks},
    {"newDevices", method::newDevices},
    {"deleteDevices", method::deleteDevices},
    {"updateDevice", method::updateDevice},
    {"readdedDevice", method::readdedDevice},
    {"replaceDevice", method::replaceDevice},
    {"ping", method::ping},
    {"putParamset", method::putParamset},
    {"getParamsetDescription", method::getParamsetDescription},
    {"getParamset", method::getParamset},
    {"getDeviceDescription", method::getDeviceDescription},
    {"reportValueUsage", method::reportValueUsage},
    {"getParamsetId", method::getParamsetId},
    {"getValue", method::getValue},
    {"setValue", method::setValue},
    {"deleteDevice", method::deleteDevice},
    {"listReplaceableDevices", method::listReplaceableDevices},
};

method method_named(const std::string& name) {
  static const std::unordered_map<std::string_view, method> by_name(std::begin(METHOD_NAMES),
                                                                   std::end(METHOD_NAMES));
  // Calls mostly come as runs of the same method (a client polling, a
  // multicall of events): the last name found is tried first.
  static std::string last_name;
  static method last = method::unknown;
  if (name == last_name) return last;
  const auto it = by_name.find(name);
  const method found = it == by_name.end() ? method::unknown : it->second;
  if (found != method::unknown) {
    last_name = name;
    last = found;
  }
  return found;
}

// The methods that take no device, by the whole message's name (`whole`),
// so that inside "system.multicall" none of them is carried out. False when
// the message is none of them.
bool handle_plain_method(method whole, const rpc_request& call) {
  switch (whole) {
    case method::init: process_init(text_param(call, 0), text_param(call, 1)); break;
    case method::listMethods: process_sys_listMethods(); break;
    case method::methodHelp: process_sys_methodHelp(text_param(call, 0)); break;
    case method::listDevices: process_listDevices(text_param(call, 0)); break;
    case method::getLinks: process_getLinks(text_param(call, 0), int_param(call, 1)); break;
    case method::newDevices:
    case method::deleteDevices:
    case method::updateDevice:
    case method::readdedDevice: send_answer_STR(nullptr); break;
    case method::replaceDevice:
      send_answer_STR(nullptr);
      if (call.count == 2) process_replaceDevice(text_param(call, 0), text_param(call, 1));
      break;
    case method::ping:
      send_answer_BOOL(1, 1);
      process_ping(text_param(call, 0));
      break;
    default: return false;
  }
  return true;
}

// The methods that name a device in their first parameter (unknown for
// none of them). Only putParamset and setValue go by the call's own name
// (`own`), the others by the whole message's, so only they (and event) are
// carried out inside a multicall.
method device_method_of(method whole, method own) {
  if (own == method::putParamset) return method::putParamset;
  switch (whole) {
    case method::getParamsetDescription:
    case method::getParamset:
    case method::getDeviceDescription:
    case method::reportValueUsage:
    case method::getParamsetId:
    case method::getValue: return whole;
    default: break;
  }
  if (own == method::setValue) return own;
  if (whole == method::deleteDevice || whole == method::listReplaceableDevices) return whole;
  return method::unknown;
}

// Parameters a method needs; fewer are answered as an unknown instance.
int32_t needed_params(method m) {
  switch (m) {
    case method::putParamset:
    case method::reportValueUsage: return 3;
    case method::getParamset:
    case method::getParamsetId:
    case method::getValue:
    case method::setValue:
    case method::deleteDevice: return 2;
    default: return 0;
  }
}

void unknown_method(const char* peer, const rpc_request& call) {
  char text[512];
  std::snprintf(text, sizeof text, "%s: unknown.method name", mainrequest.c_str());
  send_answer_FAIL(-1, text);
  if (mainrequest != call.method)
    write_syslog(LOG_WARNING, "%s called unknown request method '%s' '%s'", peer_text(peer), mainrequest.c_str(),
                 call.method.c_str());
  else
    write_syslog(LOG_WARNING, "%s called unknown request method '%s'", peer_text(peer), mainrequest.c_str());
}

struct resolved {
  device* dev = nullptr;
  int16_t channel = -1;
  std::string range;  // "QOV%02d%05d:0..%d" when the device exists but the channel does not
};

// The address of the first parameter into wd and the device it names.
resolved resolve_address(const char* address) {
  resolved r;
  wd.channel = 0xFFFF;
  if (!address) return r;
  int16_t type = 0, channel = -1;
  int32_t serial = 0;
  const int fields = scan_device_address(address, type, serial, channel);
  if (fields < 2) return r;
  wd.type = static_cast<uint16_t>(type);
  wd.serial = static_cast<uint32_t>(serial);
  if (fields == 3) {
    if (channel < 0) return r;
    wd.channel = static_cast<uint16_t>(channel);
    r.channel = channel;
  }
  device* dev = internal_find_device(type, serial);
  if (!dev) return r;
  if (r.channel < -1 || r.channel > dev->channels) {
    char range[64];
    std::snprintf(range, sizeof range, "QOV%02d%05d:0..%d", dev->type, static_cast<int>(dev->serial),
                  dev->channels);
    r.range = range;
    return r;
  }
  r.dev = dev;
  return r;
}

void unknown_instance(const char* peer, method whole, const rpc_request& call, const char* address,
                      const std::string& range) {
  send_answer_FAIL(-2, "Unknown instance");
  const bool empty = !address || !*address;
  if (empty && (whole == method::getDeviceDescription || whole == method::reportValueUsage)) return;
  if (mainrequest != call.method)
    write_syslog(LOG_WARNING, "%s called unknown instance '%s' '%s' '%s' (%s)", peer_text(peer), mainrequest.c_str(),
                 call.method.c_str(), address ? address : "", range.c_str());
  else
    write_syslog(LOG_WARNING, "%s called unknown instance '%s' '%s' (%s)", peer_text(peer), mainrequest.c_str(),
                 address ? address : "", range.c_str());
}

// putParamset and deleteDevice change the device list or its settings: from
// another host only when REMOTE-PARAMS allows it.
bool remote_params_denied(const char* peer, const rpc_request& call) {
  if (par_num(P_REMOTE_PARAMS) != 0) return false;
  if (peer && std::strcmp(peer, LOCAL_HOST) == 0) return false;
  write_syslog(LOG_WARNING, "%s denied %s from %s", "REMOTE-PARAMS", call.method.c_str(), peer_text(peer));
  return true;
}

void run_device_method(method m, const char* peer, const rpc_request& call, device* dev, int16_t channel) {
  switch (m) {
    case method::putParamset:
      // A text the registry cannot hand back whole is refused with the whole
      // paramset, never stored cut.
      if (putparamset_has_overlong_text(dev, channel, int_param(call, 2), call)) {
        send_answer_FAIL(-1, "Value too long");
        break;
      }
      // Answered once the members are applied: a value refused by the
      // registry or the device answers its fault, as setValue does, never
      // success.
      if (remote_params_denied(peer, call)) {
        send_answer_STR(nullptr);
      } else if (const std::optional<std::string> refused =
                     process_putParamset(dev, channel, text_param(call, 1), int_param(call, 2), call)) {
        send_answer_FAIL(-1, refused->c_str());
      } else {
        send_answer_STR(nullptr);
      }
      break;
    case method::getParamsetDescription:
      process_getParamsetDescription(dev, channel, text_param(call, 1));
      break;
    case method::getParamset: process_getParamset(dev, channel, text_param(call, 1)); break;
    case method::getDeviceDescription: process_getDeviceDescription(dev, channel); break;
    case method::reportValueUsage: process_reportValueUsage(); break;
    case method::getParamsetId: process_getParamsetId(); break;
    case method::getValue: process_getValue(dev, channel, text_param(call, 1)); break;
    case method::setValue:
      process_setValue(peer, dev, channel, text_param(call, 1), call.param(2));
      break;
    case method::deleteDevice:
      send_answer_STR(nullptr);
      if (!remote_params_denied(peer, call)) execute_delete_device(dev->type, dev->serial);
      break;
    case method::listReplaceableDevices: process_listReplaceableDevices(dev); break;
    default: break;
  }
}

}  // namespace

int handle_requests(const char* peer, const rpc_request& call) {
  if (par_num(P_LOGLEVEL) >= 2)
    ddprintf("handle_requests(%s) btype:%d '%s' '%s' num:%d\n", peer_text(peer), btype, mainrequest.c_str(),
             call.method.c_str(), call.count);

  const method own = method_named(call.method);
  if (own == method::event) {
    if (!rpc_is_replay()) send_answer_STR(nullptr);
    process_subscribed_events(call);
    return 0;
  }
  // A replayed event multicall carries nothing else.
  if (rpc_is_replay()) return 0;
  const method whole = mainrequest == call.method ? own : method_named(mainrequest);
  if (handle_plain_method(whole, call)) return 0;

  const method m = device_method_of(whole, own);
  if (m == method::unknown) {
    unknown_method(peer, call);
    return 1;
  }
  const char* address = text_param(call, 0);
  resolved r = resolve_address(address);
  if (!r.dev) {
    unknown_instance(peer, whole, call, address, r.range);
    return 1;
  }
  if (call.count < needed_params(m)) {
    send_answer_FAIL(-2, "Unknown instance");
    return 1;
  }
  run_device_method(m, peer, call, r.dev, r.channel);
  return 0;
}
