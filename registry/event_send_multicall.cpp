// The event multicall, byte for byte: "system.multicall" with one array of
// {methodName "event", params [id, address, datapoint, value]} structs,
// written into one buffer of exactly its size.
#include <cstdlib>
#include <cstring>

#include "registry/binrpc.h"
#include "registry/events.h"

namespace {

constexpr const char* MULTICALL = "system.multicall";
constexpr const char* MASK = "********";

// Header, method name, parameter count, array tag and element count.
constexpr uint32_t MULTICALL_HEAD = 32;
// Struct head, the two member keys, "event" and the params array head.
constexpr uint32_t EVENT_HEAD = 65;

uint32_t put_value(unsigned char* buffer, uint32_t at, uint16_t type, const char* text) {
  switch (type) {
    case EV_INTEGER:
    case EV_ENUM: return _putlong(buffer, at, static_cast<int32_t>(std::strtol(text, nullptr, 10)));
    case EV_FLOAT: return _putdouble(buffer, at, std::strtod(text, nullptr));
    case EV_BOOL:
    case EV_ACTION:
      // The text's integer value taken as 16 bits: "true" is 0.
      return _putbool(buffer, at, static_cast<int16_t>(std::strtol(text, nullptr, 10)) != 0);
    default: return _putstring(buffer, at, text);
  }
}

// The multicall of the events [first, last).
template <class It>
std::vector<unsigned char> build_multicall(It first, It last, const std::string& id, bool masked) {
  const std::string mask = MASK;
  auto value_of = [&](const rpc_event& ev) -> const std::string& {
    return masked && is_secret_datapoint(ev.datapoint.c_str()) ? mask : ev.value;
  };
  uint32_t body = MULTICALL_HEAD;
  uint32_t count = 0;
  for (It ev = first; ev != last; ++ev, ++count)
    body += EVENT_HEAD + event_encoded_size(ev->type, ev->address, ev->datapoint, value_of(*ev)) + 8 +
            static_cast<uint32_t>(id.size());

  std::vector<unsigned char> msg(RPC_HEADER_LEN + size_t(body));
  unsigned char* b = msg.data();
  std::memcpy(b, binheader, RPC_HEADER_LEN);
  b[3] = BINRPC_REQUEST;
  uint32_t at = _putlongonly(b, 4, body);
  at = _putstringonly(b, at, MULTICALL);
  at = _putlongonly(b, at, 1);
  at = _putarraynum(b, at, count);
  for (It ev = first; ev != last; ++ev) {
    at = _putstructnum(b, at, 2);
    at = _putstructelementstring(b, at, "methodName", "event");
    at = _putstringonly(b, at, "params");
    at = _putarraynum(b, at, 4);
    at = _putstring(b, at, id.c_str());
    at = _putstring(b, at, ev->address.c_str());
    at = _putstring(b, at, ev->datapoint.c_str());
    at = put_value(b, at, ev->type, value_of(*ev).c_str());
  }
  msg.resize(at);  // equals the computed size
  return msg;
}

}  // namespace

uint32_t event_multicall_share(const rpc_event& ev, const std::string& id) {
  return EVENT_HEAD + ev.size + 8 + static_cast<uint32_t>(id.size());
}

std::vector<unsigned char> build_event_multicall(const std::vector<rpc_event>& events, const std::string& id,
                                                 bool masked) {
  return build_multicall(events.begin(), events.end(), id, masked);
}

std::vector<unsigned char> build_event_multicall(std::deque<rpc_event>::const_iterator first,
                                                 std::deque<rpc_event>::const_iterator last, const std::string& id,
                                                 bool masked) {
  return build_multicall(first, last, id, masked);
}
