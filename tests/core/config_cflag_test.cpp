/*
 * Checks the text form of serial port settings, such as "9600:7E2X", in both directions.
 * unpackSERcflag turns termios flags into text, and the same text given to TTYPARAM must lead back
 * to the same flags.
 */
#include <gtest/gtest.h>
#include <termios.h>

#include <string>

#include "core/config.h"
#include "core/serial_cflag.h"

TEST(SerialCflag, SettingsText) {
  // With Linux's flag values 0x1031 is B57600 | CS8 and 0x8000003F is CRTSCTS | B38400 | CS8. A
  // zero cflag gives no text, whatever iflag holds, and one of IXON, IXOFF or IXANY is enough for
  // the X.
  struct {
    uint32_t cflag, iflag;
    const char* text;
  } cases[] = {
      {0x1031, 0, "57600:8N1"},
      {0x8000003F, 0, "38400:8N1C"},
      {0, IXON, ""},
      {B9600 | CS7 | PARENB | CSTOPB, IXOFF, "9600:7E2X"},
      {B1200 | CS8 | PARENB | PARODD, 0, "1200:8O1"},
      {B50 | CS5, 0, "50:5N1"},
      {B110 | CS6, 0, "0:6N1"},  // a speed outside the table
      {B460800 | CS8 | CSTOPB | CRTSCTS, IXANY, "460800:8N2CX"},
  };
  for (const auto& c : cases) {
    // The longest text here, "460800:8N2CX", needs 13 bytes with its end mark.
    char out[16];
    unpackSERcflag(c.cflag, c.iflag, out);
    EXPECT_STREQ(out, c.text) << std::hex << c.cflag;
    EXPECT_EQ(unpackSERcflag(c.cflag, c.iflag), c.text);
  }
}

// The text is the form TTYPARAM reads: every speed and format reads back.
TEST(SerialCflag, ReadsBackThroughTtyparam) {
  for (long baud : {50, 150, 300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400, 460800})
    for (const char* format : {"8N1", "7E2", "5O1CX", "6N2C", "8E1X"}) {
      cleanup_params();
      set_param(MP_TTYPARAM, "ttyS0:" + std::to_string(baud) + ":" + format, 0);
      const tty_setting* s = find_tty_setting("ttyS0");
      ASSERT_TRUE(s);
      std::string text = unpackSERcflag(s->cflag, s->iflag);
      EXPECT_EQ(text, std::to_string(baud) + ":" + format);
      // Drops the first setting, so the second is built from the text alone.
      cleanup_params();
      set_param(MP_TTYPARAM, "ttyS0:" + text, 0);
      EXPECT_EQ(unpackSERcflag(find_tty_setting("ttyS0")->cflag, find_tty_setting("ttyS0")->iflag), text);
    }
  cleanup_params();
}
