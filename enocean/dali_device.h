// DALI lamps and key panels behind an EnOcean-to-DALI gateway (type 39).
//
// The sub-type (thousands digit of the device number) selects the kind: 0
// switch, 1 dimmer, 2 key panel (four channels each), 3 colour dimmer (one
// channel). Each channel names a DALI address: a ballast's short address
// 0-63, a group 64 + n, or broadcast 127; a channel may send its commands to
// another address (alt_address) and still take its queries and answers at
// its own.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "registry/device.h"

constexpr int DALI_TYPE = 39;
constexpr int DALI_MAX_CHANNELS = 4;
constexpr const char* DALI_VERSION = "2.8";

enum dali_subtype : int { DALI_SWITCH = 0, DALI_DIMMER = 1, DALI_KEY = 2, DALI_RGBW = 3 };

// `flags` bits.
constexpr uint32_t DALI_CHANNELS_MASK = 0x0F;  // channels in use minus 1
constexpr uint32_t DALI_STICKY_UNREACH = 0x10;
constexpr uint32_t DALI_CYCLIC_INFO = 0x20;
constexpr uint32_t DALI_UNREACH = 0x40;
constexpr uint32_t DALI_BIDI = 0x80;
constexpr uint32_t DALI_UNREACH_PENDING = 0x100;  // UNREACH is to be published

// `status` bits of a channel.
constexpr uint8_t DALI_WORKING = 0x80;
constexpr uint8_t DALI_COMERROR = 0x40;
constexpr uint8_t DALI_BLOCK_MASK = 0x0F;  // LEVEL block counter

// Addresses.
constexpr uint8_t DALI_GROUP = 64;
constexpr uint8_t DALI_BROADCAST = 127;
constexpr uint8_t DALI_ALT_SET = 0x80;  // alt_address holds an address
constexpr uint8_t DALI_NO_LEVELSET = 0xFF;

struct dali_device : device {
  uint32_t code = 0;   // gateway EnOcean ID, wire order; 0 = none
  uint32_t flags = 0;
  int32_t last_query[DALI_MAX_CHANNELS] = {};
  int32_t last_response[DALI_MAX_CHANNELS] = {};
  int32_t on_time[DALI_MAX_CHANNELS] = {};  // seconds for the next switching command
  int32_t timer[DALI_MAX_CHANNELS] = {};    // time the lamp is switched back, 0 none
  uint8_t alt_address[DALI_MAX_CHANNELS] = {};
  uint8_t id[DALI_MAX_CHANNELS] = {};
  uint8_t state[DALI_MAX_CHANNELS] = {};     // arc power level 0-254
  uint8_t oldstate[DALI_MAX_CHANNELS] = {};  // last level that was not 0
  uint8_t status[DALI_MAX_CHANNELS] = {};
  uint8_t levelset[DALI_MAX_CHANNELS] = {DALI_NO_LEVELSET, DALI_NO_LEVELSET, DALI_NO_LEVELSET,
                                         DALI_NO_LEVELSET};
  uint8_t scene0[DALI_MAX_CHANNELS] = {};  // scene of a short key press
  uint8_t scene1[DALI_MAX_CHANNELS] = {};  // scene of a long key press
  uint32_t rgbw = 0;                       // R 31-24, G 23-16, B 15-8, W 7-0
};

// The record of a DALI device, none for another device.
dali_device* as_dali(device* dev);
const dali_device* as_dali(const device* dev);
int dali_subtype_of(const device* dev);
// Channels in use: (flags AND 15) + 1, at most the head's channel count.
int dali_channels_in_use(const dali_device* d);
// A channel number from the controller: above the head's count counts as
// the last channel; the index 0..3.
int dali_channel_index(const dali_device* d, int16_t channel);
inline bool dali_short_address(uint8_t address) { return address < DALI_GROUP; }
// The device's interface name and the channel's address as the ID text shows them.
std::string dali_id_text(const dali_device* d, int index);

// ---- Levels and addresses ----

// Percent of a level 1-254 on the logarithmic dimming curve, rounded to the
// level's step.
float dali_level_to_percent(int level);
// Percent of any level: 0 for 0, 100 above 253.
float DALIstate2power(int level);
// Level of a percent.
uint8_t DALIpower2state(double percent);
// The DALI address of a text: "G3" group 3, "B" broadcast, a number a short address.
uint8_t ParseID(const char* text);

// ---- Slots ----

device* add_dali_device(int16_t type, int32_t number, const char* control, const char* options);
void _generate_dali_description(device* dev, uint16_t channel, const char* address, const char* children);
void _sync_dali_paramsets(device* dev, uint16_t channel, int mode);
void _delete_dali_device(device* dev);
void _save_dali_paramset(device* dev, FILE* file);
int _load_dali_paramset(device* dev, FILE* file, std::string* line, const char* version);
void _list_dali_paramset(device* dev, int sock);
int _set_dali_parameter(device* dev, int16_t channel, const char* name, const char* value);
char* _get_dali_parameter(device* dev, int16_t channel, const char* name, char* out, int size);
void _check_dali_timer(device* dev, uint32_t run_index);

// Publishes one channel's value as an event of the current event device.
void dali_publish(dali_device* d, int16_t channel, const char* name);
