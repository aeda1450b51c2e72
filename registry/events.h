// Events to and from the controller.
//
// A family selects the device channel (`make_wd`), queues value events for
// it (`execute_event_put*`) and sends the queue (`send_rpc_events`) as one
// "system.multicall" of "event" calls to every receiver registered with
// init (registry/rpc_receivers.h). A copy of the first receiver's multicall
// goes to `eventbuffer`, which the main loop replays into the daemon's own
// request processing, so that devices watching other devices and the
// device-value log see the daemon's own events like the controller's.
#pragma once
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "core/tcp_handlers.h"
#include "registry/binrpc.h"

struct device;

// ---- The current device channel --------------------------------------------
// serial, type and channel (0xFFFF = the device itself); set by make_wd and
// by the RPC server's address resolution.
struct wd_rec {
  uint32_t serial = 0;
  uint16_t type = 0;
  uint16_t channel = 0xFFFF;
};
extern wd_rec wd;

// wd = the device's serial and type and the channel.
void make_wd(const device* dev, uint16_t channel);

// ---- The queue -------------------------------------------------------------
// Type codes (index into the parameter type names).
enum event_type : uint16_t { EV_INTEGER = 0, EV_FLOAT, EV_BOOL, EV_STRING, EV_ACTION, EV_ENUM };

struct rpc_event {
  std::string address;
  std::string datapoint;
  std::string value;  // an absent value is the empty text
  uint32_t size = 0;  // encoded size (see event_encoded_size)
  uint16_t type = EV_STRING;
};
// Queued events, in queue order.
extern std::vector<rpc_event> rpc_events;

// Value size + address length + 8 + datapoint length; the value size is 4 for
// INTEGER and ENUM, 8 for FLOAT, 1 for BOOL and ACTION, 4 + text length else.
uint32_t event_encoded_size(uint16_t type, const std::string& address, const std::string& datapoint,
                            const std::string& value);

// Queues one event; its position (1 for the first), 0 when nothing was queued.
int add_rpc_event(const char* address, const char* datapoint, const char* value, uint16_t type);
// Queues an event for wd with the type of the device's parameter record.
void execute_event_put_s(const char* datapoint, const char* value);
// The same with a printf-formatted value (at most the format's length + 255).
void execute_event_put_s_va(const char* datapoint, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// The same with the parameter's current value text.
void execute_event_put(const char* datapoint);
// execute_event_put, then send_rpc_events(0).
void execute_event(const char* datapoint);
// Queues a STRING event for an address given by the caller.
void execute_event_put_dp(const char* address, const char* datapoint, const char* value);

// What the queue needs of the parameter records: the type code of the
// device's record of that name on the channel (99: any channel), -1 when
// there is none; and the parameter's current value text (none when it cannot
// be read). They point at the parameter records' lookups.
extern int (*event_param_type)(device* dev, int16_t channel, const char* name);
extern std::optional<std::string> (*event_param_value)(device* dev, int16_t channel, const char* name);

// ---- Delivery --------------------------------------------------------------
// Sends the queue to every receiver and empties it. Flags bit 0: hex dump of
// every multicall into the debug log (also at LOGLEVEL 5 and above).
void send_rpc_events(int flags);

// The event multicall of these events with that interface id, built in one
// buffer of exactly its size. With `masked`, the values of secret
// datapoints are replaced (for dumps).
std::vector<unsigned char> build_event_multicall(const std::vector<rpc_event>& events, const std::string& id,
                                                 bool masked = false);
std::vector<unsigned char> build_event_multicall(std::deque<rpc_event>::const_iterator first,
                                                 std::deque<rpc_event>::const_iterator last, const std::string& id,
                                                 bool masked = false);
// The bytes one event adds to a multicall with that id.
uint32_t event_multicall_share(const rpc_event& ev, const std::string& id);

// While the main loop serves the connections, each receiver has its own
// queue of events and one delivery at a time: connect, write, read the
// answer, close. When its turn comes, every event waiting for it goes out
// in one multicall, in order, up to these bounds (the rest in the next).
inline constexpr size_t DELIVERY_EVENT_LIMIT = 5000;
inline constexpr size_t DELIVERY_BYTE_LIMIT = 1024 * 1024;
// Events a receiver's queue holds; beyond it the oldest go, with one log
// line per overflow (until the queue has been emptied again).
inline constexpr size_t RECEIVER_QUEUE_LIMIT = 50000;
// Starts the deliveries of the receivers whose events wait and that have
// none under way (a multicall that could not be written is sent again
// here); the main loop calls it once a second. True while any receiver has
// events waiting or a delivery under way.
bool continue_event_deliveries();

// Connect time-out of the BIN-RPC client, seconds.
inline constexpr int SENDBINRPC_CONNECT_TIMEOUT = 7;
// BIN-RPC client: connects (at most 7 s), writes the message and, with a
// handler and an answer-length holder, parks the socket in a tcp_handler slot
// with a copy of the tag so that the main loop hands the answer to the
// handler; otherwise the socket is closed right after the write (event
// deliveries). *result: 0 when written, 1 on failure (untouched for port 0).
void sendbinrpc(const char* host, int port, const unsigned char* message, uint32_t length, int* answer_length,
                tcp_handler_fn handler, const char* tag, int* result);

// ---- Replay ----------------------------------------------------------------
// Copies of sent event multicalls waiting to be replayed to the daemon's own
// request processing: new ones go to the front, the loop takes the back one.
extern std::deque<std::vector<unsigned char>> eventbuffer;
// Number of buffers in `eventbuffer`.
extern int eventbuffer_len;
// Copies kept at most; a new copy beyond it drops the oldest (logged).
inline constexpr int EVENTBUFFER_LIMIT = 256;
// Puts a copy at the front of `eventbuffer`, keeping the bound.
void queue_eventbuffer(const std::vector<unsigned char>& message);

// ---- Received events -------------------------------------------------------
// One "event" call (interface id, address, datapoint, value) from the RPC
// server or the replay.
void process_subscribed_events(const rpc_request& call);
// Offers one (address, datapoint, value) to the device-value log and to every
// device's _check_device slot, in list order.
void check_subscribed_device(const char* address, const char* datapoint, const char* value);
// While an event is offered to the devices: the interface it came from
// ("BidCos-RF", "BidCos-Wired", "System"; "?" for an unknown subscription
// id), or "" for the daemon's own values (temperature files).
const char* subscribed_event_interface();
// The device-value log rules (LOGIT) when DEVLOGFILE is set.
void trigger_device_log(const char* address, const char* datapoint, const char* value);
// The device-value log rules applied to one value.
void log_ccu_event(const char* address, const char* datapoint, const char* value);
// The event CENTRAL / PONG with the caller id as STRING value, queued and sent.
void process_ping(const char* caller_id);

// ---- Traces ----------------------------------------------------------------
// True for the datapoints that hold passwords or API keys.
bool is_secret_datapoint(const char* datapoint);
// The value as traces show it: asterisks for a secret datapoint.
const char* trace_value(const char* datapoint, const char* value);
