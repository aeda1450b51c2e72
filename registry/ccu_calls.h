// Calls to the controller: the event subscriptions at its interface
// processes, the start-up registration that rebuilds the daemon's devices
// from the controller's view, the device list for the announced firmware
// texts, and the follow-ups of created, deleted, changed and replaced
// devices.
//
// A call is built in rpc_buffer and sent by finish_rpc. Every call that
// expects an answer carries a tag text "<n>|...|<method>"; the socket waits
// in a tcp_handler slot with a copy of the tag until the main loop finds it
// readable and hands it to rpc_handler, which reads the answer and runs the
// follow-up that the tag's leading number selects:
//   "1|%d|%s|init"          subscription (1) or unsubscription (0), id
//   "2|QOV%02d%05d|newDevices"
//   "3|%s|deleteDevices"    the device is deleted here
//   "4|%s|updateDevice"
//   "5|listDevices"         the answer's FIRMWARE texts are taken over
//   "6|%s|%s|replaceDevice" the old device is deleted here
// A parked call that gets no answer gives its slot back after
// TCPHANDLER_TIMEOUT seconds (expire_ccu_calls).
#pragma once
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct device;

// ---- Destinations of finish_rpc ---------------------------------------------
enum ccu_destination : int {
  CCU_DEST_ANSWER = 0,  // the connection of the request being processed (currentfd)
  CCU_DEST_LOGIC = 1,   // the logic layer: HM-HOST, hm_regaport
  CCU_DEST_WIRED = 2,   // interface "BidCos-Wired" of the interface list
  CCU_DEST_RF = 3,      // interface "BidCos-RF"
  CCU_DEST_SYSTEM = 4,  // interface "System"
  CCU_DEST_NONE = 10,   // nowhere: the message is dropped
};

// Completes the message in rpc_buffer (length field) and sends it to the
// destination; a call with a tag waits for its answer (rpc_handler). Flags
// bit 0: hex dump of the message. The buffer is freed in every case. 0 when
// handed on or not to be sent, 1 when sending failed.
int finish_rpc(int destination, const char* tag, int flags);

// Time an answer of the daemon's own calls has to arrive whole once its
// first bytes are readable, seconds (the client's connect time-out).
inline constexpr int RPC_ANSWER_TIMEOUT = 7;
// Largest body of an answer that is read.
inline constexpr uint32_t RPC_ANSWER_LIMIT = 1000000;
// The tcp_handler callback: reads the answer on fd and runs the follow-up of
// the tag; arg 1 marks the call that took up a pending device update.
void rpc_handler(int fd, uint32_t arg, const char* tag);
// The same for an answer read already (header and body as far as they
// came), from the connection fd.
void take_call_answer(std::vector<unsigned char>& message, uint32_t arg, const char* tag, int fd);
// A call that could not be made (connect or write failed after finish_rpc
// handed it on): its follow-up is undone as if finish_rpc had reported the
// failure (a subscription is not made).
void call_failed(const char* tag);

// The per-second upkeep of parked calls: the calls without an answer in
// time are closed (expire_tcp_handlers), and a device list that is no longer
// awaited stops counting as active.
void expire_ccu_calls(time_t now);

// ---- Globals shared with the main loop --------------------------------------
// Time at which the daemon's devices were announced to the controller, 0 before.
extern time_t canconnecthm;
// Set after a listDevices answer was processed.
extern int firmwareversioncurrent;
// A listDevices answer is awaited or being read.
extern int listdeviceactive;
// The walker's consumer for listDevices answers (reads adata).
void collect_data();
// Forgets what collect_data remembered of an earlier answer.
void reset_collect_data();
// The controller's firmware version is being queried (status page).
extern int query_firmwareversion;

// Delayed follow-up of devices created or deleted from the web pages:
// flags 2 requested, 1 the controller answered, 0 none.
extern int pending_counter;
extern int post_create_pending;
extern int post_delete_pending;
extern int16_t post_create_type;
extern int32_t post_create_serial;
extern std::optional<std::string> post_create_name;

// ---- Subscriptions ------------------------------------------------------------
// Bit 1 BidCos-Wired, bit 2 BidCos-RF, bit 4 System: set after an init with
// the id was sent, cleared after an init with the empty id was.
extern uint8_t subscribed_interfaces;
// The url the daemon announces in its init calls: "xmlrpc_bin://RPCHOST:RPCPORT"
// (at most 98 characters).
std::string own_rpc_url();
// Subscribes (flag 1, when the destination's switch is on) or unsubscribes
// at destination 2, 3 or 4; nothing is sent when the state is already the
// wanted one. Result of the send (0 also when nothing was sent).
int send_init_request(int destination, int subscribe);
// send_init_request(destination, 1): after the switches were changed.
void subscribe_to_ccu_events(int destination);
// Cancels the event subscription at destination 2, 3 or 4 (stop, restart).
void unsubscribe_to_ccu_events(int destination);
// The interface whose events carry this subscription id ("BidCos-Wired",
// "BidCos-RF", "System"), none for another id.
const char* subscription_interface(const char* id);

// ---- Registration and the controller's view ---------------------------------
// Start-up registration at the controller: the time on success, 0 on failure.
time_t init_own_devices();
// The same as a step of the main loop: the controller's list is asked for on
// an outgoing connection and `then` gets the result once it has come (or
// the script engine stayed silent for its time-out).
void init_own_devices_then(std::function<void(time_t)> then);
// Rebuilds the daemon's devices from the controller's list of them; 1 or 0.
int setup_known_ccudevices();
// Asks the logic layer for its device list (firmware texts); result of finish_rpc.
int send_listdevices();
// The same, with listdeviceactive set first.
int get_firmware_version();

// ---- Device follow-ups ----------------------------------------------------------
// Asks the logic layer to delete the device; the device is deleted here when
// the answer comes. 0, or -10 while a device creation is pending.
int execute_delete_device(int32_t type, int32_t serial);
// The same for a device record.
int process_deleteDevice(device* dev);
// Tells the logic layer that the device changed; 0, or -10 while a device
// creation is pending.
int send_update_device(int32_t type, int32_t serial);
// Tells the logic layer that old_address is replaced by new_address; the old
// device is deleted here when the answer comes. Result of finish_rpc.
int send_replace_device(const char* old_address, const char* new_address);
// Names a device created from the web pages in the controller and clears its
// channels' function assignments.
void execute_post_create_device(int16_t type, int32_t serial, const char* name);

// Once-a-second steps of the controller link (registry/ccu_connection_steps.cpp).
// Delayed follow-up of devices created or deleted from the web pages.
void pending_followup_step();
// One step of bringing up the controller connection. The registration and
// the location query are script calls: while one is out the step waits.
void controller_connection_step(time_t now);
// Forgets a registration or location query that is out (its connection
// closed without an end: the stop, a test's clean-up).
void forget_connection_steps();
// Called once when the controller's location has arrived (the families' sun
// timers are armed again); filled at start-up.
extern void (*location_known_hook)();
