// The texts of the KLF 200 API's error, status and request codes, as the
// gateway's published API names them.
#include "gateways/klf200_names.h"

namespace {

// The codes have gaps (3 to 6 and 9 to 11 have no row), so a row's position says nothing about its
// code and a lookup has to compare the code itself.
constexpr klf200_name req_error_rows[] = {
    {"Not further defined error", 0},
    {"Unknown Command or command is not accepted at this state", 1},
    {"ERROR on Frame Structure", 2},
    {"Busy. Try again later", 7},
    {"Bad system table index", 8},
    {"Not authenticated", 12},
};

constexpr klf200_name group_type_rows[] = {{"USER", 0}, {"ROOM", 1}, {"HOUSE", 2}};

// The codes are not sorted, and 0x0311 stands here twice with the same text, so it does not matter
// which of the two rows a search meets first.
constexpr klf200_name commands_rows[] = {
    {"GW_STATUS_REQUEST", 0x0306}, {"GW_SET_LIMITATION", 0x0311},        {"GW_GET_LIMITATION_STATUS", 0x0313},
    {"GW_COMMAND_SEND", 0x0301},   {"GW_SET_LIMITATION", 0x0311},        {"GW_WINK_SEND", 0x0309},
    {"GW_MODE_SEND", 0x0321},      {"GW_ACTIVATE_PRODUCTGROUP", 0x0448}, {"GW_ACTIVATE_SCENE", 0x0413},
    {"GW_STOP_SCENE", 0x0416},
};

constexpr klf200_name scene_error_rows[] = {{"Invalid parameter", 1}, {"Request rejected", 2}};

// A number means something else in each error table: 1 is "Rejected by Command Handler" here but
// "Invalid parameter" in scene_error_rows. The caller must pick the table that belongs to the
// confirmation it is reading.
constexpr klf200_name mode_error_rows[] = {
    {"Rejected by Command Handler", 1},
    {"Unknown Client ID", 2},
    {"Session ID already in use", 3},
    {"Busy - no free session slots - try again", 4},
    {"Illegal parameter value", 5},
    {"Not further defined error", 255},
};

constexpr klf200_name allgroupsinfo_error_rows[] = {{"Request failed", 1}, {"No groups available", 2}};
constexpr klf200_name groupinfo_error_rows[] = {{"Request failed", 1}, {"Invalid group index", 2}};

// The catch-all text has code 5 in this table, while it is 255 in mode_error_rows and 0 in
// req_error_rows, so rows cannot be shared between the tables.
constexpr klf200_name productgroup_error_rows[] = {
    {"Unknown ProductGroupID", 1},
    {"SessionID already in use", 2},
    {"Busy, all activation slot in use. Try again later", 3},
    {"Wrong group type", 4},
    {"Not further defined error", 5},
    {"Invalid parameter used", 6},
};

// Code 0 is a row of its own and reads UNKNOWN_STATUS_REPLY, which differs from a code without a
// row. Such codes are 31 to 222, 229, 232 and 233, for which GetIdStr gives its fallback text.
constexpr klf200_name statusreply_rows[] = {
    {"UNKNOWN_STATUS_REPLY", 0},
    {"COMMAND_COMPLETED_OK", 1},
    {"NO_CONTACT", 2},
    {"MANUALLY_OPERATED", 3},
    {"BLOCKED", 4},
    {"WRONG_SYSTEMKEY", 5},
    {"PRIORITY_LEVEL_LOCKED", 6},
    {"REACHED_WRONG_POSITION", 7},
    {"ERROR_DURING_EXECUTION", 8},
    {"NO_EXECUTION", 9},
    {"CALIBRATING", 10},
    {"POWER_CONSUMPTION_TOO_HIGH", 11},
    {"POWER_CONSUMPTION_TOO_LOW", 12},
    {"LOCK_POSITION_OPEN", 13},
    {"MOTION_TIME_TOO_LONG__COMMUNICATION_ENDED", 14},
    {"THERMAL_PROTECTION", 15},
    {"PRODUCT_NOT_OPERATIONAL", 16},
    {"FILTER_MAINTENANCE_NEEDED", 17},
    {"BATTERY_LEVEL", 18},
    {"TARGET_MODIFIED", 19},
    {"MODE_NOT_IMPLEMENTED", 20},
    {"COMMAND_INCOMPATIBLE_TO_MOVEMENT", 21},
    {"USER_ACTION", 22},
    {"DEAD_BOLT_ERROR", 23},
    {"AUTOMATIC_CYCLE_ENGAGED", 24},
    {"WRONG_LOAD_CONNECTED", 25},
    {"COLOUR_NOT_REACHABLE", 26},
    {"TARGET_NOT_REACHABLE", 27},
    {"BAD_INDEX_RECEIVED", 28},
    {"COMMAND_OVERRULED", 29},
    {"NODE_WAITING_FOR_POWER", 30},
    {"INFORMATION_CODE", 223},
    {"PARAMETER_LIMITED", 224},
    {"LIMITATION_BY_LOCAL_USER", 225},
    {"LIMITATION_BY_USER", 226},
    {"LIMITATION_BY_RAIN", 227},
    {"LIMITATION_BY_TIMER", 228},
    {"LIMITATION_BY_UPS", 230},
    {"LIMITATION_BY_UNKNOWN_DEVICE", 231},
    {"LIMITATION_BY_SAAC", 234},
    {"LIMITATION_BY_WIND", 235},
    {"LIMITATION_BY_MYSELF", 236},
    {"LIMITATION_BY_AUTOMATIC_CYCLE", 237},
    {"LIMITATION_BY_EMERGENCY", 238},
};

}  // namespace

// The extern declarations in the header give these const spans external linkage; without them each
// would be local to this file. A span takes its length from the array, so a new row needs no count
// changed, and the arrays live as long as the program.
const std::span<const klf200_name> req_error{req_error_rows};
const std::span<const klf200_name> group_type{group_type_rows};
const std::span<const klf200_name> commands{commands_rows};
const std::span<const klf200_name> scene_error{scene_error_rows};
const std::span<const klf200_name> mode_error{mode_error_rows};
const std::span<const klf200_name> allgroupsinfo_error{allgroupsinfo_error_rows};
const std::span<const klf200_name> groupinfo_error{groupinfo_error_rows};
const std::span<const klf200_name> productgroup_error{productgroup_error_rows};
const std::span<const klf200_name> statusreply{statusreply_rows};

// Walks the table from the front and returns at the first match, so of two rows with one code the
// earlier wins. For the tables here the result points to a string literal: the caller must not
// free it.
const char* GetIdStr(std::span<const klf200_name> table, uint16_t code) {
  for (const klf200_name& row : table)
    if (row.code == code) return row.text;
  // An empty table ends here too, so with these tables the result is never null and can go
  // straight into a format string.
  return "not defined";
}
