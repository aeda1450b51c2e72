// The device record, the device list and the factory.
//
// Every device the daemon presents to the controller is one record in
// `device_list`. A family's record begins with the common head `device` and
// fills the fourteen operation slots with its own functions; everything
// outside the family handles devices only through the head and the slots, and
// every caller skips an empty slot. A device is named by its type (two digits)
// and number (five digits): "QOV%02d%05d", a channel "QOV%02d%05d:%d".
//
// Ownership: a family constructor allocates its record with `new` (the head's
// fields start zeroed); from `internal_add_device` on the registry owns it,
// and `internal_delete_device` calls the family's `_delete_device` slot (which
// frees what the family owns, never the record itself) and then deletes the
// record through the virtual destructor.
#pragma once
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "registry/param_rec.h"

struct device;
struct param_table;
struct serial_interface;

// Operation slots, in slot order.
using generate_description_fn = void (*)(device* dev, uint16_t channel, const char* address,
                                         const char* children);
using sync_paramsets_fn = void (*)(device* dev, uint16_t channel, int flag);
using delete_device_fn = void (*)(device* dev);
using setup_device_fn = void (*)(device* dev);
using save_paramset_fn = void (*)(device* dev, FILE* file);
// The store reader's line buffer holds whole lines of any length; a family
// reads its further lines with read_paramset_line (registry/paramset_store.h).
// The finishing call passes no file, line and version.
using load_paramset_fn = int (*)(device* dev, FILE* file, std::string* line, const char* version);
using list_paramset_fn = void (*)(device* dev, int sock);
using set_parameter_fn = int (*)(device* dev, int16_t channel, const char* name,
                                 const char* value);
// What a set slot returns for a value the device cannot carry out (a name
// it refuses, a command that cannot be sent or queued): nothing changed,
// and setValue answers the fault -1 "Failure" instead of success.
constexpr int SET_REFUSED = -2;
using parameter_request_fn = void (*)(device* dev, int16_t channel, const char* name);
using get_parameter_fn = char* (*)(device* dev, int16_t channel, const char* name, char* buffer,
                                   int size);
using fget_parameter_fn = uint16_t (*)(device* dev, int16_t channel, const char* name);
using check_timer_fn = void (*)(device* dev, uint32_t run_index);
using check_device_fn = void (*)(device* dev, const char* address, const char* datapoint,
                                 const char* value);
using serial_change_fn = void (*)(device* dev, serial_interface* iface, int16_t state);

// state_flags bits.
constexpr uint16_t DEV_DELETE_REQUESTED = 0x0001;  // deleteDevices was sent
constexpr uint16_t DEV_NOT_IN_CCU = 0x0002;        // not in the controller's list
// meta_flags bits (RGBW description state).
constexpr uint8_t DEV_RGBW_UNFETCHED = 0x01;
constexpr uint8_t DEV_RGBW_FETCHED = 0x02;
// meta_flags bit set by a family whose FLOAT and INTEGER writes must be a
// number within the declared range: anything else is refused with a fault
// before the family sees it.
constexpr uint8_t DEV_WRITES_IN_RANGE = 0x04;

// Version text that stands in for a family without one (the daemon's own).
constexpr const char* DEVICE_FALLBACK_VERSION = "2.13.1";

struct device {
  virtual ~device();  // frees the parameter records

  device* next = nullptr;

  // 1..14: the operation slots; empty = not offered.
  generate_description_fn _generate_description = nullptr;  // channel 99 = all
  sync_paramsets_fn _sync_paramsets = nullptr;  // (dev, 99, 0); none = unsupported
  delete_device_fn _delete_device = nullptr;    // frees what the family owns
  setup_device_fn _setup_device = nullptr;
  save_paramset_fn _save_paramset = nullptr;
  load_paramset_fn _load_paramset = nullptr;    // (dev, file, line, version)
  list_paramset_fn _list_paramset = nullptr;
  set_parameter_fn _set_parameter = nullptr;    // 0: the caller reports the value; SET_REFUSED
  parameter_request_fn _parameter_request = nullptr;
  get_parameter_fn _get_parameter = nullptr;    // (dev, ch, name, buffer, buffer size 1024)
  fget_parameter_fn _fget_parameter = nullptr;  // non-zero: answered by the family
  check_timer_fn _check_timer = nullptr;        // run index 0 ends a run
  check_device_fn _check_device = nullptr;
  serial_change_fn _serial_change = nullptr;    // state 1 up, 0 down

  std::optional<std::string> base;      // HomeMatic type shown to the controller
  std::optional<std::string> firmware;  // last announced; none or "" = announce again
  const char* version = nullptr;        // family's version text (static)
  param_rec* params = nullptr;          // parameter records, in declaration order
  param_table* param_index = nullptr;   // their storage and index (registry's own)
  char iface_name[16] = {};             // tty name or USB path; empty = any
  int32_t serial = 0;                   // 0..99999
  int16_t channels = 0;                 // channel 0 (MAINTENANCE) not counted
  uint16_t state_flags = 0;
  int16_t rssi = 0;                     // dBm, for RSSI_PEER
  uint8_t type = 0;                     // 1..91
  uint8_t meta_flags = 0;
};

// All devices, sorted by sort_dev_type (type) and then by serial.
extern device* device_list;

// The list key of a type: 4 -> 514, 2 -> 512, 1 -> 101, 30..32 -> type + 100,
// every other type -> type x 100.
int32_t sort_dev_type(int32_t type);

// True for the types that number devices in blocks of 1000 (the thousands
// digit selects the sub-model).
bool is_block_type(int32_t type);

// Finds or creates the device of that type and number, then applies a
// non-empty base text. flag: weather family setting from the creation page;
// control: sub-model option or none; options: the creation form's query text
// ("key=value&...") or none. None when the family returned none.
device* internal_add_device(int32_t type, int32_t serial, const char* base, int flag,
                            const char* control, const char* options);

// The first device with that type and number, or none.
device* internal_find_device(int32_t type, int32_t serial);
// The first listed device of that type, or none; the others of the type
// follow it in the list.
device* first_device_of_type(int32_t type);

// Reads a device or channel address as sscanf(text, "QOV%02hd%05d:%2hd", ...)
// does and answers as it would: the number of fields read (type, number,
// channel), 0 when the text does not begin as an address, -1 when it ends
// before the type. Fields that were not read keep their values.
int scan_device_address(const char* text, int16_t& type, int32_t& serial, int16_t& channel);

// 1 when deleted, -5 when there is no such device.
int internal_delete_device(int32_t type, int32_t serial);

// The first free position (1..1000 in the sub-model's block, 1..100000 for
// types without blocks); the limit itself when all are taken.
int32_t internal_get_new_dserial(int32_t type, int32_t submodel);

// Lists a record built by a constructor: sets serial and type, clears base
// and firmware, and inserts it in list order. The factory's last step.
void internal_list_device(device* dev, int32_t type, int32_t serial);
// Takes the first device of that type and number out of the list (and its
// index) and hands it back; none when there is no such device.
device* internal_unlist_device(int32_t type, int32_t serial);

// Default HomeMatic types by type and sub-model: code = type | sub-model << 8.
struct default_device {
  const char* name;
  uint32_t code;
};
constexpr int DEFAULTDEVICE_ROWS = 81;
extern const default_device defaultdevice[DEFAULTDEVICE_ROWS];

// The default HomeMatic type of a type and sub-model, or none.
const char* get_default_device(int32_t type, int32_t submodel);
