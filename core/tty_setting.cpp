// Stand-in definitions of the per-port settings list and the settings text,
// until the configuration's own land.
#include "core/tty_setting.h"

#include <termios.h>

#include <cstdio>
#include <cstring>

std::vector<tty_setting> serdev;
uint8_t connect_all_usb = 1;

__attribute__((weak)) tty_setting* find_tty_setting(const char* name) {
  if (!name) return nullptr;
  for (auto& s : serdev)
    if (s.name == name) return &s;
  return nullptr;
}

static int baud_of(uint32_t code) {
  switch (code) {
    case B50: return 50;
    case B150: return 150;
    case B300: return 300;
    case B600: return 600;
    case B1200: return 1200;
    case B2400: return 2400;
    case B4800: return 4800;
    case B9600: return 9600;
    case B19200: return 19200;
    case B38400: return 38400;
    case B57600: return 57600;
    case B115200: return 115200;
    case B230400: return 230400;
    case B460800: return 460800;
    default: return 0;
  }
}

__attribute__((weak)) void unpackSERcflag(uint32_t cflag, uint32_t iflag, char* out) {
  if (!out) return;
  out[0] = 0;
  if (!cflag) return;
  int bits = 5;
  switch (cflag & CSIZE) {
    case CS6: bits = 6; break;
    case CS7: bits = 7; break;
    case CS8: bits = 8; break;
    default: break;
  }
  char parity = !(cflag & PARENB) ? 'N' : (cflag & PARODD) ? 'O' : 'E';
  std::snprintf(out, 13, "%d:%d%c%c%s%s", baud_of(cflag & (CBAUD | CBAUDEX)), bits, parity,
                (cflag & CSTOPB) ? '2' : '1', (cflag & CRTSCTS) ? "C" : "", (iflag & (IXON | IXOFF | IXANY)) ? "X" : "");
}

__attribute__((weak)) std::string unpackSERcflag(uint32_t cflag, uint32_t iflag) {
  char out[16];
  unpackSERcflag(cflag, iflag, out);
  return out;
}
