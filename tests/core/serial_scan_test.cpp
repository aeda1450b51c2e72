// The port scan against a stand-in USB tree: discovery, typing, device
// nodes, module loading, TTYADD ports, unplugging and odd trees.
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>

#include <cstring>

#include "core/ini_file.h"
#include "tests/harness/daemon_harness.h"
#include "tests/core/serial_fixture.h"

namespace {

using qovtest::fake_usb_device;
using qovtest::fake_usb_interface;

// Each test builds a small USB tree below the test root, runs checkusb on it and looks at the
// records left in usbroot. The tree carries the device numbers of pseudo-terminals, so a port that
// the scan finds can really be opened.
class PortScan : public PortTest {
 protected:
  std::unique_ptr<qovtest::fake_sysfs> sysfs;
  qovtest::pty_stick stick;

  void SetUp() override {
    PortTest::SetUp();
    // The tree is built below root, which the base SetUp creates, so the order matters.
    sysfs = std::make_unique<qovtest::fake_sysfs>(root);
    ASSERT_TRUE(stick.ok());
  }

  fake_usb_device cul(const std::string& name = "1-1") const {
    fake_usb_device d;
    d.name = name;
    d.vendor = "03eb";
    d.product_id = "204b";
    d.product = "CUL868";
    d.manufacturer = "stick maker";
    fake_usb_interface i0;
    i0.tty = "ttyACM0";
    // The numbers in the tree must be those of the terminal behind /dev, as the scan takes them
    // over into the record.
    i0.dev = stick.dev_numbers();
    d.interfaces.push_back(i0);
    return d;
  }
  serial_interface* find(const char* usb_path) const {
    for (serial_interface* p = usbroot; p; p = p->next)
      if (!std::strcmp(p->usb_path, usb_path)) return p;
    return nullptr;
  }
  int count() const {
    int n = 0;
    for (serial_interface* p = usbroot; p; p = p->next) n++;
    return n;
  }
};

TEST_F(PortScan, DualInterfaceCulGivesTwoRecordsAndOnlyInterfaceZeroIsAStick) {
  stick.answer_like_cul();
  stick.link_as(at("/dev/ttyACM0"));
  stick.start();
  // This side is linked but not started, since its port is expected to stay closed.
  qovtest::pty_stick second;
  second.link_as(at("/dev/ttyACM1"));
  fake_usb_device d = cul();
  fake_usb_interface i1;  // the data interface of the first port
  i1.number = 1;
  i1.iface_class = "0a";
  d.interfaces.push_back(i1);
  fake_usb_interface i2;
  i2.number = 2;
  i2.tty = "ttyACM1";
  i2.dev = second.dev_numbers();
  d.interfaces.push_back(i2);
  sysfs->plug(d);

  // Three interfaces give two records, because the data interface has no port of its own.
  EXPECT_EQ(checkusb(), 2);
  serial_interface* a = find("1-1");
  // Interface 0 goes by the plain device path; a later one gets its number appended, here +2.
  serial_interface* b = find("1-1+2");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(usbroot, a) << "sorted by USB path";
  EXPECT_EQ(a->type, IFACE_QOV);
  EXPECT_GE(a->fd, 0);
  EXPECT_EQ(a->state, PORT_READY);
  EXPECT_EQ(a->usb_vendor, 0x03EBu);
  EXPECT_EQ(a->usb_product, 0x204Bu);
  EXPECT_STREQ(a->manufacturer, "stick maker");
  EXPECT_EQ(a->dev_major, stick.slave_major());
  EXPECT_EQ(b->type, IFACE_NONE);
  EXPECT_EQ(b->fd, -1);
  // A cflag of 0 marks a port that is not to be opened; connect_port refuses it.
  EXPECT_EQ(b->cflag, 0u);
  EXPECT_TRUE(stick.wait_for("X00", 1000));
  EXPECT_NE(usbcheck, 0);
  // The port that stays closed is left out of the list.
  EXPECT_EQ(read(TTYLIST_FILE), "<option value='ttyACM0'>ttyACM0 (1-1)</option>\n");
}

TEST_F(PortScan, ProlificWithoutTextsGetsThemFilledAndANodeIsMade) {
  if (geteuid() != 0) GTEST_SKIP() << "mknod needs root";
  fake_usb_device d;
  d.vendor = "067b";
  d.product_id = "2303";
  fake_usb_interface i0;
  i0.iface_class = "ff";
  i0.tty = "ttyUSB0";
  i0.tty_folder = false;
  i0.dev = stick.dev_numbers();
  d.interfaces.push_back(i0);
  sysfs->plug(d);
  EXPECT_EQ(checkusb(), 1);
  ASSERT_TRUE(usbroot);
  // The test gives the device just its ids, so both texts have to be filled in by the scan.
  EXPECT_STREQ(usbroot->manufacturer, "Prolific Technology, Inc.");
  EXPECT_STREQ(usbroot->product, "PL2303 USB to serial adaptor");
  struct stat st {};
  // lstat does not follow links, so this passes for a real node and not for a link to one.
  ASSERT_EQ(lstat(at("/dev/ttyUSB0").c_str(), &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  // Read and write for owner and group, nothing for others.
  EXPECT_EQ(st.st_mode & 07777, 0660u);
  EXPECT_EQ(static_cast<int>(major(st.st_rdev)), stick.slave_major());
  EXPECT_EQ(usbroot->state, PORT_READY) << "the node exists now";
}

TEST_F(PortScan, OneTtyparamLineLeavesOtherPortsClosed) {
  // With this off, a USB port is opened if it has a setting of its own; the other one is recorded
  // with cflag 0.
  connect_all_usb = 0;
  tty_setting& s = setting("ttyACM0");
  s.cflag = B38400 | CS8;
  stick.answer_like_cul();
  stick.link_as(at("/dev/ttyACM0"));
  stick.start();
  qovtest::pty_stick other;
  other.link_as(at("/dev/ttyUSB1"));
  sysfs->plug(cul());
  fake_usb_device ftdi;
  ftdi.name = "1-2";
  fake_usb_interface i0;
  i0.tty = "ttyUSB1";
  i0.dev = other.dev_numbers();
  ftdi.interfaces.push_back(i0);
  sysfs->plug(ftdi);
  EXPECT_EQ(checkusb(), 2);
  EXPECT_GE(find("1-1")->fd, 0);
  EXPECT_EQ(find("1-1")->cflag, uint32_t{B38400 | CS8});
  EXPECT_EQ(find("1-2")->fd, -1);
  EXPECT_EQ(find("1-2")->cflag, 0u);
}

TEST_F(PortScan, NcPortIsListedButGetsNoNodeAndIsNeverOpened) {
  setting("ttyACM0").type = TTYTYPE_NC;
  sysfs->plug(cul());
  EXPECT_EQ(checkusb(), 1);
  ASSERT_TRUE(usbroot);
  EXPECT_EQ(usbroot->fd, -1);
  EXPECT_EQ(usbroot->type, IFACE_NC);
  EXPECT_FALSE(std::filesystem::exists(at("/dev/ttyACM0")));
  // The tree does name a tty, but without a node the port does not count as ready.
  EXPECT_EQ(usbroot->state, PORT_NO_TTY);
}

TEST_F(PortScan, UnpluggedDeviceIsDeletedAtTheNextScanAndTheListRewritten) {
  stick.answer_like_cul();
  stick.link_as(at("/dev/ttyACM0"));
  stick.start();
  sysfs->plug(cul());
  checkusb();
  ASSERT_TRUE(usbroot && usbroot->fd >= 0);
  EXPECT_NE(read(TTYLIST_FILE), "");
  // A device that is still plugged in keeps its one record and is not added twice.
  EXPECT_EQ(checkusb(), 1) << "seen again";
  sysfs->unplug("1-1");
  stick.hang_up();
  // The record goes at this scan, not at the moment of unplugging, and the close is reported as
  // state 0.
  EXPECT_EQ(checkusb(), 0);
  EXPECT_EQ(usbroot, nullptr);
  EXPECT_EQ(read(TTYLIST_FILE), "");
  EXPECT_EQ(qovtest::changes_snapshot().back().state, 0);
}

TEST_F(PortScan, DeviceWithoutPortIsListedOnceWithItsLastInterfaceState) {
  fake_usb_device d;
  d.vendor = "1234";
  d.product_id = "5678";
  fake_usb_interface i0;
  i0.iface_class = "03";  // not examined
  fake_usb_interface i1;
  i1.number = 1;
  i1.iface_class = "02";
  d.interfaces = {i0, i1};
  sysfs->plug(d);
  EXPECT_EQ(checkusb(), 1);
  ASSERT_TRUE(usbroot);
  // The path has no +1 although the record describes interface 1, because it stands for the device
  // as a whole.
  EXPECT_STREQ(usbroot->usb_path, "1-1");
  EXPECT_STREQ(usbroot->tty, "");
  // Class 02 comes from the second interface, the last one that was examined.
  EXPECT_EQ(usbroot->usb_class, 2);
  EXPECT_EQ(usbroot->state, PORT_NO_TTY);
}

TEST_F(PortScan, MissingDriverLoadsItsModule) {
  qovtest::fake_tools tools(root + "/bin");
  tools.add("modprobe", 0);
  tools.add("insmod", 0);
  fake_usb_device d;  // 0403:6001, ftdi_sio
  fake_usb_interface i0;
  i0.driver = false;
  d.interfaces.push_back(i0);
  sysfs->plug(d);

  // Loading takes one step per scan: first usbserial, then the driver's own module, then nothing
  // once both are present.
  checkusb();
  EXPECT_EQ(tools.calls(), std::vector<std::string>{"modprobe usbserial"});

  sysfs->set_usbserial_loaded(true);
  checkusb();
  EXPECT_EQ(tools.calls().back(), "modprobe ftdi_sio");
  // The port stays in this state until a later scan finds the module loaded.
  EXPECT_EQ(usbroot->state, PORT_LOADING);

  sysfs->set_module_loaded("ftdi_sio", true);
  size_t before = tools.calls().size();
  checkusb();
  EXPECT_EQ(tools.calls().size(), before) << "module present";
  EXPECT_EQ(usbroot->state, PORT_NO_TTY);
}

TEST_F(PortScan, FailedModprobeFallsBackToTheShippedModule) {
  qovtest::fake_tools tools(root + "/bin");
  // modprobe is made to fail, so that the scan has to try insmod with the file below rootdir.
  tools.add("modprobe", 1);
  tools.add("insmod", 0);
  // The ending slash is needed, as file names are appended to rootdir directly.
  rootdir = root + "/addon/";
  qovtest::write_file(rootdir + "cdc-acm.ko", "");
  // With usbserial already present, no call for it appears among the two expected ones.
  sysfs->set_usbserial_loaded(true);
  fake_usb_device d = cul();
  d.interfaces[0].driver = false;
  d.interfaces[0].tty.clear();
  sysfs->plug(d);
  checkusb();
  auto calls = tools.calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], "modprobe cdc-acm");
  EXPECT_EQ(calls[1], "insmod " + rootdir + "cdc-acm.ko");
  // reset_globals does not touch rootdir, so it is cleared here before it can reach other tests.
  rootdir.clear();

  // The file is called cdc-acm, but the kernel lists the module as cdc_acm.
  sysfs->set_module_loaded("cdc_acm", true);
  checkusb();
  EXPECT_EQ(tools.calls().size(), 2u) << "the module is found under its name with '_'";
}

TEST_F(PortScan, TtyaddPortsAreAddedAndBadNamesRefused) {
  stick.link_as(at("/dev/ttyS7"));
  stick.start();
  setting("ttyS7").mark = TTYMARK_ADD;
  setting("../x").mark = TTYMARK_ADD;
  setting("ttyS8").mark = TTYMARK_ADD;  // no node
  // /dev/../x now leads to an existing file, so the name must be refused for its form and not for
  // a missing node.
  qovtest::write_file(at("/x"), "");
  EXPECT_EQ(checkusb(), 1);
  ASSERT_TRUE(usbroot);
  EXPECT_STREQ(usbroot->tty, "ttyS7");
  EXPECT_STREQ(usbroot->usb_path, "");
  EXPECT_EQ(usbroot->usb_class, 2);
  EXPECT_GE(usbroot->fd, 0);
  EXPECT_TRUE(stick.wait_for("", 1000));
  // The mark belongs to a single scan; one left behind would carry over into the next.
  for (const auto& s : serdev) EXPECT_FALSE(s.mark & TTYMARK_MATCHED) << s.name;
}

TEST_F(PortScan, GatewayPortsAreRestartedOrReopenedByTheScan) {
  stick.link_as(at("/dev/ttyK0"));
  tty_setting& klf = setting("ttyK0");
  klf.mark = TTYMARK_ADD;
  klf.type = TTYTYPE_KLF200;
  klf.assign_extra = "pw1";
  checkusb();
  ASSERT_TRUE(usbroot && usbroot->fd >= 0);
  EXPECT_EQ(usbroot->flags & IFACE_RAW, IFACE_RAW);
  int fd = usbroot->fd;
  klf.assign_extra = "pw2";
  checkusb();
  // An unchanged descriptor shows that the new text was taken over by a restart in place, without
  // closing the port.
  EXPECT_EQ(usbroot->fd, fd);
  EXPECT_FALSE(usbroot->alive_flags & ALIVE_EXTRA_CHANGED);
  EXPECT_TRUE(qovtest::changes_snapshot().empty()) << "restarted without being closed";
  EXPECT_EQ(usbroot->assign_extra.value_or(""), "pw2");

  // A changed type is taken over by the next scan, which leaves the port open as an ESP3 gateway.
  klf.type = TTYTYPE_ESP3;  // a gateway that never answers its start-up
  checkusb();
  ASSERT_GE(usbroot->fd, 0);
  EXPECT_EQ(usbroot->type, IFACE_ESP3);
  // Its start-up steps end without a version: the scan leaves it alone for
  // the pause, then opens it again.
  usbroot->startup_step = 0;
  startup_without_version(*usbroot, "CO_RD_VERSION");
  // The first pause is 15 seconds; 14 allows for the clock moving on by a second during the test.
  EXPECT_GE(usbroot->startup_retry, time(nullptr) + 14);
  qovtest::clear_seams();
  checkusb();
  EXPECT_TRUE(qovtest::changes_snapshot().empty()) << "left alone during its pause";
  // Moves the end of the pause into the past instead of waiting for it.
  usbroot->startup_retry = time(nullptr) - 1;
  checkusb();
  EXPECT_GE(usbroot->fd, 0) << "reopened in the same scan";
  auto changes = qovtest::changes_snapshot();
  // The close is the one change reported; the reopened gateway has not answered yet and adds none.
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].state, 0);
  // The next start-up without version waits longer; one log line per episode.
  usbroot->startup_step = 0;
  startup_without_version(*usbroot, "CO_RD_VERSION");
  // The second failure in a row gives a pause of 30 seconds, again less one for the clock.
  EXPECT_GE(usbroot->startup_retry, time(nullptr) + 29);
  startup_with_version(*usbroot);
  // A version ends the episode, so the next failure would begin at the shortest pause again.
  EXPECT_EQ(usbroot->startup_failures, 0);
}

TEST(PortStartUp, PausesGrowFrom15SecondsTo5Minutes) {
  // The index is the number of failures. Both 0 and 1 give 15 seconds, then the pause doubles up
  // to 240; the next doubling would be 480 and is held at 300.
  const time_t pauses[] = {15, 15, 30, 60, 120, 240, 300, 300};
  for (int failures = 0; failures < 8; failures++)
    EXPECT_EQ(startup_retry_pause(failures), pauses[failures]) << failures;
}

TEST_F(PortScan, OddTreesNeitherCrashNorAddBrokenPorts) {
  sysfs->write_devices_file("usb1/idProduct", "0002\n");    // root hub: not a device entry
  sysfs->write_devices_file("2-1/idVendor", "garbage\n");    // no idProduct: skipped
  sysfs->write_devices_file("3-1/idProduct", "zz12\n");  // unreadable id
  sysfs->write_devices_file("3-1/idVendor", "");
  sysfs->write_devices_file("3-1:1.0/bInterfaceClass", "zz");
  sysfs->write_devices_file("3-1:1.0/tty/ttyACM5/dev", "garbage");
  sysfs->write_devices_file("3-1:1.0/tty/ttyACM6/dev", "");
  sysfs->write_devices_file("4-1", "a file, not a folder");
  // Device 3-1 is the one entry that counts: unreadable ids do not keep a device out of the list.
  EXPECT_EQ(checkusb(), 1);
  ASSERT_TRUE(usbroot);
  EXPECT_STREQ(usbroot->usb_path, "3-1");
  // Neither tty folder has usable device numbers, so the device is listed without a port.
  EXPECT_STREQ(usbroot->tty, "");

  std::filesystem::remove_all(sysfs->devices_dir());
  EXPECT_EQ(checkusb(), 0) << "no USB tree at all";
}

}  // namespace
