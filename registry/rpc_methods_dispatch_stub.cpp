// Neutral bodies until the method handlers and the event side land: every
// handler that answers sends the empty string.
#include "registry/rpc_methods_dispatch.h"
#include "registry/rpc_server.h"

wd_rec wd;

void process_init(const char*, const char*) { send_answer_STR(nullptr); }
void process_listDevices(const char*) { send_answer_STR(nullptr); }
void process_getParamsetDescription(device*, int16_t, const char*) { send_answer_STR(nullptr); }
void process_getParamset(device*, int16_t, const char*) { send_answer_STR(nullptr); }
void process_getDeviceDescription(device*, int16_t) { send_answer_STR(nullptr); }
void process_getValue(device*, int16_t, const char*) { send_answer_STR(nullptr); }
void process_setValue(const char*, device*, int16_t, const char*, const rpc_value&) { send_answer_STR(nullptr); }
void process_listReplaceableDevices(device*) { send_answer_STR(nullptr); }

void process_putParamset(device*, int16_t, const char*, int32_t, const rpc_request&) {}
int execute_delete_device(int32_t, int32_t) { return 0; }
void process_replaceDevice(const char*, const char*) {}

void process_subscribed_events(const rpc_request&) {}
void process_ping(const char*) {}
