// Delivery of the event queue to every receiver, the counting of failed
// deliveries and the replay copies.
#include <syslog.h>

#include <new>

#include "core/config.h"
#include "core/daemon.h"
#include "core/log.h"
#include "core/sysroot.h"
#include "registry/binrpc.h"
#include "registry/ccu_calls.h"
#include "registry/device_upkeep.h"
#include "registry/events.h"
#include "registry/rpc_receivers.h"

std::deque<std::vector<unsigned char>> eventbuffer;
int eventbuffer_len = 0;

namespace {

// Failed deliveries to a receiver that have passed this count remove it.
constexpr uint8_t RECEIVER_FAILURE_LIMIT = 10;
// More logic-layer processes than this mean the controller is restarting it.
constexpr int LOGIC_PROCESS_LIMIT = 3;

bool logic_layer_restarting() { return get_proc(sys_path("/proc").c_str(), "(ReGaHss)") > LOGIC_PROCESS_LIMIT; }

// Counts one failed delivery; true when the receiver is to be removed.
bool count_failure(rpc_receiver& r, bool logic) {
  if (logic) canconnecthm = 0;
  if (!logic && canconnecthm != 0) {
    // The controller is reachable: only this receiver is gone.
    return r.failures++ > RECEIVER_FAILURE_LIMIT;
  }
  if (logic_layer_restarting()) {
    sw_restart |= 1;
    ddprintf("SW_RESTART=%d\n", sw_restart);
    return false;
  }
  const uint8_t before = r.failures++;
  const bool remove = before > RECEIVER_FAILURE_LIMIT || (logic && r.failures >= 2);
  if (remove && logic) rpc_ccuinit_identifier.reset();
  return remove;
}

// The id the events carry: the receiver's own for the logic layer,
// RPC-IDENTIFIER (when set) for every other receiver.
const std::string& event_id(const rpc_receiver& r, bool logic, const std::string& configured) {
  return logic || configured.empty() ? r.id : configured;
}

// Dumps of a message for the traces; secret values masked.
void dump_message(const std::vector<unsigned char>& msg, const std::string& id, bool hex) {
  bool secret = false;
  for (const rpc_event& ev : rpc_events) secret = secret || is_secret_datapoint(ev.datapoint.c_str());
  std::vector<unsigned char> masked;
  if (secret) masked = build_event_multicall(rpc_events, id, true);
  const std::vector<unsigned char>& shown = secret ? masked : msg;
  write_buffer2file('X', hm_regaport, shown.data(), static_cast<int>(shown.size()));
  if (hex) dump_buffer(shown.data(), static_cast<int>(shown.size()), BINRPC_REQUEST);
}

}  // namespace

void queue_eventbuffer(const std::vector<unsigned char>& message) {
  try {
    eventbuffer.push_front(message);
  } catch (const std::bad_alloc&) {
    write_syslog(LOG_ERR, "eventbuffer malloc(%d) failed!", static_cast<int>(message.size()));
    return;
  }
  if (eventbuffer.size() > static_cast<size_t>(EVENTBUFFER_LIMIT)) {
    eventbuffer.pop_back();
    write_syslog(LOG_WARNING, "eventbuffer full (%d), oldest event buffer dropped", EVENTBUFFER_LIMIT);
  }
  eventbuffer_len = static_cast<int>(eventbuffer.size());
}

void send_rpc_events(int flags) {
  const long loglevel = par_num(P_LOGLEVEL);
  if (loglevel >= 2) {
    ddprintf("send_rpc_events()\n");
    ddprintf("send_rpc_events(#%d)\n", static_cast<int>(rpc_events.size()));
  }
  if (rpc_events.empty()) return;
  if (init_list.empty()) {
    rpc_events.clear();
    return;
  }
  const std::string configured = par(P_RPC_IDENTIFIER);
  const bool hex = (flags & 1) || loglevel >= 5;
  bool first = true;
  bool removed = false;
  for (auto it = init_list.begin(); it != init_list.end();) {
    rpc_receiver& r = *it;
    const bool logic = is_logic_layer(r);
    const std::string& id = event_id(r, logic, configured);
    std::vector<unsigned char> msg;
    try {
      msg = build_event_multicall(rpc_events, id);
    } catch (const std::bad_alloc&) {
      write_syslog(LOG_ERR, "send_rpc_events() malloc(%s:%d) failed!", r.host.c_str(), r.port);
      ++it;
      continue;
    }
    dump_message(msg, id, hex);
    if (loglevel >= 2) ddprintf("send_rpc_events() sendbinrpc host=%s,port=%d\n", r.host.c_str(), r.port);

    int rc = 0;
    if (sw_restart & 1) {
      write_syslog(LOG_WARNING, "cancel sendbinrpc() -> %s%s%s", "waiting for restart",
                   device_update_pending ? ", " : "", device_update_pending ? "device update" : "");
    } else {
      rc = 1;
      sendbinrpc(r.host.c_str(), r.port, msg.data(), static_cast<uint32_t>(msg.size()), nullptr, nullptr, nullptr,
                 &rc);
    }
    bool remove = false;
    if (rc == 0)
      r.failures = 0;
    else
      remove = count_failure(r, logic);

    if (first) {
      queue_eventbuffer(msg);
      first = false;
    }
    if (loglevel >= 2)
      ddprintf("send_rpc_events() num:%d rpc_len:%d eventbuffer_len:%d retcode:%d\n",
               static_cast<int>(rpc_events.size()), static_cast<int>(msg.size()), eventbuffer_len, rc);
    if (remove) {
      write_syslog(LOG_WARNING, "disable events to %s:%d", r.host.c_str(), r.port);
      it = init_list.erase(it);
      removed = true;
    } else {
      ++it;
    }
  }
  if (removed) save_rpc_init(RECEIVER_FILE);
  rpc_events.clear();
}
