// A scanned stick served by the main loop's descriptor dispatch: its lines
// reach the receive routing.
#include <sys/select.h>

#include "daemon/main_loop.h"
#include "tests/core/serial_fixture.h"

namespace {

class PortLoop : public PortTest {};

TEST_F(PortLoop, LinesOfAScannedStickReachTheReceiveRouting) {
  qovtest::pty_stick stick;
  ASSERT_TRUE(stick.ok());
  stick.answer_like_cul("V 1.67 CUL868", "CUL868 hw 3", "0A0B");
  stick.link_as(at("/dev/ttyS3"));
  stick.start();
  tty_setting& s = setting("ttyS3");
  s.mark = TTYMARK_ADD;
  s.type = TTYTYPE_QOV;
  ASSERT_EQ(checkusb(), 1);
  serial_interface* p = usbroot;
  ASSERT_TRUE(FD_ISSET(p->fd, &active_fd_set));

  auto served = [&](auto pred) {
    for (int i = 0; i < 100 && !pred(); i++) {
      fd_set ready = active_fd_set;
      timeval tv{0, 20000};
      if (select(FD_SETSIZE, &ready, nullptr, nullptr, &tv) > 0) serve_descriptors(ready);
    }
    return pred();
  };
  // The start-up's replies come through the loop too; lines before its end
  // are the stick's answers, not telegrams.
  ASSERT_TRUE(served([&] { return p->version.has_value(); }));
  stick.send_line("H12345678");
  ASSERT_TRUE(served([] {
    for (const auto& r : qovtest::routed_snapshot())
      if (r.text == "H12345678") return true;
    return false;
  }));
  EXPECT_TRUE(served([&] { return p->housecode[0] != 0; })) << "the T01 reply of the start-up";
  EXPECT_STREQ(p->housecode, "0A0B");
  EXPECT_EQ(p->version.value_or(""), "V 1.67 CUL868 (CUL868 hw 3)");
  // The reply and the stick's own line race each other: either may come first.
  bool reply_routed = false;
  for (const auto& r : qovtest::routed_snapshot()) reply_routed |= r.text == "0A0B";
  EXPECT_TRUE(reply_routed) << "housecode replies are routed too";

  stick.hang_up();
  EXPECT_TRUE(served([&] { return p->fd < 0; }));
}

}  // namespace
