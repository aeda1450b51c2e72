// The families wired into the factory, the routing, the ports and the loop.
#include "daemon/families.h"

#include <sys/types.h>

#include "core/children.h"
#include "core/port_hooks.h"
#include "core/serial_iface.h"
#include "enocean/enocean.h"
#include "gateways/gateways.h"
#include "logic/families.h"
#include "logic/system_icmp.h"
#include "logic/system_pid.h"
#include "logic/system_timers.h"
#include "registry/ccu_calls.h"
#include "registry/device_upkeep.h"
#include "registry/family_table.h"
#include "registry/receive_routing.h"
#include "stick/stick.h"

namespace {

// The families' constructors in the factory's one signature.
device* make_weather(int16_t t, int32_t n, int flag, const char* control, const char*) {
  return add_qov_weather_device(t, n, flag, control);
}
device* make_fs20(int16_t t, int32_t n, int flag, const char* control, const char*) {
  return add_qov_fs20_device(t, n, flag, control);
}
device* make_stick_sensor(int16_t t, int32_t n, int flag, const char* control, const char*) {
  return add_qov_device(t, n, flag, control);
}
// Unnamed parameters are those the family's own constructor does not take. The full signature is
// kept so that one table can hold every family.
device* make_sonic(int16_t t, int32_t n, int, const char*, const char*) { return add_sonic_device(t, n); }
device* make_klf200(int16_t t, int32_t n, int, const char*, const char*) { return add_klf200_device(t, n); }
device* make_wmod(int16_t t, int32_t n, int, const char*, const char*) { return add_wmod_device(t, n); }
device* make_system(int16_t t, int32_t n, int, const char* control, const char* options) {
  return add_system_device(t, n, control, options);
}
device* make_asksin(int16_t t, int32_t n, int, const char*, const char*) { return add_asksin_device(t, n); }
device* make_enocean(int16_t t, int32_t n, int, const char* control, const char*) {
  return add_enocean_device(t, n, control);
}
device* make_alpha2(int16_t t, int32_t n, int, const char*, const char*) { return add_alpha2_device(t, n); }
device* make_dali(int16_t t, int32_t n, int, const char* control, const char* options) {
  return add_dali_device(t, n, control, options);
}
device* make_universal(int16_t t, int32_t n, int, const char* control, const char* options) {
  return add_universal_device(t, n, control, options);
}
device* make_wrapper(int16_t t, int32_t n, int, const char*, const char*) { return add_wrapper_device(t, n); }
device* make_celvano(int16_t t, int32_t n, int, const char* control, const char*) {
  return add_celvano_device(t, n, control);
}

// One row per device type that has a family.
struct family_row {
  // Both ends are inclusive; a single type is written with first equal to last.
  int first, last;
  device_constructor make;
};
// The ranges do not overlap, and must not: install_families writes them in order, so a later row
// would replace an earlier one. Types in no row, such as 17 or 21 to 24, are left as they are in
// device_constructors.
constexpr family_row family_rows[] = {
    {1, 1, make_weather},        {30, 32, make_weather},   {2, 5, make_fs20},
    {6, 10, make_stick_sensor},  {12, 16, make_stick_sensor}, {18, 18, make_stick_sensor},
    {20, 20, make_stick_sensor}, {26, 27, make_stick_sensor}, {11, 11, make_sonic},
    {19, 19, make_klf200},       {25, 25, make_wmod},      {28, 28, make_system},
    {29, 29, make_asksin},       {33, 37, make_enocean},   {38, 38, make_alpha2},
    {39, 39, make_dali},         {40, 40, make_universal}, {90, 90, make_wrapper},
    {91, 91, make_celvano},
};

// The port protocols' entries in the core's one signature.
int write_esp(serial_interface* p, const char* text, uint32_t log_flag, int8_t trace) {
  return write_esp_hex(p, text, log_flag, trace);
}
int write_wmod(serial_interface* p, const char* text, uint32_t log_flag, int8_t trace) {
  return write_wmod_hex(p, text, log_flag, trace);
}
int write_klf200(serial_interface* p, const char* text, uint32_t log_flag, int8_t trace) {
  return write_klf200_hex(p, text, log_flag, trace);
}

// Does nothing until qovinitialized is set. The port hook fht_buffer leads to the same
// check_fhtb_devices without this test, so that function is reached from two sides.
void stick_fht_each_second() {
  if (qovinitialized) check_fhtb_devices(nullptr, nullptr);
}
// Gives the call the plain signature without arguments that family_work needs.
void alpha2_address_refresh() { alpha2_adr_hash(0, 0, 0); }

}  // namespace

// Entries of the same moment run from top to bottom, so the FHT buffer is handled before the
// Alpha2 changes in each second's pass. The name is not used by run_family_work.
const family_work family_work_table[] = {
    {FAMILY_WORK_EACH_SECOND, "FHT command buffer", stick_fht_each_second},
    {FAMILY_WORK_EACH_SECOND, "Alpha2 changes", process_alpha2_cmd_values},
    {FAMILY_WORK_EVERY_300S, "Alpha2 address table", alpha2_address_refresh},
};
// The header declares the table without a length, so other sources cannot apply sizeof to it and
// need this count.
const int family_work_count = sizeof family_work_table / sizeof family_work_table[0];

// Null until install_families has run.
icmp_receiver family_icmp_receiver = nullptr;

// Keeps no clock of its own: each call runs all matching entries at once, and the caller is
// responsible for the interval. The entries run one after another in the caller, so a slow one
// delays those behind it.
void run_family_work(family_work_when when) {
  for (const family_work& w : family_work_table)
    if (w.when == when) w.run();
}

// The layers below hold only function pointers and reach the families through them, without
// including their headers. A new family therefore needs its entries here and in the tables above,
// and nothing in those layers may use a pointer before this has run.
void install_families() {
  // The row {6, 10, make_stick_sensor} fills entries 6 to 10. The array is indexed by device type,
  // so it must reach at least 91, the highest type listed.
  for (const family_row& row : family_rows)
    for (int t = row.first; t <= row.last; t++) device_constructors[t] = row.make;

  // The receivers are matched by position, not by name. Two of the same function type could be
  // swapped without a compile error, and lines would then go to the wrong family.
  install_line_receivers({process_qov_received, process_qov_fs20_received, process_qov_weather_received,
                          process_qov_asksin_received, process_universal_received, process_sonic_received,
                          process_wmbus_hex_received, process_fs20_line, process_qov_line});

  // These values are positional too: start, receive, write, periodic tick and reconnect. ESP2 and
  // ESP3 share one writer, and only KLF200 supplies a reconnect function; the others leave it
  // null.
  port_protocols[IFACE_ESP2] = {init_esp2, process_esp2_received, write_esp, esp2_port_tick, nullptr};
  port_protocols[IFACE_ESP3] = {init_esp3, process_esp3_received, write_esp, esp3_port_tick, nullptr};
  port_protocols[IFACE_WMOD] = {init_wmod, process_wmod_received, write_wmod, wmod_port_tick, nullptr};
  port_protocols[IFACE_KLF200] = {init_klf200, process_klf200_received, write_klf200, klf200_interface_timer,
                                  klf200_reconnect};

  port_hooks.line_received = process_usb_received;
  port_hooks.link_change = process_serial_change;
  port_hooks.fht_buffer = check_fhtb_devices;
  port_hooks.fs20_sent = process_fs20_aktor;

  // Each of these hooks holds one function, so assigning another elsewhere would replace the
  // family's handler, not add to it.
  child_reaped_hook = delete_system_pid;
  location_known_hook = rearm_sun_timers;
  family_icmp_receiver = receive_icmp_packet;
}
