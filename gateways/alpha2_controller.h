// Alpha2 floor-heating controllers on the network: one record per address
// and port, shared by the devices of its heat areas. Values that devices want
// to change are collected per heat area and sent in one change document
// ("/data/changes.xml") at most every 5 s; the controller's state
// ("/data/static.xml") is fetched in a forked child that prints compact
// lines, which the daemon applies when it reaps the child.
#pragma once
#include <cstdint>
#include <ctime>
#include <list>
#include <optional>
#include <string>

#include "core/children.h"

constexpr int ALPHA2_TYPE = 38;
constexpr int ALPHA2_AREAS = 12;

// One pending value: name and value of at most 31 characters each.
struct alpha2_pending_value {
  char name[32] = {};
  char value[32] = {};
};
using alpha2_pending_list = std::list<alpha2_pending_value>;

struct alpha2_controller {
  std::string address;
  std::optional<std::string> rooms;          // "*" and ",%d: %s" per ordinary heat area
  std::optional<std::string> virtual_rooms;  // the same for IODEVICE_TYPE 8
  std::optional<std::string> id;
  uint16_t port = 80;
  uint8_t mac[6] = {};
  int16_t vacation_state = 0;       // 0 OFF, 1 PLANNED, 2 ACTIVE
  int16_t vacation_temperature = 0; // hundredths
  int16_t cooling = 0;
  uint16_t status = 0;              // ECO_INPUT_STATE, CHANGEOVER, TPS, LIMITER, pump, relay
  char vacation_start[16] = {};
  char vacation_end[16] = {};
  uint16_t reported_target[ALPHA2_AREAS] = {};  // T_TARGET of the last query, hundredths
  uint16_t wanted_target[ALPHA2_AREAS] = {};    // set when a device pushes a room temperature
  time_t last_send = 0;
  time_t last_use = 0;
  time_t next_query = 0;
  alpha2_pending_list controller_list;
  alpha2_pending_list vacation_list;
  alpha2_pending_list area_list[ALPHA2_AREAS];
};

// The values of one heat area in a query result (an H line), by position.
enum alpha2_h : int {
  H_SENSOR_EXT, H_MODE, H_T_TARGET, H_T_ACTUAL, H_T_ACTUAL_EXT, H_ACTOR_PERCENT, H_HEATCTRL_STATE, H_ISLOCKED,
  H_IODEVICE_TYPE, H_BATTERY, H_COMERROR, H_T_TARGET_MIN, H_T_TARGET_MAX, H_PRESENCE, H_PARTY,
  H_PARTY_REMAINING, H_T_DAY, H_T_NIGHT, H_COUNT
};
struct alpha2_area_slot {
  int16_t number = 0;  // heat area 1..12; 0 = not filled
  std::string name;
  int16_t v[H_COUNT] = {};
};

// The controller table, newest first.
extern std::list<alpha2_controller> alpha2_controllers;

// mode 0: drops records unused for more than 600 s, then finds (port 0: by
// address alone) or creates the record and renews its use; mode 1: finds
// only (no address: the first record); mode 2: removes the record (no
// address: all). Called every 300 s with (0, 0, 0) to expire records.
alpha2_controller* alpha2_adr_hash(const char* address, uint16_t port, int16_t mode);
// list: -1 vacation, 0 controller, 1..12 a heat area. A name already listed
// takes the new value or is removed (value none); a new name is appended.
void alpha2_set_xml_value(alpha2_controller* c, int16_t area, const char* name, const char* value);
// The same after checking record, name and heat area (at most 12).
void set_alpha2_cmd_value(alpha2_controller* c, int16_t area, const char* name, const char* value);
// True when all 14 lists are empty.
bool alpha2_nothing_pending(const alpha2_controller& c);

// The change document of the pending values (texts XML-escaped).
std::string alpha2_change_document(const alpha2_controller& c);

// In a child: the query of static.xml, written as compact lines into the
// child's output file.
void alpha2_get_xmlvalues(const char* address, uint16_t port);
void alpha2_query_static_xml(const char* address, uint16_t port);
// The compact lines of an answer (the document after the HTTP head); empty
// when the document has no Devices/Device.
std::string alpha2_compact_lines(const char* address, uint16_t port, std::string answer);

// Exit callback of the query and change children.
void exec_handler_alpha2_all(int16_t type, uint32_t number, int16_t channel, int status, child_data* data,
                             const char* outpath);
// Reads a query result and applies it to the controller and its devices.
void alpha2_read_query_result(const char* path);

// The command-child set-up of the family's children.
void alpha2_child_setup();

// The family's clock; tests replace it.
extern time_t (*alpha2_clock)();
