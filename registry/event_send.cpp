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

namespace {
// The replay copies dropped copies since they were last all replayed.
bool replay_overflowed = false;
}  // namespace

void queue_eventbuffer(const std::vector<unsigned char>& message) {
  if (eventbuffer.empty()) replay_overflowed = false;
  try {
    eventbuffer.push_front(message);
  } catch (const std::bad_alloc&) {
    write_syslog(LOG_ERR, "eventbuffer malloc(%d) failed!", static_cast<int>(message.size()));
    return;
  }
  if (eventbuffer.size() > static_cast<size_t>(EVENTBUFFER_LIMIT)) {
    eventbuffer.pop_back();
    // Once per overflow: a burst would otherwise log a line per copy.
    if (!replay_overflowed)
      write_syslog(LOG_WARNING, "eventbuffer full (%d), oldest event buffer dropped", EVENTBUFFER_LIMIT);
    replay_overflowed = true;
  }
  eventbuffer_len = static_cast<int>(eventbuffer.size());
}

namespace {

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

void start_delivery(uint64_t key);

// The delivery's multicall could not be written: it is kept for the next
// turn and counted as one failure. The next turn comes with the next events
// or the next second, not at once: a receiver that refuses is not hammered.
void delivery_failed(uint64_t key, std::vector<unsigned char>&& message) {
  rpc_receiver* r = receiver_of(key);
  if (!r) return;  // the receiver went meanwhile
  r->delivery = 0;
  r->resend = std::move(message);
  if (count_failure(*r, is_logic_layer(*r))) remove_receiver(*r);
}

// The receiver answered the multicall (or its time to do so ran out): its
// next turn.
void delivery_answered(uint64_t key) {
  rpc_receiver* r = receiver_of(key);
  if (!r) return;
  r->delivery = 0;
  start_delivery(key);
}

// The multicall of the receiver's next turn: the one that could not be
// written, else the waiting events up to the bounds, taken off the queue.
std::vector<unsigned char> next_multicall(rpc_receiver& r) {
  if (!r.resend.empty()) return std::move(r.resend);
  const std::string configured = par(P_RPC_IDENTIFIER);
  const std::string& id = event_id(r, is_logic_layer(r), configured);
  size_t count = 0;
  size_t bytes = 0;
  for (const rpc_event& ev : r.waiting) {
    const size_t share = event_multicall_share(ev, id);
    if (count >= DELIVERY_EVENT_LIMIT || (count > 0 && bytes + share > DELIVERY_BYTE_LIMIT)) break;
    count++;
    bytes += share;
  }
  const auto last = r.waiting.begin() + static_cast<std::ptrdiff_t>(count);
  std::vector<unsigned char> msg;
  try {
    msg = build_event_multicall(r.waiting.cbegin(), last, id);
  } catch (const std::bad_alloc&) {
    write_syslog(LOG_ERR, "send_rpc_events() malloc(%s:%d) failed!", r.host.c_str(), r.port);
    return msg;  // the events wait for the next turn
  }
  const long loglevel = par_num(P_LOGLEVEL);
  const bool hex = r.hex_dump || loglevel >= 5;
  bool secret = false;
  for (auto ev = r.waiting.cbegin(); ev != last; ++ev) secret = secret || is_secret_datapoint(ev->datapoint.c_str());
  std::vector<unsigned char> masked;
  if (secret) masked = build_event_multicall(r.waiting.cbegin(), last, id, true);
  const std::vector<unsigned char>& shown = secret ? masked : msg;
  write_buffer2file('X', hm_regaport, shown.data(), static_cast<int>(shown.size()));
  if (hex) dump_buffer(shown.data(), static_cast<int>(shown.size()), BINRPC_REQUEST);
  if (loglevel >= 2)
    ddprintf("send_rpc_events() sendbinrpc host=%s,port=%d events:%d rpc_len:%d\n", r.host.c_str(), r.port,
             static_cast<int>(count), static_cast<int>(msg.size()));
  r.waiting.erase(r.waiting.begin(), last);
  if (r.waiting.empty()) {
    r.overflowed = false;
    r.hex_dump = false;
  }
  return msg;
}

// The receiver's turn: when nothing is under way and something waits, one
// connection with one multicall. The receiver is looked up anew after the
// start: a failure reported at once may have removed it.
void start_delivery(uint64_t key) {
  rpc_receiver* r = receiver_of(key);
  if (!r || r->delivery != 0 || (r->resend.empty() && r->waiting.empty())) return;
  outgoing_request req;
  req.host = r->host;
  req.port = r->port;
  req.message = next_multicall(*r);
  if (req.message.empty()) return;
  req.answer = outgoing_answer_mode::drain;
  req.on_written = [key](outgoing_end& end) {
    if (end.written) {
      if (rpc_receiver* w = receiver_of(key)) w->failures = 0;
    } else {
      delivery_failed(key, std::move(end.message));
    }
  };
  req.on_answer = [key](std::vector<unsigned char>&, bool) { delivery_answered(key); };
  // Under way from here: a failure reported within the start clears it.
  r->delivery = UINT64_MAX;
  const uint64_t id = start_outgoing(std::move(req));
  r = receiver_of(key);
  if (!r || r->delivery != UINT64_MAX) return;  // reported at once
  if (id != 0) {
    r->delivery = id;
    return;
  }
  // Not even a socket: counted like a failed connect, the multicall kept.
  r->delivery = 0;
  r->resend = std::move(req.message);
  if (count_failure(*r, is_logic_layer(*r))) remove_receiver(*r);
}

// Queues this call's events for the receiver, keeping the bound: the oldest
// waiting events go first, logged once until the queue has been emptied.
void queue_events(rpc_receiver& r, bool hex) {
  try {
    r.waiting.insert(r.waiting.end(), rpc_events.begin(), rpc_events.end());
  } catch (const std::bad_alloc&) {
    write_syslog(LOG_ERR, "send_rpc_events() malloc(%s:%d) failed!", r.host.c_str(), r.port);
    return;
  }
  r.hex_dump = r.hex_dump || hex;
  if (r.waiting.size() <= RECEIVER_QUEUE_LIMIT) return;
  r.waiting.erase(r.waiting.begin(), r.waiting.begin() + static_cast<std::ptrdiff_t>(r.waiting.size() - RECEIVER_QUEUE_LIMIT));
  if (r.overflowed) return;
  r.overflowed = true;
  write_syslog(LOG_WARNING, "events to %s:%d: queue full (%d), oldest events dropped", r.host.c_str(), r.port,
               static_cast<int>(RECEIVER_QUEUE_LIMIT));
}

}  // namespace

void drop_receiver_deliveries(rpc_receiver& r) {
  if (r.delivery != 0 && r.delivery != UINT64_MAX) cancel_outgoing(r.delivery);
  r.delivery = 0;
  r.waiting.clear();
  r.resend.clear();
}

bool continue_event_deliveries() {
  std::vector<uint64_t> keys;
  for (const rpc_receiver& r : init_list) keys.push_back(r.key);
  for (uint64_t key : keys) start_delivery(key);
  for (const rpc_receiver& r : init_list)
    if (r.delivery != 0 || !r.waiting.empty() || !r.resend.empty()) return true;
  return false;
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
  // While the main loop serves the connections the events are queued per
  // receiver and delivered without waiting; else (a forked child, no loop)
  // each receiver's multicall is sent here and now.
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
    if (deferred && !first && !(sw_restart & 1)) {
      // Only the first receiver's message is replayed: the others' is built
      // at their turn.
      queue_events(r, hex);
      start_delivery(key);
      continue;
    }
    std::vector<unsigned char> msg;
    try {
      msg = build_event_multicall(rpc_events, id);
    } catch (const std::bad_alloc&) {
      write_syslog(LOG_ERR, "send_rpc_events() malloc(%s:%d) failed!", r.host.c_str(), r.port);
      continue;
    }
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
      queue_events(r, hex);
      if (loglevel >= 2)
        ddprintf("send_rpc_events() num:%d rpc_len:%d eventbuffer_len:%d queued\n", static_cast<int>(rpc_events.size()),
                 static_cast<int>(msg.size()), eventbuffer_len);
      start_delivery(key);
      continue;
    } else {
      dump_message(msg, id, hex);
      if (loglevel >= 2) ddprintf("send_rpc_events() sendbinrpc host=%s,port=%d\n", r.host.c_str(), r.port);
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
