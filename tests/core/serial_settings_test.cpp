// Settings applied to a port (type, terminal flags, port flags, alive
// command), the lookup of ports and the tty list page.
#include <fcntl.h>
#include <termios.h>

#include "tests/core/serial_fixture.h"

namespace {

// These tests fill ports and settings in memory and let checkSERcflag derive type, terminal flags,
// port flags and keep-alive from them. A case builds a port with usb_port, edits the setting it
// holds by reference, calls checkSERcflag again and reads the fields. Port and setting live
// through the whole case, so each step starts from what the previous one left and the order of
// steps matters. The last two cases leave settings aside and check how the port list is searched
// and printed.
class PortSettings : public PortTest {
 protected:
  serial_interface* usb_port(const char* tty, const char* product, uint32_t vendor = 0x0403, uint32_t pid = 0x6001,
                             uint8_t iface = 0) {
    // Every port built here has the USB path "1-1", so a setting can be addressed by that path as
    // well as by tty name.
    serial_interface* p = add_port(tty, IFACE_NONE, 0, "1-1");
    p->state = PORT_NO_TTY;
    // Starts at zero so that a speed seen later can only come from checkSERcflag.
    p->cflag = 0;
    std::snprintf(p->product, sizeof p->product, "%s", product);
    p->usb_vendor = vendor;
    p->usb_product = pid;
    p->usb_interface = iface;
    return p;
  }
};

// The product text alone does not decide: "CUL868" gets a speed on interface 0 but stays at cflag
// 0 on interface 2, while "FAM V1" is accepted on interface 1 and left unopened on interface 0.
TEST_F(PortSettings, TypeAndDefaultsFollowTheProductText) {
  struct {
    const char* product;
    uint32_t vendor, pid;
    uint8_t iface;
    uint8_t type;
    uint32_t cflag;
    uint8_t flags;
  } cases[] = {
      {"CUL868", 0x03EB, 0x204B, 0, IFACE_QOV, 0x3D, 0},
      {"CUL868", 0x03EB, 0x204B, 2, IFACE_NONE, 0, 0},  // second interface of a CUL: never opened
      {"CUL V3 DFU", 0x03EB, 0x2FF4, 0, IFACE_QOV, 0, 0},  // boot loader
      {"CUN 868", 0x0403, 0x6001, 0, IFACE_QOV, 0x3D, 0},
      {"TCM310 USB", 0x0403, 0x6001, 0, IFACE_ESP3, 0x1031, IFACE_RAW},
      {"RFXtrx433", 0x0403, 0x6001, 0, IFACE_RFXTRX, 0x3F, IFACE_RAW | IFACE_HEX},
      {"WiMOD iM871A", 0x10C4, 0xEA60, 0, IFACE_WMOD, 0x1031, IFACE_RAW},
      {"ELV USB-WDE1", 0x10C4, 0xEA60, 0, IFACE_WDE1, 0x3D, 0},
      {"Arduino Uno", 0x2341, 0x0043, 0, IFACE_ARDU, 0x3D, 0},
      {"eQ-3 HmIP-RFUSB", 0x1B1F, 0xC020, 0, IFACE_NONE, 0, 0},
      {"FAM V1", 0x0403, 0x6001, 1, IFACE_ESP3, 0x1031, IFACE_RAW},
      {"FAM V1", 0x0403, 0x6001, 0, IFACE_NONE, 0, 0},
      {"KELVORA4P hub", 0x0403, 0x6001, 0, IFACE_NONE, 0x1031, 0},
      {"MCP2200 USB", 0x04D8, 0x00DF, 0, IFACE_QOV, 0x8000003F, 0},
      {"Something", 0x1A86, 0x7523, 0, IFACE_NONE, 0x3D, 0},
  };
  for (const auto& c : cases) {
    // Every row reuses the name ttyUSB0, so the globals are reset before the next port is added.
    reset_globals();
    serial_interface* p = usb_port("ttyUSB0", c.product, c.vendor, c.pid, c.iface);
    checkSERcflag(p);
    EXPECT_EQ(p->type, c.type) << c.product << " if " << int(c.iface);
    EXPECT_EQ(p->cflag, c.cflag) << c.product << " if " << int(c.iface);
    EXPECT_EQ(p->flags, c.flags) << c.product;
  }
}

TEST_F(PortSettings, SettingsNameTheTypeTheFlagsAndTheSpeed) {
  connect_all_usb = 0;
  serial_interface* p = usb_port("ttyUSB0", "FT232R");
  EXPECT_EQ(checkSERcflag(p), 0);
  EXPECT_EQ(p->cflag, 0u) << "without a setting and without connect-all nothing is opened";

  tty_setting& s = setting("ttyUSB0");
  // Three flags go in and two come out: HIDE and RAW reach the port, MAPLE is dropped because RAW
  // is set.
  s.flags = TTYSET_HIDE | TTYSET_MAPLE | TTYSET_RAW;
  EXPECT_EQ(checkSERcflag(p), 2) << "speed and RAW changed";
  EXPECT_EQ(p->cflag, 0x3Du) << "a setting without speed takes the default";
  EXPECT_EQ(p->flags, IFACE_HIDE | IFACE_RAW) << "MAPLE goes with RAW";
  EXPECT_TRUE(s.mark & TTYMARK_MATCHED);

  s.cflag = B57600 | CS7 | PARENB;
  s.iflag = IXON | IXOFF | IXANY;
  s.type = TTYTYPE_QOV;
  // HIDE is no longer in the setting, and the exact comparison below shows that it leaves the port
  // too: flags are rebuilt on each call, not added to the old ones.
  s.flags = TTYSET_RAW | TTYSET_HEX | TTYSET_DEFAULT;
  // The result was 2 for changed speed and RAW; now that the setting also names a type it is 3.
  EXPECT_EQ(checkSERcflag(p), 3);
  EXPECT_EQ(p->cflag, uint32_t{B57600 | CS7 | PARENB});
  EXPECT_EQ(p->iflag, uint32_t{IXON | IXOFF | IXANY});
  EXPECT_EQ(p->type, IFACE_QOV);
  EXPECT_EQ(p->flags, IFACE_DEFAULT) << "a stick loses RAW and HEX";

  // The setting still carries B57600, yet this type wins and takes cflag to 0.
  s.type = TTYTYPE_NC;
  checkSERcflag(p);
  EXPECT_EQ(p->cflag, 0u);
  EXPECT_EQ(p->type, IFACE_NC);

  s.type = TTYTYPE_NONE;
  checkSERcflag(p);
  EXPECT_EQ(p->type, IFACE_NONE);

  // The previous call has already applied the setting, so nothing is left to change and the result
  // 1 comes from the ready state alone.
  p->state = PORT_READY;
  EXPECT_EQ(checkSERcflag(p), 1) << "a ready port that is closed needs a connect";
  EXPECT_EQ(checkSERcflag(nullptr), 0);
}

TEST_F(PortSettings, KindOverridesTheProductText) {
  serial_interface* p = usb_port("ttyUSB0", "KELVORA4P hub");
  // The same product text yields IFACE_NONE in the table above, so the stick type below can only
  // come from kind.
  p->kind = IFACE_QOV;
  checkSERcflag(p);
  EXPECT_EQ(p->type, IFACE_QOV);
}

TEST_F(PortSettings, IdleWatchTextsAndAssignExtra) {
  serial_interface* p = usb_port("ttyUSB0", "TCM310");
  tty_setting& s = setting("1-1");  // by USB path
  s.max_idle = 5;
  s.alive_mode = 2;
  s.hex_idle = 40;
  s.init_delay = 300;
  s.init_text = "X21";
  s.assign_extra = "secret";
  checkSERcflag(p);
  // The idle limit is multiplied by 60, so 5 becomes 300, whereas hex_idle and init_delay arrive
  // unchanged as 40 and 300.
  EXPECT_EQ(p->max_idle, 300u);
  // alive_flags holds the mode and the change bit together, so the mode has to be masked out
  // before comparing.
  EXPECT_EQ(p->alive_flags & ALIVE_MODE_MASK, 2);
  EXPECT_EQ(p->alive_cmd.value_or("?"), "05|08") << "default keep-alive of ESP3";
  EXPECT_EQ(p->hex_idle, 40);
  EXPECT_EQ(p->init_delay, 300);
  EXPECT_EQ(p->init_text.value_or(""), "X21");
  EXPECT_TRUE(p->alive_flags & ALIVE_EXTRA_CHANGED);

  // Clears just the change bit and keeps the mode. The next two calls then show that a differing
  // text raises it, not the mere presence of one.
  p->alive_flags &= static_cast<uint8_t>(~ALIVE_EXTRA_CHANGED);
  checkSERcflag(p);
  EXPECT_FALSE(p->alive_flags & ALIVE_EXTRA_CHANGED) << "unchanged extra";
  s.assign_extra.reset();
  checkSERcflag(p);
  EXPECT_TRUE(p->alive_flags & ALIVE_EXTRA_CHANGED) << "removed extra";
  EXPECT_FALSE(p->assign_extra);

  s.type = TTYTYPE_NONE;
  s.flags = TTYSET_RAW;
  checkSERcflag(p);
  EXPECT_FALSE(p->alive_cmd) << "no default keep-alive for a plain RAW port";
  // From here a missing keep-alive and an empty one must be told apart: value_or("?") would give
  // "?" for a missing text, while the line port has to hold an empty one.
  s.flags = 0;
  checkSERcflag(p);
  EXPECT_EQ(p->alive_cmd.value_or("?"), "") << "an empty keep-alive for a line port";
  s.alive_cmd = "PING";
  checkSERcflag(p);
  EXPECT_EQ(p->alive_cmd.value_or("?"), "PING");
}

// Without a default port the first open one in list order wins, here a. Once b carries
// IFACE_DEFAULT it is chosen although a comes before it.
TEST_F(PortSettings, GetInterfacePrefersALaterDefaultPort) {
  // add_port links at the head: the list is a, b, c.
  serial_interface* c = add_port("ttyC", IFACE_QOV);
  serial_interface* b = add_port("ttyB", IFACE_QOV, 0, "1-2");
  serial_interface* a = add_port("ttyA", IFACE_QOV);
  serial_interface* esp = add_port("ttyE", IFACE_ESP3);
  EXPECT_EQ(get_interface(IFACE_QOV, ""), nullptr) << "only open ports count";
  // Any valid descriptor makes a port count as open, so /dev/null is enough and no serial hardware
  // is needed.
  a->fd = open("/dev/null", O_RDWR);
  b->fd = open("/dev/null", O_RDWR);
  c->fd = open("/dev/null", O_RDWR);
  EXPECT_EQ(get_interface(IFACE_QOV, nullptr), a);
  b->flags = IFACE_DEFAULT;
  EXPECT_EQ(get_interface(IFACE_QOV, ""), b);
  EXPECT_EQ(get_interface(IFACE_ESP3, "ttyE"), esp) << "a name finds closed ports too";
  // The type asked for is IFACE_NONE although b is a stick, so a lookup by USB path does not
  // insist on the type.
  EXPECT_EQ(get_interface(IFACE_NONE, "1-2"), b);
  EXPECT_EQ(get_interface(IFACE_QOV, "ttyZ"), nullptr);
  EXPECT_EQ(checkValidDevice(b, "1-2"), 1);
  EXPECT_EQ(checkValidDevice(b, "ttyB"), 1);
  EXPECT_EQ(checkValidDevice(b, ""), 1);
  EXPECT_EQ(checkValidDevice(b, "ttyA"), 0);
}

TEST_F(PortSettings, TtyListShowsOpenPortsWithoutHide) {
  serial_interface* c = add_port("ttyC", IFACE_QOV, IFACE_HIDE);
  serial_interface* b = add_port("ttyB", IFACE_QOV, 0, "1-2+1");
  add_port("ttyX", IFACE_QOV);  // closed
  serial_interface* a = add_port("ttyA", IFACE_QOV);
  a->fd = open("/dev/null", O_RDWR);
  b->fd = open("/dev/null", O_RDWR);
  c->fd = open("/dev/null", O_RDWR);
  const std::string page = at(TTYLIST_FILE);
  write_ttylist(page.c_str());
  // Lines follow the list from its head, so ttyA precedes ttyB. The path appears in parentheses
  // only for ttyB, which has one.
  EXPECT_EQ(read(TTYLIST_FILE),
            "<option value='ttyA'>ttyA</option>\n<option value='ttyB'>ttyB (1-2+1)</option>\n");
  while (usbroot) delusb(usbroot, -1);
  write_ttylist(page.c_str());
  // With no ports left the page is emptied, so entries of the earlier call do not linger.
  EXPECT_EQ(read(TTYLIST_FILE), "");
  // Nothing is compared for a null or empty path; the calls only have to return.
  write_ttylist(nullptr);
  write_ttylist("");
}

}  // namespace
