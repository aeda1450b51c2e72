// Device and paramset descriptions: the BIN-RPC structures through which the
// controller learns what a device is (listDevices, newDevices,
// getDeviceDescription, getParamsetDescription) and what its parameters hold
// (getParamset), and the application of putParamset.
//
// Every writer appends to the message that its caller started in rpc_buffer;
// the process_* handlers start their own answer and send it on the current
// connection.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

struct device;
struct rpc_request;

// Count fields that are known only after their items are written: write the
// container with count 0, take rpc_count_offset() right after, and patch the
// count in when the items are done (nothing happens when the message was
// dropped meanwhile).
uint32_t rpc_count_offset();
void patch_rpc_count(uint32_t offset, uint32_t count);

// Most values a VALUE_LIST may carry: its count goes out as one byte.
constexpr uint32_t VALUE_LIST_LIMIT = 255;

// Appends one description struct: a device (is_channel 0) or a channel.
// paramsets: letters L, M, V; children: addresses separated by '_'.
void put_device_description(uint8_t is_channel, const char* address, uint8_t direction,
                            uint8_t flags, uint8_t index, const char* paramsets,
                            const char* parent, const char* children, const char* channel_type,
                            device* dev);

// Writes the descriptions selected by channel: -1 the device, 0 the
// MAINTENANCE channel, n the family's channel n, 99 all of them.
void generate_devicedescription(device* dev, int16_t channel);

// Number of description structs written by put_device_description so far
// (callers take the difference around their writes).
uint32_t descriptions_written();

// Builds the request "newDevices" (the logic layer's id and the descriptions
// of the device and all its channels) in rpc_buffer; false for a device
// without channels (nothing built).
bool build_new_devices(device* dev);
// Announces the device with all its channels to the logic layer.
void send_new_devices(device* dev);

// Creates a device from the pages and announces it: 0 done, -10 while a
// creation is pending, -2 serial 0, -4 failed or unsupported.
constexpr int CREATE_PENDING = -10;
int execute_create_device(int32_t type, int32_t serial, const char* name, const char* base,
                          int flag, const char* control, const char* options);

// Answers listDevices with the descriptions of every device.
void process_listDevices(const char* interface_id);

// Appends one parameter description (key and struct).
void put_device_paramset(int16_t tab_order, const char* name, uint32_t type, const char* control,
                         int8_t operations, uint8_t flags, const char* min, const char* max,
                         const char* dflt, const char* unit, const char* value_list);

// Appends the struct of one paramset: its description (describe 1) or its
// values (describe 0).
void write_device_paramset(device* dev, int16_t channel, uint8_t set_kind, int describe);

// MASTER 1, VALUES 2, LINKS or none 3, any other name 0.
uint8_t paramset_kind_of(const char* set_name);

// Answer getParamsetDescription and getParamset.
void process_getParamsetDescription(device* dev, int16_t channel, const char* set_name);
void process_getParamset(device* dev, int16_t channel, const char* set_name);

// Applies the struct of a putParamset request to the device's MASTER
// parameters: slot 2 of the request holds the member count, slots 3 and 4,
// 5 and 6, ... key and value.
// True (logged) when a member of the request carries a text longer than a
// value the registry can hand back whole (PARAM_VALUE_LEN).
bool putparamset_has_overlong_text(const device* dev, int16_t channel, int32_t members, const rpc_request& request);
// The fault text of the first member that was refused (by the registry's
// range check or by the family: SET_REFUSED), none when every member was
// taken; the others are applied all the same.
std::optional<std::string> process_putParamset(device* dev, int16_t channel, const char* set_name, int32_t members,
                                               const rpc_request& request);
