// Event subscriptions at the controller's interface processes: one init
// call per process, with the daemon's url and its id to subscribe, or with
// the empty id to cancel.
#include <cstdio>
#include <cstring>
#include <string>

#include "core/config.h"
#include "core/log.h"
#include "registry/binrpc.h"
#include "registry/ccu_calls.h"

namespace {

// One row per interface process. `bit` is its flag in subscribed_interfaces, so the bits must not
// overlap, and `id` serves both as the init parameter and as the key by which call_failed finds
// the row again.
struct subscription {
  uint8_t bit;
  const char* id;
  int switch_key;  // -1: always on
  const char* interface;  // the process's name in the interface list
};

// The subscription of destination 2, 3 or 4, or none.
const subscription* subscription_of(int destination) {
  // The order of the rows follows the destination numbers, because the row is picked by its
  // distance from CCU_DEST_WIRED: destination 3 takes row 1, "rqov".
  static const subscription table[] = {
      {1, "wqov", P_SUBSCRIBE_WR, "BidCos-Wired"},
      {2, "rqov", P_SUBSCRIBE_RF, "BidCos-RF"},
      {4, "sqov", -1, "System"},
  };
  if (destination < CCU_DEST_WIRED || destination > CCU_DEST_SYSTEM) return nullptr;
  return &table[destination - CCU_DEST_WIRED];
}

// The sign test comes first so that -1 is not looked up as a configuration key.
bool switched_on(const subscription& s) { return s.switch_key < 0 || par_num(s.switch_key) != 0; }

void trace_state(int subscribe, int destination, int sending) {
  ddprintf(subscribe ? "subscribe_to_ccu_events(%d) [%d]\n" : "unsubscribe_to_ccu_events(%d) [%d]\n", destination,
           sending);
}

}  // namespace

std::string own_rpc_url() {
  char url[99];
  std::snprintf(url, sizeof url, "xmlrpc_bin://%s:%s", par(P_RPCHOST), par(P_RPCPORT));
  return url;
}

int send_init_request(int destination, int subscribe) {
  const subscription* s = subscription_of(destination);
  if (!s) {
    trace_state(0, destination, 0);
    return 0;
  }
  // A request to subscribe to an interface that is switched off counts as a cancellation: it ends
  // an existing subscription and otherwise does nothing.
  const bool wanted = subscribe && switched_on(*s);
  const bool subscribed = (subscribed_interfaces & s->bit) != 0;
  if (wanted == subscribed) {
    trace_state(wanted, destination, 0);
    return 0;
  }
  trace_state(wanted, destination, 1);
  init_rpc(1);
  putstringonly("init");
  putlongonly(2);
  putstring(own_rpc_url());
  putstring(wanted ? s->id : "");
  char tag[32];
  // The tag names the id even when cancelling, where the message itself carries an empty one.
  // Cancelling destination 3 gives "1|0|rqov|init", from which call_failed can still tell the
  // interface.
  std::snprintf(tag, sizeof tag, "1|%d|%s|init", wanted ? 1 : 0, s->id);
  const int result = finish_rpc(destination, tag, 0);
  // The bit follows the request only on result 0. After any other result it keeps its old value,
  // so a repeated request is sent again instead of being taken as already done.
  if (result == 0) {
    if (wanted)
      subscribed_interfaces |= s->bit;
    else
      subscribed_interfaces &= static_cast<uint8_t>(~s->bit);
  }
  return result;
}

// Puts back the bit that send_init_request changed: "1|1|wqov|init" clears bit 1, "1|0|wqov|init"
// sets it again. Tags of other calls, such as "3|...", are ignored.
void call_failed(const char* tag) {
  // "1|%d|%s|init": the subscription (1) or its end (0) did not happen.
  int subscribed = 0;
  char id[16] = "";
  // At most 15 characters are read, which leaves room for the terminator in `id`. Both the number
  // and the id must be found; the text after the id does not affect the count of 2.
  if (!tag || std::sscanf(tag, "1|%d|%15[^|]|init", &subscribed, id) != 2) return;
  for (int destination = CCU_DEST_WIRED; destination <= CCU_DEST_SYSTEM; destination++) {
    const subscription* s = subscription_of(destination);
    if (std::strcmp(s->id, id) != 0) continue;
    if (subscribed)
      subscribed_interfaces &= static_cast<uint8_t>(~s->bit);
    else
      subscribed_interfaces |= s->bit;
  }
}

void subscribe_to_ccu_events(int destination) { send_init_request(destination, 1); }

// The reverse look-up, from the id to the interface list's name. Null or an unknown id gives null;
// a returned name is a literal and stays valid.
const char* subscription_interface(const char* id) {
  if (!id) return nullptr;
  for (int destination = CCU_DEST_WIRED; destination <= CCU_DEST_SYSTEM; destination++)
    if (const subscription* s = subscription_of(destination); std::string(s->id) == id) return s->interface;
  return nullptr;
}

void unsubscribe_to_ccu_events(int destination) { send_init_request(destination, 0); }
