// The declarations many EnOcean kinds share, the shared conditions, and the
// table of each kind.
#include "enocean/enocean_decl.h"

// A marker, not a parameter: its name is null and its other fields are zero or empty. Tables place
// it before a channel's own MASTER rows, and code walking the rows has to recognise it before
// using the name.
constexpr eno_param ENO_CLEAR_MASTER = {0, nullptr, 0, 0, 0, "", "", "", "", "", ""};

// The tables in the other files refer to these objects by address. A namespace-scope constexpr is
// local to its file unless it was declared extern before, so a new entry needs its declaration in
// the header as well. Changing a range or default here affects the kinds that list it.
constexpr eno_param P_DEVICE = eno_string(PS_MASTER, "DEVICE", ENO_RW);
constexpr eno_param P_CODE = eno_string(PS_MASTER, "CODE", ENO_RW, ENO_V, "HHHHHHHH");
constexpr eno_param P_LEARN = eno_bool(PS_MASTER, "LEARN", ENO_RW);
constexpr eno_param P_CYCLIC_INFO_MSG = eno_bool(PS_MASTER, "CYCLIC_INFO_MSG", ENO_RW);
// INHIBIT exists twice, as a stored setting here and as a value in P_INHIBIT_V. The suffixes M and
// V tell the parameter sets apart; clients see the same name in both.
constexpr eno_param P_INHIBIT_M = eno_bool(PS_MASTER, "INHIBIT", ENO_RW);
constexpr eno_param P_CMD_EXEC_TRUE = eno_string(PS_MASTER, "CMD_EXEC_TRUE", ENO_RW);
constexpr eno_param P_CMD_EXEC_FALSE = eno_string(PS_MASTER, "CMD_EXEC_FALSE", ENO_RW);
constexpr eno_param P_CMD_EXEC = eno_string(PS_MASTER, "CMD_EXEC", ENO_RW);
constexpr eno_param P_LONGPRESS_TIME = eno_p(PS_MASTER, "LONGPRESS_TIME", DP_FLOAT, ENO_RW, ENO_V, "0", "9", "0.5", "s");
constexpr eno_param P_INSTANT_LONGPRESS = eno_bool(PS_MASTER, "INSTANT_LONGPRESS", ENO_RW);
constexpr eno_param P_TEMP_OFFSET = eno_p(PS_MASTER, "TEMP_OFFSET", DP_FLOAT, ENO_RW, ENO_V, "-50", "50", "0", "K");
constexpr eno_param P_HUM_OFFSET = eno_p(PS_MASTER, "HUM_OFFSET", DP_FLOAT, ENO_RW, ENO_V, "-50", "50", "0", "%");
constexpr eno_param P_STATISTIC = eno_bool(PS_MASTER, "STATISTIC", ENO_RW);
constexpr eno_param P_RESET_M = eno_bool(PS_MASTER, "RESET", ENO_RW);
// The default equals the minimum, so a device not heard yet starts at the weakest value of the
// range rather than at 0, which would look like the strongest signal.
constexpr eno_param P_RSSI_PEER = eno_p(PS_VALUES, "RSSI_PEER", DP_INTEGER, ENO_RE, ENO_V, "-255", "0", "-255", "dBm");
constexpr eno_param P_UNREACH = eno_bool(PS_VALUES, "UNREACH", ENO_RE, ENO_VS);
// Writable, unlike UNREACH, so a client can reset it.
constexpr eno_param P_STICKY_UNREACH = eno_bool(PS_VALUES, "STICKY_UNREACH", ENO_RWE, ENO_VS);
constexpr eno_param P_LOWBAT = eno_bool(PS_VALUES, "LOWBAT", ENO_RE, ENO_VS);
constexpr eno_param P_INHIBIT_V = eno_bool(PS_VALUES, "INHIBIT", ENO_RW);
constexpr eno_param P_PRESS_SHORT = eno_action("PRESS_SHORT", ENO_E, ENO_V, "BUTTON.SHORT");
constexpr eno_param P_PRESS_LONG = eno_action("PRESS_LONG", ENO_E, ENO_V, "BUTTON.LONG");
constexpr eno_param P_WORKING = eno_bool(PS_VALUES, "WORKING", ENO_RE);
constexpr eno_param P_KEYPRESS_TIME = eno_p(PS_VALUES, "KEYPRESS_TIME", DP_FLOAT, ENO_RE, ENO_V, "0", "999", "0", "s");
constexpr eno_param P_TEMPERATURE =
    eno_p(PS_VALUES, "TEMPERATURE", DP_FLOAT, ENO_RE, ENO_V, "-100", "200", "0", ENO_DEG);
constexpr eno_param P_TEMP_MIN_24H =
    eno_p(PS_VALUES, "TEMP_MIN_24H", DP_FLOAT, ENO_R, ENO_V, "-100", "200", "0", ENO_DEG);
constexpr eno_param P_TEMP_MAX_24H =
    eno_p(PS_VALUES, "TEMP_MAX_24H", DP_FLOAT, ENO_R, ENO_V, "-100", "200", "0", ENO_DEG);
constexpr eno_param P_HUM_MIN_24H = eno_p(PS_VALUES, "HUM_MIN_24H", DP_FLOAT, ENO_R, ENO_V, "0", "100", "0", "%");
constexpr eno_param P_HUM_MAX_24H = eno_p(PS_VALUES, "HUM_MAX_24H", DP_FLOAT, ENO_R, ENO_V, "0", "100", "0", "%");
constexpr eno_param P_HUMIDITYF = eno_p(PS_VALUES, "HUMIDITYF", DP_FLOAT, ENO_RE, ENO_I, "0", "100", "0", "%");
constexpr eno_param P_INVERT = eno_bool(PS_MASTER, "INVERT", ENO_RW);
constexpr eno_param P_BIDI = eno_bool(PS_MASTER, "BIDI", ENO_RW);
constexpr eno_param P_ON_TIME_86400 = eno_p(PS_VALUES, "ON_TIME", DP_FLOAT, ENO_W, ENO_V, "0", "86400", "0", "s");
constexpr eno_param P_WORKING_VI = eno_bool(PS_VALUES, "WORKING", ENO_RE, ENO_VI);
constexpr eno_param P_TOGGLE = eno_action("TOGGLE", ENO_W);
constexpr eno_param P_INSTALL_TEST = eno_action("INSTALL_TEST", ENO_W, ENO_VI);
// Two declarations of one name that differ in write access alone. A table must list both, with
// eno_lock_off on this one and eno_lock_on on the other.
constexpr eno_param P_ID_BASE_R = eno_string(PS_MASTER, "ID_BASE", ENO_R);
constexpr eno_param P_ID_BASE_RW = eno_string(PS_MASTER, "ID_BASE", ENO_RW);
constexpr eno_param P_LOCK = eno_bool(PS_MASTER, "LOCK", ENO_RW);
constexpr eno_param P_ID = eno_p(PS_MASTER, "ID", DP_INTEGER, ENO_RW, ENO_V, "0", "127", "0");
constexpr eno_param P_TEACH = eno_bool(PS_MASTER, "TEACH", ENO_RW);

const weather_stat* eno_stat_of(const enocean_device* d) {
  // The kind decides which record type the pointer is cast to, so a case must name the type really
  // created for that kind. The result is borrowed from the device, which keeps ownership, and is
  // null for other kinds or while no statistics object exists.
  switch (d->kind) {
    case ENO_35_1: return static_cast<const eno_temp_device*>(d)->stat.get();
    case ENO_35_2: return static_cast<const eno_temphum_device*>(d)->stat.get();
    case ENO_35_3: return static_cast<const eno_occupancy_device*>(d)->stat.get();
    case ENO_35_5: return static_cast<const eno_weather_device*>(d)->stat.get();
    case ENO_35_6: return static_cast<const eno_panel_device*>(d)->stat.get();
    default: return nullptr;
  }
}

// Without statistics the rows turn internal instead of getting 0, so they remain declared.
uint8_t eno_with_stat(const enocean_device* d, int) { return eno_stat_of(d) ? ENO_V : ENO_I; }

namespace {

// LOCK is bit 3 of every type 36 kind's flags.
bool locked(const enocean_device* d) {
  // The bit is the same for the six kinds but the record types differ, hence one cast per type.
  // Other kinds count as unlocked.
  switch (d->kind) {
    case ENO_36_0:
    case ENO_36_1:
    case ENO_36_2: return static_cast<const eno_actuator_device*>(d)->flags & 8;
    case ENO_36_3: return static_cast<const eno_intesis_device*>(d)->flags & 8;
    case ENO_36_4: return static_cast<const eno_valve_device*>(d)->flags & 8;
    case ENO_36_5: return static_cast<const eno_sender_device*>(d)->flags & 8;
    default: return false;
  }
}

}  // namespace

// The exact opposite of eno_lock_on. With flags 8 this gives 0 and the other V; with flags 0 the
// results swap.
uint8_t eno_lock_off(const enocean_device* d, int) { return locked(d) ? 0 : ENO_V; }
uint8_t eno_lock_on(const enocean_device* d, int) { return locked(d) ? ENO_V : 0; }

const eno_decl_table* eno_decls(enocean_kind kind) {
  // Entries are found by position, so they must follow the order of the kind enumeration. A kind
  // inserted in the middle without its table here would shift the later ones to wrong
  // declarations, and one added just at the end would yield null.
  static const eno_decl_table* const tables[ENO_KINDS] = {
      &eno_decl_33,   &eno_decl_34,   &eno_decl_35_0, &eno_decl_35_1, &eno_decl_35_2, &eno_decl_35_3, &eno_decl_35_4,
      &eno_decl_35_5, &eno_decl_35_6, &eno_decl_35_7, &eno_decl_35_8, &eno_decl_35_9, &eno_decl_35_10, &eno_decl_36_0,
      &eno_decl_36_1, &eno_decl_36_2, &eno_decl_36_3, &eno_decl_36_4, &eno_decl_36_5, &eno_decl_37_0, &eno_decl_37_1,
      &eno_decl_37_2, &eno_decl_37_3, &eno_decl_37_4, &eno_decl_37_5, &eno_decl_37_6, &eno_decl_37_7};
  // Both bounds are checked before indexing, so ENO_NONE and out-of-range kinds give null, which
  // callers have to expect.
  return kind > ENO_NONE && kind < ENO_KINDS ? tables[kind] : nullptr;
}
