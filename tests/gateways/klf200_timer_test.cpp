// The KLF 200 device timer: the level of a travelling node, on-time ends,
// silent nodes, the collected status and position queries, and the house
// status watch.
#include "tests/gateways/klf200_fixture.h"

namespace {

using klftest::bytes;
using qovtest::klf_frame;

// The tests put a device's fields straight into the state before a timer action, let tick() move
// the clock and run the timer, then read the events or frames that result. A check_time of 0 means
// that no status query is due; tests about something else set it so that no such query mixes into
// their frames.
class KlfTimer : public KlfTest {
 protected:
  klf200_device* node_device(int32_t serial, uint8_t node) {
    klf200_device* d = make(serial);
    d->node_id = node;
    return d;
  }
  // The frames sent, each confirmed at once so that the next may go.
  std::vector<klf_frame> sent_confirmed() {
    std::vector<klf_frame> out;
    // Frames are fetched round by round until a round brings none, because a confirmation may
    // release the next waiting frame. The limit of 30 rounds bounds the loop.
    for (int round = 0; round < 30; round++) {
      std::vector<klf_frame> f = sent();
      if (f.empty()) break;
      for (const klf_frame& x : f) {
        out.push_back(x);
        // A confirmation has the request's command plus one, so 0x0305 is answered with 0x0306. It
        // repeats the first two data bytes and ends with 1; a frame with fewer than two bytes gets
        // zeros in their place.
        answer(static_cast<uint16_t>(x.command + 1), {x.data.size() > 1 ? x.data[0] : uint8_t{0},
                                                      x.data.size() > 1 ? x.data[1] : uint8_t{0}, 1});
      }
    }
    return out;
  }
};

TEST_F(KlfTimer, TheLevelFollowsATravellingNodeEveryFiveSeconds) {
  logged_in();
  klf200_device* blind = node_device(1001, 3);
  blind->check_time = 0;
  blind->pos_from = 0;
  blind->pos_to = 51200;
  blind->mp = 0;
  blind->move_start = klftest::clock_now;
  blind->move_end = klftest::clock_now + 30;
  events();
  // After 5 of 30 s the way gives 51200 * 5 / 30 = 8533, or 16.67 steps of 512, which becomes 17 *
  // 512 = 8704. After 10 s, 33.33 steps become 33 * 512 = 16896. The 30th tick reaches move_end
  // and adds no LEVEL event.
  std::vector<uint16_t> seen;
  for (int i = 0; i < 30; i++) {
    tick();
    for (const std::string& e : events())
      if (e.rfind("1.LEVEL=", 0) == 0) seen.push_back(blind->mp);
  }
  // At 5, 10, ... 25 s, in multiples of 512.
  EXPECT_EQ(seen, std::vector<uint16_t>({8704, 16896, 25600, 34304, 42496}));
  for (uint16_t mp : seen) EXPECT_EQ(mp % 512, 0);
  // With WORKING_LEVEL_UPDATE off nothing moves.
  set(blind, -1, "WORKING_LEVEL_UPDATE", "0");
  // The first move has run out by now. Without a new one the silence would prove nothing about the
  // parameter.
  blind->move_start = klftest::clock_now;
  blind->move_end = klftest::clock_now + 30;
  tick(10);
  EXPECT_TRUE(events().empty());
}

TEST_F(KlfTimer, AnEndingOnTimeReturnsToItsLevelOnceTheGatewayIsBack) {
  logged_in();
  klf200_device* blind = node_device(1001, 3);
  blind->check_time = 0;
  blind->ontime = 5;  // for the next command: kept across the return
  blind->ontime_end = klftest::clock_now + 3;
  blind->ontime_restore = 51200;
  TTY_KLF200_reconnect_ts = klftest::clock_now + 100;
  // The on-time runs out within these five ticks, but a pending reconnect holds the return back.
  // ontime_end keeps its value, so a later tick can still act on it.
  tick(5);
  EXPECT_TRUE(sent().empty());
  EXPECT_NE(blind->ontime_end, 0);
  TTY_KLF200_reconnect_ts = 0;
  port->link_flags = 0;  // reopened, not yet logged in
  tick();
  EXPECT_NE(blind->ontime_end, 0);
  port->link_flags = 1;
  tick();
  std::vector<klf_frame> f = sent();
  ASSERT_EQ(commands(f), std::vector<uint16_t>({0x0300}));
  EXPECT_EQ(f[0].data[7], 0xC8);  // MP 51200
  EXPECT_EQ(f[0].data[8], 0x00);
  EXPECT_EQ(blind->ontime_end, 0);
  // ontime belongs to the next command, so the return must neither use it up nor arm a new on-time
  // from it.
  EXPECT_EQ(blind->ontime, 5u);
  EXPECT_EQ(blind->ontime_armed, 0u);
}

TEST_F(KlfTimer, SilentNodesBecomeUnreachableOnlyWithCyclicInfo) {
  logged_in();
  klf200_device* watched = node_device(1001, 3);
  klf200_device* quiet = node_device(1002, 4);
  set(quiet, -1, "CYCLIC_INFO_MSG", "0");
  for (klf200_device* d : {watched, quiet}) {
    d->check_time = 0;
    // Both nodes have been silent for the same 3900 s, so CYCLIC_INFO_MSG decides which one is
    // reported.
    d->status_time = klftest::clock_now - 3900;
  }
  events();
  tick();
  std::vector<std::string> ev = events();
  EXPECT_EQ(ev, std::vector<std::string>({"0.UNREACH=true", "0.STICKY_UNREACH=true"}));
  EXPECT_EQ(get(quiet, 0, "UNREACH"), "0");
  tick();
  EXPECT_TRUE(events().empty());  // once
}

TEST_F(KlfTimer, DueStatusQueriesGoOutTogetherTwentyAtATime) {
  logged_in();
  std::vector<klf200_device*> devices;
  // These are nodes 10 to 31. With node 15 busy, 21 can be asked, one more than a query holds.
  for (int i = 0; i < 22; i++) devices.push_back(node_device(1001 + i, static_cast<uint8_t>(10 + i)));
  for (klf200_device* d : devices) d->check_time = klftest::clock_now;
  devices[5]->session[SLOT_WINK - 1] = 44;  // busy: waits
  tick();
  std::vector<klf_frame> f = sent_confirmed();
  // One frame goes out although it is confirmed at once, so the leftover node waits for the next
  // tick. The data are two leading bytes, the count, 20 node slots and three closing bytes, 26 in
  // all. The sixth slot, data[8], holds 16 because node 15 was passed over.
  ASSERT_EQ(commands(f), std::vector<uint16_t>({0x0305}));
  ASSERT_EQ(f[0].data.size(), 26u);
  EXPECT_EQ(f[0].data[2], 20);
  EXPECT_EQ(f[0].data[3], 10);
  EXPECT_EQ(f[0].data[8], 16);  // node 15 is busy
  EXPECT_EQ(bytes(f[0].data.begin() + 23, f[0].data.end()), bytes({3, 0, 0}));
  EXPECT_EQ(devices[0]->check_time, 0);
  EXPECT_EQ(devices[0]->contact_time, klftest::clock_now - 601);
  // The twenty asked are 10 to 14 and 16 to 30, which leaves node 31 alone for the next query.
  EXPECT_NE(devices[21]->check_time, 0);  // not asked: still due
  EXPECT_NE(devices[5]->check_time, 0);
  tick();
  f = sent_confirmed();
  ASSERT_EQ(commands(f), std::vector<uint16_t>({0x0305}));
  EXPECT_EQ(f[0].data[2], 1);
  EXPECT_EQ(f[0].data[3], 31);
  // Without the gateway the collected nodes are dropped and stay due.
  devices[5]->session[SLOT_WINK - 1] = 0;
  port->link_flags = 0;
  tick();
  EXPECT_TRUE(sent().empty());
  EXPECT_NE(devices[5]->check_time, 0);
}

TEST_F(KlfTimer, WindowPositionsArePolledAtTheirIntervalBehindAGate) {
  logged_in();
  klf200_device* window = node_device(2001, 6);
  window->check_time = 0;
  set(window, -1, "POLL_MP_MIN", "1");
  // Setting the interval to one minute puts the last poll 60 s back, so the first poll is due
  // without waiting an interval.
  EXPECT_EQ(window->mp_poll_time, klftest::clock_now - 60);
  // Due now: the gate opens 28 s later, then the poll goes out.
  std::vector<int> at;
  // 100 ticks cover two polls, at 30 s and at 30 + 60 = 90 s. Confirming the frames of each tick
  // keeps an open request from holding up the next poll.
  for (int s = 1; s <= 100; s++) {
    tick();
    for (const klf_frame& f : sent_confirmed())
      if (f.command == 0x0312) at.push_back(s);
  }
  ASSERT_GE(at.size(), 2u);
  EXPECT_EQ(at[0], 30);
  // The next one 31 s after the last poll, behind the next gate.
  EXPECT_EQ(at[1] - at[0], 31 + 28 + 1);
}

TEST_F(KlfTimer, HouseStatusTimeOutActsAsConfigured) {
  struct row {
    const char* mode;
    bool closed;
    uint16_t sent;
  } rows[] = {{"1", true, 0}, {"2", false, 0x0001}, {"", false, 0}};
  // The rows start from the same old times, so the setting alone decides: 1 closes the port and
  // delays the reconnect by 30 s, 2 sends a frame and keeps the port open, and an empty setting
  // does neither.
  for (const row& r : rows) {
    logged_in();
    set_param(P_KLF200_HSM_CHK, r.mode, 0);
    klf200_device* blind = node_device(1001, 3);
    blind->check_time = 0;
    blind->contact_time = klftest::clock_now - 3701;
    port->hsm_state = static_cast<uint32_t>(klftest::clock_now - 151);
    port->last_data = klftest::clock_now - 11;
    tick();
    EXPECT_TRUE(logged("KLF200(ttyKLF) HSM-Timeout from QOV1901001")) << r.mode;
    EXPECT_EQ(port->fd < 0, r.closed) << r.mode;
    EXPECT_EQ(port->hsm_state == 0, !r.closed) << r.mode;
    if (r.closed) {
      EXPECT_EQ(TTY_KLF200_reconnect_ts, klftest::clock_now + 30);
      EXPECT_TRUE(logged("HSM-Timeout disconnect TTY, reconnect_delay > 30s"));
      // Reopened for the next row.
      close(far);
      // The device and the closed port both go, since the next row makes serial 1001 again and
      // needs an open port to log in on.
      internal_delete_device(19, 1001);
      while (usbroot) delusb(usbroot, -1);
      port = add_port("ttyKLF", &far);
      TTY_KLF200_reconnect_ts = 0;
      continue;
    }
    std::vector<klf_frame> f = sent();
    if (r.sent)
      EXPECT_EQ(commands(f), std::vector<uint16_t>({r.sent})) << r.mode;
    else
      EXPECT_TRUE(f.empty()) << r.mode;
    internal_delete_device(19, 1001);
  }
  EXPECT_TRUE(logged("KLF200(ttyKLF) HSM-Timeout send GW_REBOOT_REQ"));
}

TEST_F(KlfTimer, ARefreshAsksTheNodeToKeepItsPosition) {
  logged_in();
  klf200_device* blind = node_device(1001, 3);
  blind->check_time = 0;
  set(blind, 1, "SET_NODES", "7,8");
  // SET_NODES has just stored nodes 7 and 8 for the next command. A refresh that used them would
  // count 2 in data[41].
  blind->klf_flags |= KF_REFRESH;
  tick();
  std::vector<klf_frame> f = sent();
  ASSERT_EQ(commands(f), std::vector<uint16_t>({0x0300}));
  EXPECT_EQ(f[0].data[7], 0xD4);
  EXPECT_EQ(f[0].data[41], 1);  // the node itself, not the one-shot list
  EXPECT_EQ(f[0].data[42], 3);
  EXPECT_EQ(blind->klf_flags & KF_REFRESH, 0);
}

}  // namespace
