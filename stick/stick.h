// Radio-stick device families: what the core and the registry call.
#pragma once
#include <cstdint>
#include <string>

struct device;
struct serial_interface;

// Constructors: a new family record with its device head first, or none.
device* add_qov_device(int16_t type, int32_t number, int flag, const char* control);
device* add_qov_fs20_device(int16_t type, int32_t number, int flag, const char* control);
device* add_qov_weather_device(int16_t type, int32_t number, int flag, const char* control);
device* add_asksin_device(int16_t type, int32_t number);

// Receivers: 1 when the line was this device's and has been handled, else 0.
int process_qov_received(const char* line, serial_interface* iface, device* dev);
int process_qov_fs20_received(const char* line, serial_interface* iface, device* dev);
int process_qov_weather_received(const char* line, serial_interface* iface, device* dev);
int process_qov_asksin_received(const char* line, serial_interface* iface, device* dev);
// The FS20 family's receiver of a whole line: parsed once, handed to the
// devices of its code; took (device, context) for each device that took it.
// The number of devices that took it.
int process_fs20_line(const char* line, serial_interface* iface, void (*took)(device* dev, void* context),
                      void* context);

// The qov sensor family's receiver of a whole line: handed to the devices
// that may take a frame of its letter and code (every device that takes it
// gets it); took (device, context) for each device that took it. The
// number of devices that took it.
int process_qov_line(const char* line, serial_interface* iface, void (*took)(device* dev, void* context),
                     void* context);

// A successful FS20 command written to a stick, taken by emulated actors.
void process_fs20_aktor(serial_interface* iface, const char* command);
// FHT command buffer upkeep: (none, none) once a second, or a stick's buffer text.
void check_fhtb_devices(const char* buffer, serial_interface* iface);
