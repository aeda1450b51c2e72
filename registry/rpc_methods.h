// RPC methods: the receivers of events and the controller's registration,
// and the typed read-out of a datapoint that families answer with.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

struct device;

// The id under which the controller's logic layer registered; none until then.
extern std::optional<std::string> rpc_ccuinit_identifier;

// Start-up: re-reads the receivers of events from their file.
void init_rpc_server();

// Answers getValue of the datapoint on the current connection with its value
// (read through get_parameter, written by the parameter's type), or with the
// fault: -2 no device, -4 unknown parameter, -1 not readable. Also the answer
// of a family that answers a getValue by itself (in a child).
void answer_getValue(device* dev, int16_t channel, const char* datapoint);
// Appends the value text to the message in rpc_buffer as the parameter's
// type: INTEGER and ENUM an integer, FLOAT a double, BOOL and ACTION a
// boolean, anything else a string. 1 when written, 0 for an unknown parameter.
int process_writeBinValue(device* dev, int16_t channel, const char* datapoint, const char* value);

// Paramset key as a kind: none 3, "MASTER" 1, "VALUES" 2, "LINKS" 3, else 0.
uint8_t get_int_paramset(const char* key);
