// The idle watch of the scan: keep-alive, idle disconnect and reconnect.
#include "tests/core/serial_fixture.h"

namespace {

// Instead of waiting out the idle limit, the tests move last_data into the past and call checkusb,
// so that one call stands for one scan interval.
class IdleWatch : public PortTest {
 protected:
  qovtest::pty_stick stick;

  // A TTYADD port with an idle limit of one minute.
  serial_interface* idle_port(uint8_t type, uint8_t mode, const char* alive) {
    EXPECT_TRUE(stick.ok());
    stick.answer_like_cul();
    stick.link_as(at("/dev/ttyI0"));
    // The stick has to be linked and answering before checkusb, which opens the port in the same
    // call.
    stick.start();
    tty_setting& s = setting("ttyI0");
    s.mark = TTYMARK_ADD;
    s.type = type;
    s.max_idle = 1;
    s.alive_mode = mode;
    if (alive) s.alive_cmd = alive;
    checkusb();
    EXPECT_TRUE(usbroot && usbroot->fd >= 0);
    return usbroot;
  }
  // 100 seconds lie beyond the limit of one minute set by idle_port.
  static void make_idle(serial_interface* p) { p->last_data = time(nullptr) - 100; }
};

TEST_F(IdleWatch, KeepAliveThenIdleDisconnectThenReconnect) {
  serial_interface* p = idle_port(TTYTYPE_QOV, 1, "X61");
  ASSERT_TRUE(p);
  // The start-up's first request is written at the connect, without a wait.
  EXPECT_TRUE(stick.wait_for("X00", 1000));
  EXPECT_EQ(stick.count("X00"), 1u);
  make_idle(p);
  checkusb();
  EXPECT_TRUE(stick.wait_for("X61", 1000)) << "keep-alive sent";
  EXPECT_TRUE(p->alive_flags & ALIVE_SENT);
  EXPECT_GE(p->fd, 0);

  checkusb();  // a scan interval without data after the keep-alive
  EXPECT_EQ(p->fd, -1) << "idle disconnect";
  // The mark goes with the connection, so the reopened port does not start out as one that owes an
  // answer.
  EXPECT_FALSE(p->alive_flags & ALIVE_SENT);
  EXPECT_EQ(qovtest::changes_snapshot().back().state, 0);

  checkusb();
  EXPECT_GE(p->fd, 0) << "reconnected by the next scan";
  EXPECT_TRUE(stick.wait_for("X00", 1000, 2)) << "with its start-up";
}

TEST_F(IdleWatch, DataClearsTheKeepAliveMark) {
  serial_interface* p = idle_port(TTYTYPE_NONE, 1, "PING");
  ASSERT_TRUE(p);
  make_idle(p);
  checkusb();
  EXPECT_TRUE(stick.wait_for("PING", 1000)) << "other ports get the command as it stands";
  EXPECT_TRUE(p->alive_flags & ALIVE_SENT);
  stick.send_line("PONG");
  // The reply counts when the receive step reads it, so the port is pumped before the next scan
  // looks at the mark.
  ASSERT_TRUE(pump_until(p, [&] { return !(p->alive_flags & ALIVE_SENT); }, 1000));
  checkusb();
  EXPECT_GE(p->fd, 0);
}

TEST_F(IdleWatch, ModeTwoKeepsThePortWithoutDisconnect) {
  serial_interface* p = idle_port(TTYTYPE_NONE, 2, nullptr);
  ASSERT_TRUE(p);
  make_idle(p);
  checkusb();
  EXPECT_TRUE(stick.wait_for("", 1000, 2)) << "the empty keep-alive is CR LF";
  // Mode 2 sends without setting the mark, which leaves the next scan no reason to close the port.
  EXPECT_FALSE(p->alive_flags & ALIVE_SENT);
  checkusb();
  EXPECT_GE(p->fd, 0);
}

TEST_F(IdleWatch, WithoutAKeepAliveAnIdlePortIsClosed) {
  serial_interface* p = idle_port(TTYTYPE_NONE, 0, nullptr);
  ASSERT_TRUE(p);
  make_idle(p);
  checkusb();
  // With mode 0 the mark is set all the same, so closing takes two scans: the first marks the
  // port, the second closes it.
  EXPECT_TRUE(p->alive_flags & ALIVE_SENT);
  checkusb();
  EXPECT_EQ(p->fd, -1);
}

}  // namespace
