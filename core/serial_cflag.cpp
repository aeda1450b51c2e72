/*
 * Decodes termios flag words into the settings text: the speed comes from a table, the other parts
 * from single flag bits. The string form wraps the buffer form.
 */
#include "core/serial_cflag.h"

#include <termios.h>

#include <cstdio>

namespace {
// The B constants are codes rather than speeds, hence the table; an unlisted code gives 0 and a
// text starting with "0:".
long baud_of(uint32_t code) {
  static const struct {
    uint32_t code;
    long baud;
  } rates[] = {{B50, 50},       {B150, 150},     {B300, 300},       {B600, 600},       {B1200, 1200},
               {B2400, 2400},   {B4800, 4800},   {B9600, 9600},     {B19200, 19200},   {B38400, 38400},
               {B57600, 57600}, {B115200, 115200}, {B230400, 230400}, {B460800, 460800}};
  for (const auto& r : rates)
    if (r.code == code) return r.baud;
  return 0;
}
}  // namespace

void unpackSERcflag(uint32_t cflag, uint32_t iflag, char* out) {
  if (!out) return;
  out[0] = 0;
  if (cflag == 0) return;
  int bits = 8;
  switch (cflag & CSIZE) {
    case CS5: bits = 5; break;
    case CS6: bits = 6; break;
    case CS7: bits = 7; break;
    default: bits = 8; break;
  }
  // PARODD counts only while PARENB is set.
  char parity = !(cflag & PARENB) ? 'N' : (cflag & PARODD) ? 'O' : 'E';
  // The longest listed form, such as 460800:8N1CX, has 12 characters and fills the 13 bytes with
  // its terminator.
  std::snprintf(out, 13, "%ld:%d%c%c%s%s", baud_of(cflag & CBAUD), bits, parity, (cflag & CSTOPB) ? '2' : '1',
                (cflag & CRTSCTS) ? "C" : "", (iflag & (IXON | IXOFF | IXANY)) ? "X" : "");
}

std::string unpackSERcflag(uint32_t cflag, uint32_t iflag) {
  char out[16];
  unpackSERcflag(cflag, iflag, out);
  return out;
}
