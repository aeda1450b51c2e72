// The per-port settings of the TTY keys (list serdev).
#include <termios.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/config.h"
#include "core/log.h"
#include "core/strutil.h"

// Keeps one record per port, sorted by name, and folds each TTY value into it. set_tty_param
// splits the text, gets the record from setting_for and changes just the fields of the given key,
// so different keys for one port add up in whatever order they come. write_tty_lines turns the
// records back into lines. Flags and marks are only ever added here; cleanup_params drops them
// with the whole list.
std::vector<tty_setting> serdev;
uint8_t connect_all_usb = 1;

namespace {

// The position is the type number, so the order must match the TTYTYPE constants. Slot 0 is a
// filler: both lookups below start at 1.
const char* const type_names[] = {nullptr, "QOV", "WDE1", "SONIC", "ESP2", "ESP3",
                                   "RFXTRX", "ARDU", "WMOD", "KLF200", "NC"};

long number(const std::optional<std::string>& text) {
  return text ? std::strtol(text->c_str(), nullptr, 10) : 0;
}

uint16_t clamp_u16(long v, long hi) { return static_cast<uint16_t>(std::clamp(v, 0L, hi)); }

// The termios speed code of a baud rate.
uint32_t speed_code(long baud) {
  // Upper bounds in ascending order, the first one that fits wins: 19200 passes 14399 and stops at
  // 28799, giving B19200. An odd rate such as 100000 ends at B115200.
  static const struct {
    long up_to;
    uint32_t code;
  } steps[] = {{99, B50},       {224, B150},     {449, B300},      {899, B600},     {1799, B1200},
               {3599, B2400},   {7199, B4800},   {14399, B9600},   {28799, B19200}, {47999, B38400},
               {86399, B57600}, {172799, B115200}, {345599, B230400}};
  for (const auto& s : steps)
    if (baud <= s.up_to) return s.code;
  return B460800;
}

// Character size, stop bits, parity and handshake letters of a TTYPARAM format.
void parse_format(const std::string& format, uint32_t& cflag, uint32_t& iflag) {
  auto has = [&](char c) { return format.find(c) != std::string::npos; };
  if (has('X')) iflag = IXON | IXOFF | IXANY;
  if (has('C')) cflag |= CRTSCTS;
  // Letters may stand in any order, and what is not named falls back to 8 bits, no parity and one
  // stop bit: "7E2" gives CS7, PARENB and CSTOPB.
  cflag |= has('5') ? CS5 : has('6') ? CS6 : has('7') ? CS7 : CS8;
  if (has('2')) cflag |= CSTOPB;
  if (has('E')) cflag |= PARENB;
  if (has('O')) cflag |= PARENB | PARODD;
}

// Inserting at the lower bound keeps the list sorted, which the next search relies on. The
// reference holds only until the next insertion, which may move the records.
tty_setting& setting_for(const std::string& name) {
  auto it = std::lower_bound(serdev.begin(), serdev.end(), name,
                             [](const tty_setting& s, const std::string& n) { return s.name < n; });
  if (it != serdev.end() && it->name == name) return *it;
  tty_setting fresh;
  fresh.name = name;
  return *serdev.insert(it, std::move(fresh));
}

std::string masked(const std::optional<std::string>& secret) { return secret && !secret->empty() ? "****" : ""; }

}  // namespace

const char* tty_type_name(uint8_t type) {
  if (type == TTYTYPE_NONE) return "NONE";
  if (type >= 1 && type <= TTYTYPE_NC) return type_names[type];
  return nullptr;
}

uint8_t tty_type_from_name(const char* name) {
  for (uint8_t t = 1; t <= TTYTYPE_NC; t++)
    if (name && std::strcmp(type_names[t], name) == 0) return t;
  return TTYTYPE_NONE;
}

// The pointer leads into serdev and must not be kept across a set_tty_param or cleanup_params
// call.
tty_setting* find_tty_setting(const char* name) {
  if (!name) return nullptr;
  for (auto& s : serdev)
    if (s.name == name) return &s;
  return nullptr;
}

void set_tty_param(int id, const std::string& value) {
  // <tty>[:<second>[:<rest>]]; the rest may hold further ':'.
  size_t c1 = value.find(':');
  // "ttyUSB0:9600:8N1" gives the name "ttyUSB0", second "9600" and rest "8N1". Without a colon the
  // whole text is the name and both others stay unset, which is different from being empty.
  std::string name = value.substr(0, c1);
  std::optional<std::string> second, rest;
  if (c1 != std::string::npos) {
    size_t c2 = value.find(':', c1 + 1);
    second = value.substr(c1 + 1, c2 == std::string::npos ? std::string::npos : c2 - c1 - 1);
    if (c2 != std::string::npos) rest = value.substr(c2 + 1);
  }
  // The rest of a TTYASSIGN may be a password, so the log shows only whether there is one.
  ddprintf("set_param(MULTI:%d): %s|%s|%s\n", id, name.c_str(), second ? second->c_str() : "",
           id == MP_TTYASSIGN ? masked(rest).c_str() : (rest ? rest->c_str() : ""));
  if (name.size() > 9) name.resize(9);
  name = trim_copy(name);
  if (name.empty()) return;

  tty_setting& s = setting_for(name);
  switch (id) {
    case MP_TTYPARAM: {
      connect_all_usb = 0;
      uint32_t cflag = 0, iflag = 0;
      // Without a baud rate both flag words become 0, and the format is not looked at.
      long baud = number(second);
      if (baud != 0) {
        cflag = speed_code(baud);
        parse_format(rest.value_or(""), cflag, iflag);
      }
      s.cflag = cflag;
      s.iflag = iflag;
      break;
    }
    case MP_TTYADD: s.mark |= TTYMARK_ADD; break;
    case MP_TTYMAPLE: s.flags |= TTYSET_MAPLE; break;
    case MP_TTYMAXIDLE: {
      // No mode: no alive check. A mode without a command keeps the old command.
      s.max_idle = clamp_u16(number(second), 65535);
      if (rest && !rest->empty()) {
        // The mode is stored one higher than written, so that 0 can mean no check: "1:abc" gives
        // mode 2 and command "abc", and write_tty_lines writes ":1:abc" again.
        s.alive_mode = std::strtol(rest->c_str(), nullptr, 10) != 0 ? 2 : 1;
        size_t c = rest->find(':');
        if (c != std::string::npos && c + 1 < rest->size()) s.alive_cmd = rest->substr(c + 1);
      } else {
        s.alive_mode = 0;
        s.alive_cmd.reset();
      }
      break;
    }
    case MP_TTYINIT: {
      std::string text = second.value_or("");
      // Puts back the colon the split above took out, so an init text may contain colons.
      if (rest) text += ":" + *rest;
      s.init_text = text.empty() ? std::nullopt : std::optional<std::string>(text);
      break;
    }
    case MP_TTYINITDELAY: s.init_delay = clamp_u16(number(second), 10000); break;
    case MP_TTYHEX:
      s.flags |= TTYSET_HEX;
      s.hex_idle = clamp_u16(number(second), 160);
      break;
    case MP_TTYRAW: s.flags |= TTYSET_RAW; break;
    case MP_TTYHIDE: s.flags |= TTYSET_HIDE; break;
    case MP_TTYDEFAULT: s.flags |= TTYSET_DEFAULT; break;
    case MP_TTYASSIGN:
      s.type = tty_type_from_name(second.value_or("").c_str());
      // The type and its extra text are replaced together; a line without extra text removes the
      // earlier one.
      s.assign_extra = rest && !rest->empty() ? rest : std::nullopt;
      break;
    default: break;
  }
}
