// What the RPC server dispatches to: the method handlers named by the method
// table, the event side it hands events to, and the current event device.
//
// The dispatcher (handle_requests) has already resolved the device address,
// checked the parameter counts and, where the method table says so, sent
// the empty-string answer and made the REMOTE-PARAMS check; a handler here
// does the method's own work and, unless noted, writes its answer on
// currentfd.
#pragma once
#include <cstdint>

#include "registry/binrpc.h"

struct device;

// ---- The current device channel of the event operations -------------------
// serial, type and channel (0xFFFF = the device itself); set by the address
// resolution of every call that names a device.
struct wd_rec {
  uint32_t serial = 0;
  uint16_t type = 0;
  uint16_t channel = 0xFFFF;
};
extern wd_rec wd;

// ---- Handlers that answer ---------------------------------------------------
// init (url, id): registers, changes or removes a receiver; empty string.
void process_init(const char* url, const char* id);
// listDevices (id or none): the device list.
void process_listDevices(const char* id);
// getParamsetDescription (key or none) and getParamset (key).
void process_getParamsetDescription(device* dev, int16_t channel, const char* set);
void process_getParamset(device* dev, int16_t channel, const char* set);
// getDeviceDescription: the description of the device or the channel.
void process_getDeviceDescription(device* dev, int16_t channel);
// getValue (datapoint).
void process_getValue(device* dev, int16_t channel, const char* datapoint);
// setValue (datapoint, value; the value is empty when it was not sent).
void process_setValue(const char* peer, device* dev, int16_t channel, const char* datapoint,
                      const rpc_value& value);
// listReplaceableDevices.
void process_listReplaceableDevices(device* dev);

// ---- Handlers after the dispatcher's empty-string answer ------------------
// putParamset: applies the struct of the call (slot 2 holds the member count
// n, slots 3.. key and value alternating) to the device's MASTER parameters.
void process_putParamset(device* dev, int16_t channel, const char* set, int32_t members,
                         const rpc_request& call);
// deleteDevice: starts the deletion of the device; 0, or -10 while a device
// creation is pending.
int execute_delete_device(int32_t type, int32_t serial);
// replaceDevice with exactly two parameters (old address, new address).
void process_replaceDevice(const char* old_address, const char* new_address);

// ---- The event side ---------------------------------------------------------
// One received "event" call (interface id, address, datapoint, value); the
// dispatcher has answered it unless it came from the replay.
void process_subscribed_events(const rpc_request& call);
// The event CENTRAL / PONG (caller id as STRING value), queued and sent.
void process_ping(const char* caller_id);

// ---- Small methods built with the server ------------------------------------
// getLinks: an empty array.
void process_getLinks(const char* address, int flags);
// reportValueUsage: boolean true.
void process_reportValueUsage();
// getParamsetId: the empty string.
void process_getParamsetId();
