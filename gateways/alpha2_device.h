// Alpha2 heat areas as thermostats (type 38, "HM-CC-TC"). Sub-model 0
// (numbers 0..999) is a room unit with 4 channels: 1 WEATHER (room
// temperature), 2 CLIMATECONTROL_REGULATOR (setpoint, presence, party,
// lock), 3 CLIMATECONTROL_REGULATOR (mode, valve, controller states), 4
// WEATHER (external sensor). Sub-model 1 (1000..1999) is a virtual room unit
// with channels 1 to 3 that pushes the room temperature (and optionally the
// setpoint) of another HomeMatic device into the controller.
#pragma once
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>

#include "gateways/alpha2_controller.h"
#include "registry/device.h"

constexpr uint16_t ALPHA2_DEVICE_CHANNEL = 0xFFFF;

// flags bits.
constexpr uint32_t A2_KEPT = 1u << 0;          // kept from the saved flags
constexpr uint32_t A2_NO_HMDATAPT = 1u << 1;   // USE_HMDATAPT = 0
constexpr uint32_t A2_UNREACH = 1u << 2;
constexpr uint32_t A2_CH4_ACTIVE = 1u << 3;
constexpr uint32_t A2_MODE_SHIFT = 4;          // bits 4-5: AUTO, COMFORT, ECO, OFF
constexpr uint32_t A2_MODE = 3u << 4;
constexpr uint32_t A2_INHIBIT = 1u << 6;
constexpr uint32_t A2_LOWBAT = 1u << 7;
constexpr uint32_t A2_TYPE_SHIFT = 8;          // bits 8-9: SENSOR_EXT
constexpr uint32_t A2_TYPE = 3u << 8;
constexpr uint32_t A2_COMERROR = 1u << 10;
constexpr uint32_t A2_PRESENCE = 1u << 11;
constexpr uint32_t A2_FORCE = 1u << 12;        // send every value event at the next update

// A HomeMatic device whose values a virtual room unit follows.
struct alpha2_source {
  std::optional<std::string> iface, serial, type, datapoints;
};

struct alpha2_device : device {
  uint32_t flags = 0;
  std::optional<std::string> address;  // IP_DNS_ADR
  uint16_t port = 80;
  int16_t heat_area = 0;               // 1..12, 0 = none chosen
  int16_t temperature = 0;             // hundredths
  int16_t temperature_offset = 0;
  uint16_t setpoint = 2000;
  int16_t valve = 0;
  uint16_t heat = 0;
  time_t last_data = 0;                // last applied query result
  time_t last_check = 0;               // last timer look at the controller
  alpha2_source source[2];             // channel 1 (temperature), channel 2 (setpoint)
  int16_t external_temperature = 0;
  int16_t external_offset = 0;
  int16_t comfort = 0;
  int16_t lowering = 0;
  int16_t setpoint_min = 0;
  int16_t setpoint_max = 0;
  int16_t party = 0;
  int16_t party_remaining = 0;
};

inline int alpha2_submodel(const device* d) { return d->serial / 1000; }

alpha2_device* alpha2_of(device* dev);
// The device's controller record (no creation), or none.
alpha2_controller* alpha2_controller_of(const alpha2_device* d);
// The controller's room list for the device's sub-model, or none.
const std::optional<std::string>* alpha2_room_list(const alpha2_device* d, const alpha2_controller* c);
// Queues a value for the device's heat area when its controller is known.
void alpha2_queue(alpha2_device* d, const char* name, const char* value);
// Queues T_ACTUAL and makes the device's setpoint the heat area's wanted target.
void alpha2_push_temperature(alpha2_device* d, alpha2_controller* c, double hundredths);

// Reads interface, type and datapoints of a source (channel 1 or 2) from the
// controller's script engine.
void alpha2_read_source(alpha2_device* d, int channel);

// One heat area of a query result onto the device.
void alpha2_apply_heat_area(alpha2_device* d, const alpha2_area_slot& s, uint16_t mask, bool vacation_changed);

// The controller lines of the status page.
void list_alpha2_devices(int sock);
std::string alpha2_controllers_text();
std::string alpha2_status_text(alpha2_device* d);

// Operation slots.
void _generate_alpha2_description(device* dev, uint16_t channel, const char* address, const char* children);
void _sync_alpha2_paramsets(device* dev, uint16_t channel, int kind);
void _delete_alpha2_device(device* dev);
void _setup_alpha2_device(device* dev);
void _save_alpha2_paramset(device* dev, FILE* file);
int _load_alpha2_paramset(device* dev, FILE* file, std::string* line, const char* version);
void _list_alpha2_paramset(device* dev, int sock);
int _set_alpha2_parameter(device* dev, int16_t channel, const char* name, const char* value);
char* _get_alpha2_parameter(device* dev, int16_t channel, const char* name, char* buffer, int size);
void _check_alpha2_timer(device* dev, uint32_t run_index);
void _check_alpha2_device(device* dev, const char* address, const char* datapoint, const char* value);
void ps_handler_alpha2(device* dev, uint16_t channel, uint8_t kind, const char* name, int phase);
