// The KLF 200 connection: log-in and start-up order, the gateway-level
// answers of the receive loop, the keep-alive and time-outs, the reboot
// delay and the wait for one answer.
#include <sys/wait.h>

#include <cstring>
#include <thread>

#include "tests/gateways/klf200_fixture.h"

namespace {

using klftest::bytes;
using qovtest::fake_klf200;
using qovtest::klf_frame;

class KlfConnect : public KlfTest {
 protected:
  // The port opened again on a fresh line, its start-up waiting the settle
  // time as the connect leaves it.
  void reopen() {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, sv), 0);
    close(far);
    far = sv[1];
    port->fd = sv[0];
    await_startup_step(*port, PORT_STEP_START, 100);
  }
  // GW_COMMAND_SEND_REQ of that session for node 3.
  static bytes level(uint16_t session, uint16_t mp) {
    std::vector<uint8_t> data(66, 0);
    data[0] = static_cast<uint8_t>(session >> 8);
    data[1] = static_cast<uint8_t>(session);
    data[7] = static_cast<uint8_t>(mp >> 8);
    data[8] = static_cast<uint8_t>(mp);
    data[41] = 1;
    data[42] = 3;
    return klf200_packet(GW_COMMAND_SEND_REQ, data);
  }
  std::vector<uint16_t> queued() const {
    std::vector<uint16_t> out;
    for (uint32_t r = port->tx_rd; r != port->tx_wr; r += port->tx_buf[r] + 1u) out.push_back(klf200_command(&port->tx_buf[r]));
    return out;
  }
};

TEST_F(KlfConnect, LogInThenClockVersionAndTheQueuedQueriesOnePerConfirmation) {
  port->assign_extra = "Geheim#42";
  init_klf200(port);
  std::vector<klf_frame> f = sent();
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].command, 0x3000);
  bytes field(32, 0);
  std::memcpy(field.data(), "Geheim#42", 9);
  EXPECT_EQ(f[0].data, field);
  EXPECT_EQ(TTY_KLF200_connecting, 2);

  std::vector<klf_frame> out;
  auto step = [&](uint16_t cfm, const bytes& data) {
    answer(cfm, data);
    for (const klf_frame& s : sent()) out.push_back(s);
  };
  step(0x3001, {0});
  EXPECT_TRUE(klf200_authenticated(port));
  EXPECT_EQ(port->version.value_or("?"), "authenticated");
  step(0x2001, {});
  step(0x0009, {0, 2, 0, 0, 71, 0, 6, 14, 3});
  EXPECT_EQ(port->version.value_or("?"), "FW(2.0.0.71), HW(6)");
  step(0x0203, {0, 0});
  step(0x040D, {0});
  step(0x022A, {0, 0});
  step(0x0241, {});
  EXPECT_EQ(commands(out), std::vector<uint16_t>({0x2000, 0x0008, 0x0202, 0x040C, 0x0229, 0x0240}));
  EXPECT_EQ(out[0].data, bytes({0x66, 0x5B, 0x0D, 0x40}));  // the clock as UTC seconds
  EXPECT_EQ(out[4].data, bytes({0, 0}));
  EXPECT_NE(port->hsm_state, 0u);
  EXPECT_TRUE(logged("syslog: KLF200(ttyKLF) authenticated"));
  EXPECT_TRUE(logged("syslog: KLF200(ttyKLF) HSM enabled!"));
  EXPECT_FALSE(klf200_pending(port));
  // Waiting for the first house-status message: the port is not up yet.
  EXPECT_EQ(TTY_KLF200_connecting, 2);
}

TEST_F(KlfConnect, ThePasswordFieldHoldsTheFirst32BytesZeroPadded) {
  struct row {
    std::optional<std::string> extra;
    bytes field;
  } rows[] = {
      {std::nullopt, bytes(32, 0)},
      {std::string(32, 'p'), bytes(32, 'p')},
      {std::string(32, 'q') + "tail5678", bytes(32, 'q')},
  };
  for (const row& r : rows) {
    port->assign_extra = r.extra;
    init_klf200(port);
    std::vector<klf_frame> f = sent();
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].data, r.field);
  }
}

TEST_F(KlfConnect, TtyinitFramesReplaceTheMonitorAndTheVersionReportsThePortUp) {
  port->init_text = "02 08|03 41";
  init_klf200(port);
  EXPECT_EQ(TTY_KLF200_connecting, 1);
  std::vector<uint16_t> queued;
  for (uint32_t r = port->tx_rd; r != port->tx_wr; r += port->tx_buf[r] + 1u) queued.push_back(klf200_command(&port->tx_buf[r]));
  EXPECT_EQ(queued, std::vector<uint16_t>({0x0202, 0x040C, 0x0229, 0x0208}));
  answer(0x3001, {0});
  answer(0x2001, {});
  answer(0x0009, {0, 2, 0, 0, 71, 0, 6, 14, 3});
  EXPECT_EQ(TTY_KLF200_connecting, 0);
  EXPECT_TRUE(logged("syslog: KLF200(ttyKLF) connected!"));
  EXPECT_NE(port->alive_flags & ALIVE_LINK_UP, 0);
}

TEST_F(KlfConnect, KnownVersionSkipsTheVersionRequestAndTheQueueGoesOn) {
  logged_in();
  const bytes scenes = {3, 0x04, 0x0C};
  const bytes utc = {7, 0x20, 0x00, 0, 0, 0, 0};
  send_klf200_packet(port, utc.data(), 1, 1);
  write_klf200(port, scenes.data(), 1, 1);
  sent();
  answer(0x2001, {});
  EXPECT_EQ(commands(sent()), std::vector<uint16_t>({0x040C}));
}

TEST_F(KlfConnect, KeepAliveAfter71SilentSecondsAndTimeOutsCloseThePort) {
  logged_in();
  port->last_data = klftest::clock_now - 70;
  klf200_interface_timer(port);
  EXPECT_TRUE(sent().empty());
  klftest::clock_now++;
  klf200_interface_timer(port);
  EXPECT_EQ(hex(wire()), "C0 00 03 00 0C 0F C0");
  EXPECT_EQ(port->last_data, klftest::clock_now);
  // No answer: no second keep-alive, and after 30 s the port is closed as idle.
  klftest::clock_now += 30;
  klf200_interface_timer(port);
  EXPECT_GE(port->fd, 0);
  EXPECT_TRUE(sent().empty());
  klftest::clock_now++;
  klf200_interface_timer(port);
  EXPECT_LT(port->fd, 0);
  EXPECT_TRUE(logged("idle disconnect"));

  // Before the password was accepted a request may wait 120 s.
  int far2 = -1, far3 = -1;
  serial_interface* second = add_port("ttyKLF2", &far2);
  init_klf200(second);
  klftest::clock_now += 120;
  klf200_interface_timer(second);
  EXPECT_GE(second->fd, 0);
  klftest::clock_now++;
  klf200_interface_timer(second);
  EXPECT_LT(second->fd, 0);

  // With TTYMAXIDLE the core's own idle watch applies.
  serial_interface* third = add_port("ttyKLF3", &far3);
  third->max_idle = 60;
  third->last_data = klftest::clock_now - 500;
  klf200_interface_timer(third);
  EXPECT_EQ(third->cmd_awaited, 0);
  close(far2);
  close(far3);
}

TEST_F(KlfConnect, RebootConfirmationClosesThePortForTheDrawnDelay) {
  logged_in();
  answer(0x0002, {});
  EXPECT_LT(port->fd, 0);
  // 10 + 110 x 0.5 seconds.
  EXPECT_EQ(TTY_KLF200_reconnect_ts, klftest::clock_now + 65);
  EXPECT_TRUE(logged("KLF200(ttyKLF) GW_REBOOT_CFM reconnect_delay > 65s"));
  EXPECT_FALSE(klf200_reconnect());
  klftest::clock_now += 65;
  EXPECT_TRUE(klf200_reconnect());
  klftest::clock_now += 1;
  EXPECT_TRUE(klf200_reconnect());
}

TEST_F(KlfConnect, HouseStatusMonitorConfirmationsSetAndClearItsTime) {
  logged_in();
  EXPECT_NE(port->hsm_state, 0u);
  answer(0x0243, {});
  EXPECT_EQ(port->hsm_state, 0u);
  EXPECT_TRUE(logged("KLF200(ttyKLF) HSM disabled!"));
  answer(0x0241, {0});  // another length does nothing
  EXPECT_EQ(port->hsm_state, 0u);
}

TEST_F(KlfConnect, WaitingForOneAnswerDispatchesWhatArrivesMeanwhile) {
  logged_in();
  klf200_device* blind = make(1001);
  blind->node_id = 3;
  events();
  std::thread gateway([this] {
    usleep(120000);
    const std::string stream = fake_klf200::encode(0x0306, {0, 5, 1}) +
                               fake_klf200::encode(0x0307, bytes{0, 5, 0, 3, 0, 1, 3, 0x64, 0, 0x64, 0, 0, 0, 0, 0, 0, 0, 1});
    (void)!write(far, stream.data(), stream.size());
  });
  std::optional<bytes> got = read_klf200_response(port, 0x0307);
  gateway.join();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->size(), 21u);  // L bytes, no checksum
  EXPECT_EQ((*got)[6], 3);
  EXPECT_EQ(blind->status[0], 1);
  EXPECT_TRUE(has(events(), "1.STATUS=1"));

  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(read_klf200_response(port, 0x0307));
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  EXPECT_GE(waited.count(), 1400);
  EXPECT_LT(waited.count(), 3000);
}

TEST_F(KlfConnect, AReopenedPortActsOnNothingOfTheClosedLinkBeforeItsLogIn) {
  logged_in();
  const bytes first = level(1, 0xC800), second = level(2, 35840), third = level(3, 0);
  ASSERT_GT(write_klf200(port, first.data(), 1, 1), 0);
  ASSERT_GT(write_klf200(port, second.data(), 1, 1), 0);  // waits behind the first
  EXPECT_EQ(commands(sent()), std::vector<uint16_t>({0x0300}));
  // The first is never confirmed: after 30 s the port is closed, and opened again.
  klftest::clock_now += 31;
  klf200_interface_timer(port);
  ASSERT_LT(port->fd, 0);
  reopen();
  // Before the start-up the gateway's late confirmation of the first comes
  // and another command is issued: nothing goes out ahead of the password,
  // and what came is not taken for the new link.
  answer(0x0301, {0, 1, 1});
  ASSERT_GT(write_klf200(port, third.data(), 1, 1), 0);
  klf200_interface_timer(port);
  EXPECT_TRUE(sent().empty());
  EXPECT_EQ(ring_used(port), 0u);

  // The start-up logs in first; both waiting commands follow its queries.
  port->startup_step = 0;
  init_klf200(port);
  EXPECT_EQ(commands(sent()), std::vector<uint16_t>({0x3000}));
  EXPECT_EQ(queued(), std::vector<uint16_t>({0x0202, 0x040C, 0x0229, 0x0240, 0x0300, 0x0300}));
  answer_start_up();
  const std::vector<klf_frame> frames = sent();
  ASSERT_EQ(commands(frames), std::vector<uint16_t>({0x2000, 0x0008, 0x0202, 0x040C, 0x0229, 0x0240, 0x0300}));
  EXPECT_EQ(frames[6].command, 0x0300);
  EXPECT_EQ(frames[6].data[8], static_cast<uint8_t>(35840 & 0xFF));
  EXPECT_EQ(frames[6].data[7], static_cast<uint8_t>(35840 >> 8));
  EXPECT_TRUE(klf200_pending(port));
  answer(0x0301, {0, 2, 1});
  const std::vector<klf_frame> last = sent();
  ASSERT_EQ(last.size(), 1u);
  EXPECT_EQ(last[0].data[1], 3);  // the third's session
  EXPECT_FALSE(logged("not sent"));
}

}  // namespace
