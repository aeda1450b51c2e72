// FS20 devices: creation by kind, the channel description, deletion, and
// what every kind shares: the clock, line parsing, code matching, sending.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/numeric.h"
#include "core/serial_iface.h"
#include "core/strutil.h"
#include "registry/descriptions.h"
#include "stick/fs20_records.h"
#include "stick/stick.h"

namespace {

// Makes the FS20 records and carries out the steps their received and sent lines share. A received
// line goes through parse_fs20_line, and the code it yields is compared with a device's own by
// fs20_code_matches. A sent command goes from fs20_send, which finds the interface, to
// send_qov_fs20_command, which writes the line. The time comes through the fs20_clock pointer, so
// replacing it moves fs20_now and the due times together.
void system_clock(timeval* now) { gettimeofday(now, nullptr); }

// Returns null for an unknown type and when memory runs out, since the nothrow new gives null
// instead of throwing. control matters for the sender alone.
device* make_record(int type, const char* control) {
  switch (type) {
    case FS20_SWITCH: {
      auto* d = new (std::nothrow) qov_fs20_switch();
      if (d) d->version = "1.0";
      return d;
    }
    case FS20_SENDER: {
      auto* d = new (std::nothrow) qov_fs20_sender();
      if (!d) return nullptr;
      d->version = "1.5";
      if (control) d->control = static_cast<uint8_t>(std::strtol(control, nullptr, 10));
      return d;
    }
    case FS20_DIMMER: {
      auto* d = new (std::nothrow) qov_fs20_dimmer();
      if (d) d->version = "1.0";
      return d;
    }
    case FS20_RELAY: {
      auto* d = new (std::nothrow) qov_fs20_relay();
      if (!d) return nullptr;
      d->version = "2.7";
      // The names TRANS1 to TRANS5 live in the record because declare_master points its parameter
      // rows at them.
      for (int n = 0; n < 5; n++) std::snprintf(d->trans_names[n], sizeof d->trans_names[n], "TRANS%d", n + 1);
      return d;
    }
    default: return nullptr;
  }
}

bool hex_digits(const char* p, int n) {
  for (int i = 0; i < n; i++)
    if (!ishex(static_cast<unsigned char>(p[i]))) return false;
  return true;
}

}  // namespace

void (*fs20_clock)(timeval* now) = system_clock;

time_t fs20_now() {
  timeval now{};
  fs20_clock(&now);
  return now.tv_sec;
}

// Adding 0.5 before the cut to whole seconds rounds to the nearest one: at 1000, 2.5 seconds gives
// 1003 and 0.25 gives 1000, due at once. Times past the 32-bit range stop at INT32_MAX, as
// converting a larger double would be undefined.
int32_t fs20_due(double seconds) {
  const double due = static_cast<double>(fs20_now()) + seconds + 0.5;
  return due >= 2147483647.0 ? INT32_MAX : static_cast<int32_t>(due);
}

double fs20_line::t() const { return FS20_time(extension); }

std::optional<fs20_line> parse_fs20_line(const char* line, size_t length) {
  // Nine characters are the least: F, six of code, two of command. F12345611 gives the code 123456
  // and the command 0x11.
  if (!line || line[0] != 'F' || length < 9 || !hex_digits(line + 1, 8)) return std::nullopt;
  fs20_line l;
  std::memcpy(l.code, line + 1, 6);
  l.code[6] = 0;
  l.command = hex2byte(line + 7);
  // The extension byte only where the frame holds it: a line that ends after
  // the command byte has none (0), whatever follows it as reception strength.
  if (l.x() && length >= 11 && hex_digits(line + 9, 2)) l.extension = hex2byte(line + 9);
  return l;
}

// A device without an interface name takes lines from any QOV interface.
bool fs20_port_fits(const device* dev, const serial_interface* iface) {
  return iface && iface->type == IFACE_QOV && (!dev->iface_name[0] || std::strcmp(dev->iface_name, iface->tty) == 0);
}

// Null for a sender, which keeps a single code of its own; callers must handle that kind apart.
fs20_codes* fs20_codes_of(device* dev) {
  if (auto* s = as_fs20_switch(dev)) return s;
  if (auto* d = as_fs20_dimmer(dev)) return d;
  if (auto* r = as_fs20_relay(dev)) return r;
  return nullptr;
}

namespace {
// A code of the device (7 bytes with its end) equal to the line's six
// characters.
bool same_code(const char* mine, const char* code) { return std::memcmp(mine, code, 6) == 0 && mine[6] == '\0'; }
}  // namespace

// code must have six readable characters. The compare is byte for byte, so upper and lower case
// differ, and an empty code field matches no hex code.
bool fs20_code_matches(device* dev, const char* code) {
  if (const fs20_codes* c = fs20_codes_of(dev)) {
    for (const char* mine : {c->code, c->code1, c->code2, c->code3})
      if (same_code(mine, code)) return true;
    return false;
  }
  if (const qov_fs20_sender* s = as_fs20_sender(dev)) return same_code(s->code, code);
  return false;
}

int send_qov_fs20_command(serial_interface* iface, const char* code, uint32_t command, uint32_t extension,
                          uint32_t repeats) {
  char line[32];
  // Bit 0x20 of the command says that an extension byte follows: 0x3A with 0x11 gives F1234563A11,
  // 0x1A gives F1234561A.
  if (command & 0x20)
    std::snprintf(line, sizeof line, "F%6s%02X%02X", code, command & 0xFF, extension & 0xFF);
  else
    std::snprintf(line, sizeof line, "F%6s%02X", code, command & 0xFF);
  return send_qov_command(iface, line, static_cast<int>(repeats > 5 ? 5 : repeats), 1);
}

int fs20_send(device* dev, const char* code, uint32_t command, uint32_t extension, int32_t repeats) {
  serial_interface* iface = get_interface(IFACE_QOV, dev->iface_name);
  // A negative count becomes 0 here; cast to unsigned it would turn huge and be sent as the cap of
  // 5.
  return send_qov_fs20_command(iface, code, command, extension, static_cast<uint32_t>(repeats < 0 ? 0 : repeats));
}

device* add_qov_fs20_device(int16_t type, int32_t, int, const char* control) {
  device* d = make_record(type, control);
  if (!d) return nullptr;
  d->channels = 1;
  d->_generate_description = _generate_qov_fs20_description;
  d->_sync_paramsets = _sync_qov_fs20_paramsets;
  d->_delete_device = _delete_qov_fs20_device;
  d->_setup_device = _setup_qov_fs20_device;
  d->_save_paramset = _save_qov_fs20_paramset;
  d->_load_paramset = _load_qov_fs20_paramset;
  d->_list_paramset = _list_qov_fs20_paramset;
  d->_set_parameter = _set_qov_fs20_parameter;
  d->_get_parameter = _get_qov_fs20_parameter;
  d->_check_timer = _check_qov_fs20_timer;
  return d;
}

void _generate_qov_fs20_description(device* dev, uint16_t channel, const char* address, const char*) {
  if (!is_fs20_type(dev->type) || (channel != 1 && channel != 99)) return;
  const char* channel_type = "SHUTTER_CONTACT";
  if (dev->type == FS20_SWITCH) channel_type = "SWITCH";
  else if (dev->type == FS20_DIMMER) channel_type = "DIMMER";
  else if (dev->type == FS20_RELAY) channel_type = "RELAIS";
  else if (const qov_fs20_sender* s = as_fs20_sender(dev)) {
    static const char* const kinds[] = {"SHUTTER_CONTACT", "SWITCH", "DANGER", "EVENT_INTERFACE", "SENSOR",
                                        "MOTION_DETECTOR"};
    // A control above 5 has no entry in the table and keeps SHUTTER_CONTACT.
    if (s->control <= 5) channel_type = kinds[s->control];
  }
  char child[32];
  // Type 3 with serial 42 gives QOV0300042:1.
  std::snprintf(child, sizeof child, "QOV%02d%05d:1", dev->type, dev->serial);
  put_device_description(1, child, 0, 1, 1, "MV", address, "", channel_type, dev);
}

// Drops the sender's command text; the record itself is not freed here.
void _delete_qov_fs20_device(device* dev) {
  if (qov_fs20_sender* s = as_fs20_sender(dev)) s->cmd_exec.reset();
}
