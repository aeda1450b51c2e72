// Parameter values: the one way between the controller's requests and a
// family's _set_parameter and _get_parameter slots, with the checks and the
// dimmer LEVEL filter that apply to every family.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

struct device;

// Modes of set_parameter.
constexpr uint8_t SET_PUTPARAMSET = 1;  // reaches MASTER parameters only
constexpr uint8_t SET_SETVALUE = 2;     // reaches VALUES parameters only

// Longest value text of get_parameter. Long enough for whole command texts,
// so that a controller that reads a paramset and writes it back never stores
// a cut command.
constexpr int PARAM_VALUE_LEN = 1023;

// Applies a value through the family's slot (channel 99: the first record of
// that name). A value is refused by the registry (a number outside the
// declared range of a family that holds its writes to it) or by the family;
// either way it is answered as a fault, never as success. With `answer` set
// the RPC answer is given here once the family acted: an empty string, the
// fault -1 for a refused value (with the reason the family gave through
// refuse_set_value, else "Failure"), or the fault -4 "Unknown parameter".
// `refused_because`, when given, receives that fault text of a refused value
// (a caller that answers later: putParamset).
// Result: the slot's result (0 asks a setValue caller to send the new value
// as an event; SET_REFUSED for a refused value), or 1.
int set_parameter(uint8_t mode, device* dev, int16_t channel, const char* name, const char* value,
                  int16_t answer, std::string* refused_because = nullptr);
// Called by a family's set slot when the value cannot be carried out
// (nothing was or will be sent): the setValue or putParamset being applied
// answers the fault -1 with that reason instead of success.
void refuse_set_value(const char* reason);

// The current value text (at most PARAM_VALUE_LEN characters; empty when the parameter
// is unknown or not readable); none when memory is short. `caller` names the
// requester in the log; none marks the device's own read-back (dimmer level).
std::optional<std::string> get_parameter(device* dev, int16_t channel, const char* name,
                                         const char* caller);

// True for the parameters whose values are secrets (PASS, APIKEY, P_APIKEY).
bool is_secret_parameter(const char* name);
// The value as it may appear in traces and logs: asterisks for secrets.
const char* shown_value(const char* name, const char* value);
// The same, with every secret text noted by a family (core/log.h) masked
// inside it: for traces of values that carry a secret (an image URL).
std::string traced_value(const char* name, const char* value);
