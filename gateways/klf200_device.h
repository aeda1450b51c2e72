// Device type 19: the products behind a KLF 200 gateway and its scenes as
// HomeMatic devices. The sub-type is serial / 1000: 0 a scene and group
// remote with up to 16 key channels, 1 a blind, 2 a window, 3 a switch, 4 a
// dimmer; a node device drives one gateway node, a list of nodes or a
// product group through its channel 1.
#pragma once
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "registry/device.h"

constexpr uint8_t KLF200_TYPE = 19;
enum klf200_kind : int { KLF_REMOTE = 0, KLF_BLIND = 1, KLF_WINDOW = 2, KLF_SWITCH = 3, KLF_DIMMER = 4 };

// MP values of the gateway: positions 0 (open, on) to 0xC800 (closed, off).
constexpr uint16_t MP_OPEN = 0;
constexpr uint16_t MP_CLOSED = 0xC800;  // 51200
constexpr uint16_t MP_STOP = 0xD200;
constexpr uint16_t MP_KEEP = 0xD400;
constexpr uint16_t MP_UNKNOWN = 0xF7FF;

// dev_flags bits.
constexpr uint32_t KLF_STICKY_UNREACH = 0x10;
constexpr uint32_t KLF_CYCLIC_INFO_MSG = 0x20;
constexpr uint32_t KLF_UNREACH = 0x40;
constexpr uint32_t KLF_INVERT = 0x80;
constexpr uint32_t KLF_SPEED_PARAMETER = 0xF00;  // bits 8-11
constexpr uint32_t KLF_NO_LEVEL_UPDATE = 0x1000;  // WORKING_LEVEL_UPDATE off
constexpr uint32_t KLF_CHANNEL_BITS = 0x0F;       // remote: CHANNELS - 1

// klf_flags bits.
constexpr uint8_t KF_ONESHOT_PRIORITY = 0x01;
constexpr uint8_t KF_ONESHOT_PLI = 0x02;
constexpr uint8_t KF_REFRESH = 0x04;
constexpr uint8_t KF_FORCE_LEVEL = 0x10;
constexpr uint8_t KF_FORCE_DIRECTION = 0x20;
constexpr uint8_t KF_FORCE_FP = 0x40;
constexpr uint8_t KF_MY_STATUS = 0x80;

// Node lists hold up to 20 node numbers, 0xFF ending a shorter list.
constexpr int KLF_NODES = 20;
constexpr uint8_t KLF_NO_NODE = 0xFF;
// Session slots of a node device (1 to 7).
enum klf200_slot : int {
  SLOT_LEVEL = 1,
  SLOT_MODE = 2,
  SLOT_WINK = 3,
  SLOT_SET_LIMIT = 4,
  SLOT_LIMIT_MIN = 5,
  SLOT_LIMIT_MAX = 6,
  SLOT_STATUS = 7,
};
constexpr int KLF_SLOTS = 7;

// The family's part of the record. Node devices and remotes share it: a
// remote keeps channel n (1..16) at index n - 1 of `session`, `scene`,
// `priority` and `status`; a node device keeps session slot s at
// session[s - 1], its priorities at priority[0] (configured) and [1]
// (one-shot) and its last StatusReply at status[0]. FPn is index n - 1.
struct klf200_device : device {
  uint16_t working;
  uint16_t session[16];
  uint8_t node_id;
  uint8_t scene[16];
  uint8_t priority[16];
  uint32_t dev_flags;
  time_t mp_poll_time;
  time_t status_time;
  time_t check_time;
  time_t ontime_end;
  time_t mp_read_time;
  time_t move_start;
  time_t move_end;
  time_t contact_time;
  uint32_t ontime;
  uint32_t ontime_armed;
  uint16_t ontime_level;
  uint32_t speed;  // remote: two velocity bits per channel
  uint16_t pos_from;
  uint16_t pos_to;
  uint16_t mp;
  uint16_t old_level;
  uint16_t ontime_target;
  uint16_t ontime_restore;
  uint16_t poll_mp;
  uint16_t pli[2];
  uint16_t mp_min;
  uint16_t mp_max;
  int16_t my_status_set;
  uint8_t lock_time[2];
  uint8_t klf_flags;
  uint8_t status[16];
  uint8_t nodes_set[KLF_NODES];
  uint8_t nodes_now[KLF_NODES];
  int16_t group;
  int16_t group_now;
  uint16_t fp[4];
  uint16_t fp_min[4];
  uint16_t fp_max[4];
};

// The record of a type-19 device, none for any other.
klf200_device* as_klf200(device* dev);
inline int klf200_kind_of(const device* dev) { return dev->serial / 1000; }
inline bool klf200_is_node(const device* dev) {
  const int k = klf200_kind_of(dev);
  return k >= KLF_BLIND && k <= KLF_DIMMER;
}
inline int klf200_channels(const klf200_device* d) { return static_cast<int>(d->dev_flags & KLF_CHANNEL_BITS) + 1; }
inline int klf200_speed_parameter(const klf200_device* d) { return static_cast<int>((d->dev_flags >> 8) & 15); }
// Number of busy session slots 1 to 7.
int activeSessions(const klf200_device* d);
// True when some node device holds the session in slot 1 or 2.
bool isCmdSession(uint16_t session);
// "QOV%02d%05d" of the device, for messages.
std::string klf200_address(const device* dev);

// ---- Slots ----
void _klf200_generate_description(device* dev, uint16_t channel, const char* address, const char* children);
void _klf200_sync_paramsets(device* dev, uint16_t channel, int flag);
void _klf200_save_paramset(device* dev, FILE* file);
int _klf200_load_paramset(device* dev, FILE* file, std::string* line, const char* version);
void _klf200_list_paramset(device* dev, int sock);
int _klf200_set_parameter(device* dev, int16_t channel, const char* name, const char* value);
char* _klf200_get_parameter(device* dev, int16_t channel, const char* name, char* buffer, int size);
// A received frame that answers a GET_PARAMETER read: kept for the read, and
// the calls waiting for it go on. False for any other frame.
bool klf200_read_answered(const uint8_t* packet);
void _klf200_device_timer(device* dev, uint32_t run_index);

// ---- Node selection ----
// The selection text of a channel: -1 the configured one, else the one for
// the next command ("G<group>", node numbers joined by ',', or the node).
std::string get_nodes(const klf200_device* d, int channel);
// Reads a selection text into the configured pair (-1, copied to the next
// command's pair) or the next command's pair (any other channel).
void set_nodes(klf200_device* d, int channel, const char* text);
// The next command's selection := the configured one.
void copy_nodes(klf200_device* d);
// Puts the node into the first free slot unless it is there: position + 1,
// 0 when all 20 slots hold other nodes.
int add_node(uint8_t* list, uint8_t node);
// True for a node number up to 199 that the list does not hold yet.
bool is_valid_id(const uint8_t* list, int node);
// Number of nodes in a list.
int node_count(const uint8_t* list);

// ---- Priority level locks ----
// A PLI text ("x" and four hex digits, or level digits 0-3, then ',' and the
// lock time) as the lock word and the lock time code.
void parse_pli(const char* text, uint16_t& word, uint8_t& lock_code);
// The eight level digits, ',' and the lock time in seconds ("u" unlimited);
// with_unit appends 's' to the seconds (status page).
std::string pli_text(uint16_t word, uint8_t lock_code, bool with_unit);

// ---- Commands (klf200_set_*.cpp) ----
// Level commands of channel 1 (STATE, TOGGLE, OLD_LEVEL, LEVEL, STOP,
// SET_PARAMETER); the slot's result.
int klf200_level_command(klf200_device* d, const char* name, const char* value);
// The other node requests of channel 1; true when the name was one of them.
bool klf200_node_request(klf200_device* d, const char* name, const char* value);
// The request fields every node request shares.
uint8_t klf200_priority(const klf200_device* d);
// Count and 20-byte index array of the next command's nodes.
void klf200_index_array(const klf200_device* d, std::vector<uint8_t>& out);
// PriorityLevelLock, PL_0_3, PL_4_7 and LockTime.
void klf200_lock_part(const klf200_device* d, std::vector<uint8_t>& out);
// After a node request: the configured selection again, one-shots cleared.
void klf200_selection_fallback(klf200_device* d);
