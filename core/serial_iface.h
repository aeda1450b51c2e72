// Serial and USB ports of the sticks and gateways: the interface record, the
// list `usbroot`, the port scan, the lookup and the receive step.
#pragma once
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

// Interface types (`type`, `kind`).
enum serial_type : uint8_t {
  IFACE_NONE = 0,
  IFACE_QOV = 1,
  IFACE_WDE1 = 2,
  IFACE_SONIC = 3,
  IFACE_ESP2 = 4,
  IFACE_ESP3 = 5,
  IFACE_RFXTRX = 6,
  IFACE_ARDU = 7,
  IFACE_WMOD = 8,
  IFACE_KLF200 = 9,
  IFACE_NC = 10,
};

// Flag bits (`flags`).
enum serial_flag : uint8_t {
  IFACE_HIDE = 1,
  IFACE_RAW = 2,
  IFACE_HEX = 4,
  IFACE_DEFAULT = 8,
  IFACE_MAPLE = 16,
};

// One serial or USB port, owned by `usbroot` from its scan until `delusb`.
struct serial_interface {
  serial_interface* next = nullptr;
  uint32_t usb_product = 0;
  uint32_t usb_vendor = 0;
  int32_t scan_mark = 0;
  int32_t fd = -1;             // open descriptor, -1 while closed
  time_t change_time = 0;
  time_t last_data = 0;
  char tty[9] = {};            // name under /dev, at most 8 characters
  char usb_path[20] = {};      // sysfs name, "+%d" for interfaces other than 0
  char product[50] = {};
  char manufacturer[40] = {};
  uint8_t state = 0;
  uint8_t type = IFACE_NONE;   // serial_type
  uint8_t kind = IFACE_NONE;
  uint8_t flags = 0;           // serial_flag bits
  uint16_t stick_state = 0;
  std::optional<std::string> version;
};

// The port list, in ascending order of usb_path, then tty.
extern serial_interface* usbroot;
// Time of the last completed scan.
extern time_t usbcheck;
// Set once a QOV stick finished its start-up sequence.
extern uint8_t qovinitialized;

// One scan of the USB and serial ports; the number of ports present.
int checkusb();
// Closes (with that idle flag), unlinks and frees one record.
void delusb(serial_interface* iface, int16_t idle_flag);
// The port of that name (tty or USB path), or with no name the preferred
// open port of that type; none when absent.
serial_interface* get_interface(uint8_t type, const char* name);
// Per-second tick of every open KLF200 port.
void check_interface_timer();
// The receive step for a port whose descriptor select() reported readable.
void interface_receive_step(serial_interface* iface);
