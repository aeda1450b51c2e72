// Declarations of the RPS transmitters (type 33, by key layout) and the 1BS
// contact (type 34).
#include "enocean/enocean_decl.h"

namespace {

constexpr uint16_t DEV = ENO_ROW_DEV, EACH = ENO_ROW_EACH;
constexpr const char* MSG_LIST = "NO_MSG,CLOSED,OPEN,TILTED";

// Values from 0 up stand for key layouts; the ROCKER_ constants mark devices that are no push
// buttons. The conditions below rest on that split.
int16_t rocker(const enocean_device* d) { return static_cast<const eno_rps_device*>(d)->rocker; }

uint8_t keys(const enocean_device* d, int) { return rocker(d) >= 0 ? ENO_V : 0; }
// The DB0 setting is offered for single-channel key layouts alone, while the DB0 value further
// down is shown for key layouts with any number of channels.
uint8_t one_key(const enocean_device* d, int) { return rocker(d) >= 0 && d->channels == 1 ? ENO_V : 0; }
uint8_t not_handle(const enocean_device* d, int) { return rocker(d) != ROCKER_HANDLE ? ENO_V : 0; }
uint8_t keys_or_switching(const enocean_device* d, int) {
  const int16_t r = rocker(d);
  // This is a range test and depends on the numeric order of the constants: a new layout numbered
  // between ROCKER_SMOKE and ROCKER_CONTACT gets these rows too.
  return r >= 0 || (r >= ROCKER_SMOKE && r <= ROCKER_CONTACT) ? ENO_V : 0;
}
uint8_t switch_or_contact(const enocean_device* d, int) {
  const int16_t r = rocker(d);
  return r == ROCKER_SWITCH || r == ROCKER_CONTACT ? ENO_V : 0;
}
// A condition is called with just the device and a channel, so the wanted layout is fixed at
// compile time and each layout gets its own function.
template <int16_t Layout>
uint8_t layout(const enocean_device* d, int) {
  return rocker(d) == Layout ? ENO_V : 0;
}

constexpr eno_param DB0_M = eno_string(PS_MASTER, "DB0", ENO_RW, ENO_V, "HH");
constexpr eno_param DB0_V = eno_p(PS_VALUES, "DB0", DP_INTEGER, ENO_RE, ENO_V, "0", "255", "0");
constexpr eno_param POS_C = eno_p(PS_MASTER, "MSG_FOR_POS_C", DP_ENUM, ENO_RW, ENO_V, "0", "3", "3", "", MSG_LIST);
constexpr eno_param POS_B = eno_p(PS_MASTER, "MSG_FOR_POS_B", DP_ENUM, ENO_RW, ENO_V, "0", "3", "2", "", MSG_LIST);
constexpr eno_param POS_A = eno_p(PS_MASTER, "MSG_FOR_POS_A", DP_ENUM, ENO_RW, ENO_V, "0", "3", "1", "", MSG_LIST);
constexpr eno_param STATE_DANGER = eno_bool(PS_VALUES, "STATE", ENO_RE, ENO_V, "DANGER.STATE");
constexpr eno_param STATE_SWITCH = eno_bool(PS_VALUES, "STATE", ENO_RE, ENO_V, "SWITCH.STATE");
constexpr eno_param STATE_DOOR = eno_bool(PS_VALUES, "STATE", ENO_RE, ENO_V, "DOOR_SENSOR.STATE");
// The order differs from MSG_LIST: TILTED is 1 and OPEN 2 here, but OPEN is 2 and TILTED 3 there.
// The indexes cannot be converted by subtracting one.
constexpr eno_param STATE_RHS =
    eno_p(PS_VALUES, "STATE", DP_ENUM, ENO_RE, ENO_V, "0", "2", "0", "", "CLOSED,TILTED,OPEN", "RHS.STATE");
constexpr eno_param RESET_V = eno_bool(PS_VALUES, "RESET", ENO_W);

// Channel 1 has four STATE rows with different controls. They compare the same rocker value with
// different layouts, so at most one applies to a device. A new layout with a state needs its own
// row and condition.
constexpr eno_decl rps[] = {
    {DEV, &P_DEVICE},
    {DEV, &P_CODE},
    {DEV, &DB0_M, one_key},
    {DEV, &P_LONGPRESS_TIME, keys},
    {DEV, &P_INSTANT_LONGPRESS, keys},
    {DEV, &P_LEARN},
    {DEV, &P_INHIBIT_M, not_handle},
    {1, &P_INVERT, switch_or_contact},
    {EACH, &P_CMD_EXEC_TRUE, keys_or_switching},
    {EACH, &P_CMD_EXEC_FALSE, keys_or_switching},
    {1, &POS_C, layout<ROCKER_HANDLE>},
    {1, &POS_B, layout<ROCKER_HANDLE>},
    {1, &POS_A, layout<ROCKER_HANDLE>},
    {0, &P_RSSI_PEER},
    {0, &P_LOWBAT},
    {EACH, &P_PRESS_SHORT, keys},
    {EACH, &P_PRESS_LONG, keys},
    {EACH, &P_WORKING, keys},
    {EACH, &P_KEYPRESS_TIME, keys},
    {1, &DB0_V, keys},
    {1, &STATE_DANGER, layout<ROCKER_SMOKE>},
    {1, &RESET_V, layout<ROCKER_SMOKE>},
    {1, &STATE_SWITCH, layout<ROCKER_SWITCH>},
    {1, &STATE_DOOR, layout<ROCKER_CONTACT>},
    {1, &STATE_RHS, layout<ROCKER_HANDLE>},
    {EACH, &P_INHIBIT_V, keys_or_switching},
};

constexpr eno_decl contact[] = {
    {DEV, &P_DEVICE}, {DEV, &P_CODE},    {DEV, &P_CYCLIC_INFO_MSG}, {DEV, &P_LEARN},
    {0, &P_RSSI_PEER}, {0, &P_UNREACH}, {1, &STATE_DOOR},
};

}  // namespace

constexpr eno_decl_table eno_decl_33 = ENO_TABLE(rps);
constexpr eno_decl_table eno_decl_34 = ENO_TABLE(contact);
