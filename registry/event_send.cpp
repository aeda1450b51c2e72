// Delivery of the event queue to every receiver, the counting of failed
// deliveries and the replay copies.
#include <syslog.h>

#include <algorithm>
#include <memory>
#include <new>

#include "core/config.h"
#include "core/daemon.h"
#include "core/log.h"
#include "core/sysroot.h"
#include "core/tcp_handlers.h"
#include "registry/binrpc.h"
#include "registry/ccu_calls.h"
#include "registry/device_upkeep.h"
#include "registry/events.h"
#include "registry/rpc_outgoing.h"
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

namespace {

// Connections one receiver may have under way; more multicalls wait.
constexpr size_t DELIVERIES_PER_RECEIVER = 16;

rpc_receiver* receiver_of(uint64_t key) {
  for (rpc_receiver& r : init_list)
    if (r.key == key) return &r;
  return nullptr;
}

void remove_receiver(rpc_receiver& r) {
  write_syslog(LOG_WARNING, "disable events to %s:%d", r.host.c_str(), r.port);
  drop_receiver_deliveries(r);
  init_list.remove_if([&](const rpc_receiver& x) { return &x == &r; });
  save_rpc_init(RECEIVER_FILE);
}

void start_deliveries(uint64_t key);

// A delivery's message is out, or could not be: the failure counting of
// the send as it was done at once. A failed one gives its turn on.
void delivery_written(uint64_t key, uint64_t id, const outgoing_end& end) {
  rpc_receiver* r = receiver_of(key);
  if (!r) return;  // the receiver went meanwhile
  if (end.written) {
    r->failures = 0;
    return;  // the turn passes on with the answer
  }
  auto at = std::find(r->delivering.begin(), r->delivering.end(), id);
  if (at == r->delivering.end()) return;
  const bool was_first = at == r->delivering.begin();
  r->delivering.erase(at);
  if (count_failure(*r, is_logic_layer(*r))) {
    remove_receiver(*r);
    return;
  }
  if (was_first && !r->delivering.empty() && r->delivering.front() != 0) release_outgoing(r->delivering.front());
  start_deliveries(key);
}

// The receiver answered a multicall (or its time to do so ran out): only
// then the next one is written, so that the receiver takes them in order
// however it serves its connections.
void delivery_answered(uint64_t key, uint64_t id) {
  rpc_receiver* r = receiver_of(key);
  if (!r) return;
  auto at = std::find(r->delivering.begin(), r->delivering.end(), id);
  if (at == r->delivering.end()) return;
  r->delivering.erase(at);
  if (!r->delivering.empty() && r->delivering.front() != 0) release_outgoing(r->delivering.front());
  start_deliveries(key);
}

// Connections for the waiting multicalls, as many as the receiver may have;
// only the first of them writes (and waits for its answer), the others
// connect and wait their turn.
// The receiver is looked up anew each time: an outcome reported at once may
// have changed it or removed it.
void start_deliveries(uint64_t key) {
  for (;;) {
    rpc_receiver* r = receiver_of(key);
    if (!r || r->waiting.empty() || r->delivering.size() >= DELIVERIES_PER_RECEIVER) return;
    outgoing_request req;
    req.host = r->host;
    req.port = r->port;
    req.message = std::move(r->waiting.front());
    r->waiting.pop_front();
    req.held = !r->delivering.empty();
    req.answer = outgoing_answer_mode::drain;
    auto id = std::make_shared<uint64_t>(0);
    req.on_written = [key, id](const outgoing_end& end) { delivery_written(key, *id, end); };
    req.on_answer = [key, id](std::vector<unsigned char>&, bool) { delivery_answered(key, *id); };
    // Its place in the order is taken before the start, under id 0 until
    // the start names it.
    r->delivering.push_back(0);
    *id = start_outgoing(std::move(req));
    r = receiver_of(key);
    if (!r) return;
    auto placeholder = std::find(r->delivering.begin(), r->delivering.end(), 0);
    if (placeholder == r->delivering.end()) continue;  // reported at once
    if (*id != 0) {
      *placeholder = *id;
      continue;
    }
    // Not even a socket: counted like a failed connect.
    r->delivering.erase(placeholder);
    if (count_failure(*r, is_logic_layer(*r))) {
      remove_receiver(*r);
      return;
    }
  }
}

// Queues a multicall for a receiver, keeping the bound: the oldest waiting
// one goes first.
void queue_delivery(rpc_receiver& r, std::vector<unsigned char>&& msg) {
  try {
    r.waiting.push_back(std::move(msg));
  } catch (const std::bad_alloc&) {
    write_syslog(LOG_ERR, "send_rpc_events() malloc(%s:%d) failed!", r.host.c_str(), r.port);
    return;
  }
  if (r.waiting.size() > static_cast<size_t>(EVENTBUFFER_LIMIT)) {
    r.waiting.pop_front();
    write_syslog(LOG_WARNING, "events to %s:%d: queue full (%d), oldest multicall dropped", r.host.c_str(), r.port,
                 EVENTBUFFER_LIMIT);
  }
  start_deliveries(r.key);
}

}  // namespace

void drop_receiver_deliveries(rpc_receiver& r) {
  for (uint64_t id : r.delivering)
    if (id) cancel_outgoing(id);
  r.delivering.clear();
  r.waiting.clear();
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
  // While the main loop serves the connections the multicalls are queued per
  // receiver and delivered without waiting; else (a forked child, no loop)
  // each is sent here and now.
  const bool deferred = tcp_io_deferred();
  bool first = true;
  bool removed = false;
  std::vector<uint64_t> keys;
  for (const rpc_receiver& r : init_list) keys.push_back(r.key);
  for (uint64_t key : keys) {
    rpc_receiver* rp = receiver_of(key);
    if (!rp) continue;
    rpc_receiver& r = *rp;
    const bool logic = is_logic_layer(r);
    const std::string& id = event_id(r, logic, configured);
    std::vector<unsigned char> msg;
    try {
      msg = build_event_multicall(rpc_events, id);
    } catch (const std::bad_alloc&) {
      write_syslog(LOG_ERR, "send_rpc_events() malloc(%s:%d) failed!", r.host.c_str(), r.port);
      continue;
    }
    dump_message(msg, id, hex);
    if (loglevel >= 2) ddprintf("send_rpc_events() sendbinrpc host=%s,port=%d\n", r.host.c_str(), r.port);
    if (first) {
      queue_eventbuffer(msg);
      first = false;
    }

    int rc = 0;
    bool remove = false;
    if (sw_restart & 1) {
      write_syslog(LOG_WARNING, "cancel sendbinrpc() -> %s%s%s", "waiting for restart",
                   device_update_pending ? ", " : "", device_update_pending ? "device update" : "");
      r.failures = 0;
    } else if (deferred) {
      const int size = static_cast<int>(msg.size());
      queue_delivery(r, std::move(msg));
      if (loglevel >= 2)
        ddprintf("send_rpc_events() num:%d rpc_len:%d eventbuffer_len:%d queued\n", static_cast<int>(rpc_events.size()),
                 size, eventbuffer_len);
      continue;
    } else {
      rc = 1;
      sendbinrpc(r.host.c_str(), r.port, msg.data(), static_cast<uint32_t>(msg.size()), nullptr, nullptr, nullptr,
                 &rc);
      if (rc == 0)
        r.failures = 0;
      else
        remove = count_failure(r, logic);
    }
    if (loglevel >= 2)
      ddprintf("send_rpc_events() num:%d rpc_len:%d eventbuffer_len:%d retcode:%d\n",
               static_cast<int>(rpc_events.size()), static_cast<int>(msg.size()), eventbuffer_len, rc);
    if (remove) {
      write_syslog(LOG_WARNING, "disable events to %s:%d", r.host.c_str(), r.port);
      init_list.remove_if([&](const rpc_receiver& x) { return &x == &r; });
      removed = true;
    }
  }
  if (removed) save_rpc_init(RECEIVER_FILE);
  rpc_events.clear();
}
