// The EnOcean parameter writes on arbitrary input: the first byte picks the
// kind, then writes follow (a name byte, a channel byte, the value up to a
// NUL), every one read back, then the device's timer runs. The gateway is
// a closed ESP3 port, so every command's telegram is built and refused. No
// crash, no field outside its limits.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/serial_iface.h"
#include "enocean/enocean_device.h"
#include "enocean/enocean_family.h"
#include "registry/device.h"
#include "registry/events.h"

namespace {

// A data byte modulo the table's length picks the entry, so adding, removing or reordering names
// changes what a saved input does.
const char* const names[] = {
    "DEVICE", "CODE", "LEARN", "CYCLIC_INFO_MSG", "STICKY_UNREACH", "INHIBIT", "INVERT", "LONGPRESS_TIME",
    "INSTANT_LONGPRESS", "MSG_FOR_POS_A", "MSG_FOR_POS_B", "CMD_EXEC", "CMD_EXEC_TRUE", "RESET", "DB0", "EEP",
    "STATISTIC", "TEMP_OFFSET", "HUM_OFFSET", "LOW_BAT_LIMIT", "AWAY_TIME", "TIMER_SET", "HISTORY_BUFFER",
    "SETPOINT", "SETPOINT_STEP", "SETPOINT_RANGE", "SHUTTER_CONTACT", "MOTION_DETECTOR", "ACTIVE", "SETMETER",
    "VALUE_FILTER", "LOCK", "ID_BASE", "ID", "TEACH", "COMMAND", "DEV_TIMER", "ON_TIME", "RAMP_TIME", "STATE",
    "TOGGLE", "INSTALL_TEST", "LEVEL", "OLD_LEVEL", "STOP", "REFERENCE_RUNNING_TIME_TOP_BOTTOM",
    "REFERENCE_RUNNING_TIME_BOTTOM_TOP", "REFERENCE_RUN_COUNTER", "ROOM", "MODE", "SPEED", "VANE", "USE_HMDATAPT",
    "HMSERIAL", "ACTUAL_TEMPERATURE", "XP", "TN", "HYSTERESIS", "VALVE_STATE", "CMD", "SEND_CMD", "PRESS_SHORT",
    "PRESS_LONG", "TYPE", "POWERUP_ACTION", "INFO_LED", "UNIT", "BIDI", "STATE_ALL", "LEVEL_SLATS",
    "LEVEL_COMBINED", "REFERENCE_RUNNING_TIME_SLATS", "DRIVING_MODE", "ADJUST_SLATS", "UPDATE_INTERVAL",
    "VACATION", "HANDLE_CLOSED_CLICK", "PIR_SENS", "ALARM_ENABLED"};

// The serial's thousands select the kind within a type: 35 with 4001 is the one check() sees as
// ENO_35_4.
const struct {
  int type, serial;
} kinds[] = {{33, 1},    {34, 1},    {35, 1},    {35, 1001}, {35, 2001}, {35, 3001}, {35, 4001},
             {35, 5001}, {35, 6001}, {35, 7001}, {35, 8001}, {35, 9001}, {35, 10001}, {36, 1},
             {36, 1001}, {36, 2001}, {36, 3001}, {36, 4001}, {36, 5001}, {37, 1},    {37, 1001},
             {37, 2001}, {37, 3001}, {37, 4001}, {37, 5001}, {37, 6001}, {37, 7001}};

// Traps when a write or a timer pass left a field out of range; kinds without a branch here pass
// unchecked.
void check(const enocean_device* d) {
  if (d->kind == ENO_35_4) {
    const auto* l = static_cast<const eno_light_device*>(d);
    // A history size of 1 means no buffer, so hist must then be empty; a size of 5 needs exactly 5
    // entries.
    if (l->hist_size < 1 || l->hist.size() != (l->hist_size > 1 ? l->hist_size : 0u)) __builtin_trap();
  }
  if (d->kind >= ENO_36_0 && d->kind <= ENO_36_2) {
    const auto* a = static_cast<const eno_actuator_device*>(d);
    for (uint8_t id : a->id)
      if (id > 127) __builtin_trap();
    // Only ENO_36_2 has its states held to 0 to 100; the other two actuator kinds may hold any
    // byte.
    for (uint8_t s : a->state)
      if (d->kind == ENO_36_2 && s > 100) __builtin_trap();
  }
  if (d->kind == ENO_36_3 && (static_cast<const eno_intesis_device*>(d)->id < 0 ||
                              static_cast<const eno_intesis_device*>(d)->id > 125))
    __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  auto* port = new serial_interface;
  std::snprintf(port->tty, sizeof port->tty, "ttyFZ");
  port->type = IFACE_ESP3;
  // The port is entered in the global list under the same name the device gets below.
  usbroot = port;
  const auto& k = kinds[data[0] % (sizeof kinds / sizeof kinds[0])];
  // Bit 7 picks the control text but also counts in the modulo above: 0x14 and 0x80 both give
  // entry 20 (37, 1001), with "3" and "8".
  device* dev = internal_add_device(k.type, k.serial, nullptr, 0, (data[0] & 0x80) ? "8" : "3", nullptr);
  enocean_device* d = enocean_of(dev);
  // A null device skips the writes but not the cleanup at the end.
  if (d) {
    dev->_sync_paramsets(dev, 99, 0);
    std::snprintf(d->iface_name, sizeof d->iface_name, "ttyFZ");
    char out[1024];
    size_t off = 1;
    while (off + 2 <= size) {
      const char* name = names[data[off] % (sizeof names / sizeof names[0])];
      // The signed remainder gives channels -17 to 17, so negative ones are tried too: 0xFF
      // becomes -1, 0x80 becomes -2.
      const auto ch = static_cast<int16_t>(static_cast<int8_t>(data[off + 1]) % 18);
      off += 2;
      std::string value;
      while (off < size && data[off]) value += static_cast<char>(data[off++]);
      // Steps over the NUL; after an unterminated last value off is size + 1, which still ends the
      // loop.
      off++;
      _set_enocean_parameter(dev, ch, name, value.c_str());
      // Restored after each write, so that one that changed the name cannot cut later writes off
      // from the port.
      std::snprintf(d->iface_name, sizeof d->iface_name, "ttyFZ");
      _get_enocean_parameter(dev, ch, name, out, sizeof out);
      check(d);
      rpc_events.clear();
    }
    // The timer on what the writes left.
    for (int run = 0; run < 3; run++) {
      _check_enocean_timer(dev, 1);
      check(d);
      rpc_events.clear();
    }
  }
  while (device_list) internal_delete_device(device_list->type, device_list->serial);
  // Cleared before the delete, since the global outlives this input and would otherwise dangle
  // into the next.
  usbroot = nullptr;
  delete port;
  rpc_events.clear();
  return 0;
}
