// Neutral bodies until the remaining method handlers land: every handler
// that answers sends the empty string.
#include "registry/rpc_methods_dispatch.h"
#include "registry/rpc_server.h"

void process_getDeviceDescription(device*, int16_t) { send_answer_STR(nullptr); }
void process_getValue(device*, int16_t, const char*) { send_answer_STR(nullptr); }
void process_setValue(const char*, device*, int16_t, const char*, const rpc_value&) { send_answer_STR(nullptr); }
void process_listReplaceableDevices(device*) { send_answer_STR(nullptr); }
void process_replaceDevice(const char*, const char*) {}
