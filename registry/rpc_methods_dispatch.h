// What the RPC server dispatches to: the method handlers named by the method
// table and the event side it hands events to.
//
// The dispatcher (handle_requests) has already resolved the device address
// into `wd`, checked the parameter counts and, where the method table says
// so, sent the empty-string answer and made the REMOTE-PARAMS check; a
// handler does the method's own work and, unless noted, writes its answer on
// currentfd.
#pragma once
#include <cstdint>

#include "registry/binrpc.h"
#include "registry/ccu_calls.h"        // execute_delete_device
#include "registry/descriptions.h"     // process_listDevices, process_getParamset(Description), process_putParamset
#include "registry/events.h"           // wd, process_subscribed_events, process_ping
#include "registry/rpc_receivers.h"    // process_init

struct device;

// ---- Handlers that answer ---------------------------------------------------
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
// replaceDevice with exactly two parameters (old address, new address).
void process_replaceDevice(const char* old_address, const char* new_address);

// ---- Small methods built with the server ------------------------------------
// getLinks: an empty array.
void process_getLinks(const char* address, int flags);
// reportValueUsage: boolean true.
void process_reportValueUsage();
// getParamsetId: the empty string.
void process_getParamsetId();
