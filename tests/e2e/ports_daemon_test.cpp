// The daemon with a stick on a pseudo-terminal behind a stand-in USB tree:
// discovery, start-up sequence, the tty list page and the drop of an
// unplugged stick within the scan time.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "tests/harness/daemon_harness.h"
#include "tests/harness/fake_sysfs.h"
#include "tests/harness/pty_stick.h"

namespace {

using qovtest::daemon_harness;

TEST(PortsDaemon, StickIsFoundStartedListedAndDroppedWhenUnplugged) {
  daemon_harness h({"QOVINITCMD=X21"});
  qovtest::pty_stick stick;
  ASSERT_TRUE(stick.ok());
  stick.answer_like_cul("V 1.67 CUL868", "CUL868 hw 3", "2A3B");
  stick.link_as(h.sys("/dev/ttyACM0"));
  stick.start();

  qovtest::fake_sysfs sysfs(h.sysroot());
  sysfs.plug(qovtest::cul_stick_device(stick.dev_numbers()));

  pid_t pid = h.start();
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(stick.wait_for("T01", 10000)) << "start-up sequence not completed";
  // Reception off, version, hardware version, version again; the reply to
  // the second "V" brings the start-up commands (QOVINITCMD) and "T01".
  auto lines = stick.lines();
  std::vector<std::string> startup(lines.begin(), lines.begin() + std::min<size_t>(lines.size(), 4));
  EXPECT_EQ(startup, (std::vector<std::string>{"X00", "V", "VH", "V"}));

  const std::string list = h.sys("/var/cache/qovd_ttylist.html");
  ASSERT_TRUE(qovtest::wait_until([&] { return qovtest::read_file(list).find("ttyACM0") != std::string::npos; }, 5000));
  EXPECT_EQ(qovtest::read_file(list), "<option value='ttyACM0'>ttyACM0 (1-1.3)</option>\n");

  // Received lines and noise are served by the loop.
  stick.send_line("F12340111");
  stick.send_bytes(std::string("\x00\xff\x80garbage\r\n", 13));
  stick.send_line(std::string(600, 'x'));
  usleep(300000);
  EXPECT_TRUE(qovtest::process_alive(pid));

  sysfs.unplug("1-1.3");
  stick.hang_up();
  EXPECT_TRUE(qovtest::wait_until([&] { return qovtest::read_file(list).empty(); }, 17000))
      << "port not dropped within the scan time";
  EXPECT_TRUE(qovtest::process_alive(pid));
}

}  // namespace
