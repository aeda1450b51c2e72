// Calls to the controller: registration, device list, device follow-ups.
#pragma once
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

// Time at which the daemon's devices were announced to the controller, 0 before.
extern time_t canconnecthm;
// Set after a listDevices answer was processed.
extern int firmwareversioncurrent;
// A listDevices answer is awaited or being read.
extern int listdeviceactive;
// The walker's consumer for listDevices answers (reads adata).
void collect_data();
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

// Completes the message in rpc_buffer (length field) and sends it:
// destination 0 on the connection of the request being processed
// (`currentfd`), 1 the logic layer, 2..4 the controller's interfaces, 10
// nowhere. The buffer is freed in every case. 0 when handed on or not to be
// sent, 1 when sending failed.
int finish_rpc(int destination, const char* tag, int flags);

// Start-up registration at the controller: the time on success, 0 on failure.
time_t init_own_devices();
// Asks the logic layer for its device list (firmware texts); result of the send.
int get_firmware_version();
// Tells the logic layer that the device changed; 0, or -10 while a device
// creation is pending.
int send_update_device(int32_t type, int32_t serial);
// Names a device created from the web pages in the controller.
void execute_post_create_device(int16_t type, int32_t serial, const char* name);
// Cancels the event subscription at destination 2, 3 or 4.
void unsubscribe_to_ccu_events(int destination);
