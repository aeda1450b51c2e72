// What the gateway's notifications do: traces and text routing, logged
// error answers, and the rules for remotes and node devices.
#include "tests/gateways/klf200_fixture.h"

namespace {

using klftest::bytes;

// Builds the 20-byte payload the tests send as 0x0211, with 16-bit values high byte first. The
// defaults describe a node at rest: no seconds remaining, and FP1 at 0xF7FF, the value the receive
// loop takes as unknown.
bytes position(uint8_t node, uint8_t state, uint16_t current, uint16_t target, uint16_t remaining = 0,
               uint16_t fp1 = 0xF7FF) {
  bytes d = {node, state, static_cast<uint8_t>(current >> 8), static_cast<uint8_t>(current),
             static_cast<uint8_t>(target >> 8), static_cast<uint8_t>(target), static_cast<uint8_t>(fp1 >> 8),
             static_cast<uint8_t>(fp1)};
  // FP2 to FP4 are fixed at unknown, so through this helper only FP1 can carry a real value.
  for (int i = 0; i < 3; i++) d.insert(d.end(), {0xF7, 0xFF});
  d.insert(d.end(), {static_cast<uint8_t>(remaining >> 8), static_cast<uint8_t>(remaining), 0, 0, 0, 0});
  return d;
}

// Builds the 13-byte payload of 0x0302. A run of 2 means still moving and 0 means ended; the reply
// byte is what arrives as STATUS, so the two have to be chosen separately.
bytes run_status(uint16_t session, uint8_t node, uint8_t param, uint16_t value, uint8_t run, uint8_t reply) {
  return {static_cast<uint8_t>(session >> 8), static_cast<uint8_t>(session), 1, node, param,
          static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value), run, reply, 0, 0, 0, 0};
}

// Builds the 10-byte payload of 0x0314. Unlike run_status there is no byte between session and
// node, so the node sits at index 2 here and at index 3 there.
bytes limitation(uint16_t session, uint8_t node, uint8_t param, uint16_t min, uint16_t max) {
  return {static_cast<uint8_t>(session >> 8), static_cast<uint8_t>(session), node, param,
          static_cast<uint8_t>(min >> 8), static_cast<uint8_t>(min), static_cast<uint8_t>(max >> 8),
          static_cast<uint8_t>(max), 0, 0};
}

// Each test starts with one blind on node 3 and feeds it raw gateway frames, then checks its
// fields, the raised events and the log. SetUp drains the events of creating the blind, because
// many tests compare the whole event list.
class KlfDispatch : public KlfTest {
 protected:
  klf200_device* blind = nullptr;
  void SetUp() override {
    KlfTest::SetUp();
    blind = blind_on_node_3();
    events();
  }
};

TEST_F(KlfDispatch, FramesAreTracedRoutedAsTextAndErrorAnswersLogged) {
  // The position of the status byte depends on the command: 0x0301 and 0x0321 carry it after the
  // session, while 0x0413 below has it first, so {2, 0, 9} is error 2 for session 9.
  answer(0x0301, {0, 9, 0});
  EXPECT_TRUE(logged("TRXio [ttyKLF] --> 0301|000900"));
  EXPECT_TRUE(logged("KLF200(ttyKLF) - GW_COMMAND_SEND rejected!"));
  answer(0x0321, {0, 9, 4});
  EXPECT_TRUE(logged("KLF200(ttyKLF) - GW_MODE_SEND 4:Busy - no free session slots - try again"));
  answer(0x0413, {2, 0, 9});
  EXPECT_TRUE(logged("KLF200(ttyKLF) - GW_ACTIVATE_SCENE error 2:Request rejected"));
  answer(0x022A, {1, 0});
  EXPECT_TRUE(logged("KLF200(ttyKLF) - not defined 1:Request failed"));
  answer(0x0302, run_status(7, 3, 0, 0, 1, 0x0F));
  EXPECT_TRUE(logged("KLF200(ttyKLF) - GW_RUN_REQUEST failed node(3) 0x0F:THERMAL_PROTECTION"));
  answer(0x0307, bytes{0, 7, 0, 3, 1, 0xC8, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_TRUE(logged("KLF200(ttyKLF) - GW_STATUS_REQUEST failed node(3) 0xC8:not defined"));
  // Too short to hold the status: nothing read past the frame.
  answer(0x0321, {0});
  answer(0x0448, {});
  // The terminal's mark and the hidden port.
  answer(0x2001, {}, 2);
  EXPECT_TRUE(logged("TRXio [ttyKLF] T-> 2001|"));
  // The write position of the log ring stands in for a text search: if it has not moved, the
  // hidden port logged nothing at all.
  const uint32_t ring_before = log_ring.log_buffer_wr;
  port->flags |= IFACE_HIDE;
  answer(0x2001, {});
  EXPECT_EQ(log_ring.log_buffer_wr, ring_before);
}

// Follows one movement from command to freed session. MP runs against LEVEL over 0 to 51200, so
// LEVEL 0.25 is 51200 x 0.75 = 38400, or 0x9600.
TEST_F(KlfDispatch, CommandedMovementReportsLevelStatusAndTheEndOfTheSession) {
  EXPECT_EQ(set(blind, 1, "LEVEL", "0.25"), 1);
  // SLOT_ constants count from 1 and the session array from 0, hence the - 1. A stored 0 means the
  // slot is free.
  const uint16_t session = blind->session[SLOT_LEVEL - 1];
  ASSERT_NE(session, 0);
  set(blind, 1, "MY_STATUS_SET", "42");
  answer(0x0302, run_status(session, 3, 0, 0x9600, 2, 1));  // running
  // The exact list also shows that MY_STATUS is held back: 42 was set before this frame but is
  // raised only when the run ends.
  EXPECT_EQ(events(), std::vector<std::string>({"1.WORKING=true"}));
  EXPECT_EQ(answer(0x0211, position(3, 4, 0xC000, 0x9600, 30)), 1);
  EXPECT_EQ(blind->move_end, klftest::clock_now + 30);
  // With 30 s remaining the next check falls 34 s ahead, later than the expected end of the
  // movement, so a normal run is not queried while it is still under way.
  EXPECT_EQ(blind->check_time, klftest::clock_now + 30 + 1 + 3);
  std::vector<std::string> ev = events();
  EXPECT_TRUE(has(ev, "1.DIRECTION=1"));
  EXPECT_TRUE(has(ev, "1.MP=49152"));
  answer(0x0302, run_status(session, 3, 0, 0x9600, 0, 1));
  ev = events();
  EXPECT_TRUE(has(ev, "1.LEVEL=0.25d"));
  EXPECT_TRUE(has(ev, "1.MP=38400"));
  EXPECT_TRUE(has(ev, "1.STATUS=1"));
  EXPECT_TRUE(has(ev, "1.MY_STATUS=42"));
  EXPECT_TRUE(has(ev, "1.WORKING=false"));
  EXPECT_EQ(blind->status_time, klftest::clock_now);
  answer(0x0304, {static_cast<uint8_t>(session >> 8), static_cast<uint8_t>(session)});
  EXPECT_EQ(blind->session[SLOT_LEVEL - 1], 0);
  EXPECT_EQ(blind->check_time, klftest::clock_now + 1);
  // WORKING=false already came with the ended run, so closing the session only frees the slot and
  // must not raise it a second time.
  EXPECT_TRUE(events().empty());
}

TEST_F(KlfDispatch, RunStatusOfAnotherSessionUpdatesOnlyTheStatus) {
  answer(0x0302, run_status(77, 3, 0, 0x1000, 0, 4));
  EXPECT_EQ(blind->mp, 0);
  EXPECT_EQ(blind->status[0], 4);
  EXPECT_TRUE(events().empty());  // no slot of the device holds 77
  // Once a slot holds the session the report does raise events, yet mp still stays 0: the 0x1000
  // in this report is not taken as the blind's position.
  blind->session[SLOT_WINK - 1] = 78;
  answer(0x0302, run_status(78, 3, 0, 0x1000, 0, 2));  // NO_CONTACT
  EXPECT_EQ(blind->mp, 0);
  std::vector<std::string> ev = events();
  EXPECT_TRUE(has(ev, "1.STATUS=2"));
  EXPECT_TRUE(has(ev, "0.UNREACH=true"));
  EXPECT_TRUE(has(ev, "0.STICKY_UNREACH=true"));
  // The next position report clears UNREACH, the sticky flag stays.
  answer(0x0211, position(3, 5, 0x1000, 0x1000));
  ev = events();
  EXPECT_TRUE(has(ev, "0.UNREACH=false"));
  EXPECT_EQ(get(blind, 0, "STICKY_UNREACH"), "1");
}

TEST_F(KlfDispatch, PositionReportsWithUnknownValuesKeepTheLevel) {
  // 0x6400 is 25600, half of 51200, so a wrongly raised level would read 0.5. The flags are
  // cleared so that KF_REFRESH further down can only come from the reports sent here.
  blind->mp = 0x6400;
  blind->klf_flags = 0;
  answer(0x0211, position(3, 5, 0xF7FF, 0xF7FF));
  std::vector<std::string> ev = events();
  EXPECT_TRUE(has(ev, "1.MP=63487"));
  EXPECT_FALSE(has(ev, "1.LEVEL=0.5d"));
  // The event passes on the raw 63487 (0xF7FF), but the stored position keeps its last known
  // value.
  EXPECT_EQ(blind->mp, 0x6400);
  // Unknown with no contact for more than 600 s: a refresh is due.
  blind->contact_time = klftest::clock_now - 601;
  answer(0x0211, position(3, 5, 0xF7FF, 0xF7FF));
  EXPECT_NE(blind->klf_flags & KF_REFRESH, 0);
  // FP values are kept and raised when known.
  answer(0x0211, position(3, 5, 0x6400, 0x6400, 0, 0x0200));
  ev = events();
  EXPECT_TRUE(has(ev, "1.FP1=512"));
  EXPECT_EQ(blind->fp[0], 0x0200);
}

TEST_F(KlfDispatch, LimitationAnswersWriteWhatWasAskedFor) {
  // The slot decides which half of the answer counts. Session 21 asked for a maximum, so 0x0200 is
  // raised as 512 and the minimum 0x0100 in the same frame is dropped.
  blind->session[SLOT_LIMIT_MAX - 1] = 21;
  answer(0x0314, limitation(21, 3, 2, 0x0100, 0x0200));
  EXPECT_EQ(events(), std::vector<std::string>({"1.FP2_MAX=512"}));
  EXPECT_EQ(blind->fp_min[1], 0xF7FF);
  // Nobody's request: only MP counts, and only changes are raised.
  answer(0x0314, limitation(99, 3, 1, 0x0100, 0x0200));
  EXPECT_EQ(blind->fp_min[0], 0xF7FF);
  blind->mp = 0x0100;
  blind->poll_mp = 60;
  answer(0x0314, limitation(99, 3, 0, 0x0400, 0xC800));
  EXPECT_EQ(events(), std::vector<std::string>({"1.MP_MIN=1024", "1.MP_MAX=51200"}));
  // The blind stands at 0x0100 (256) and the new minimum is 0x0400 (1024), so both the check and
  // the MP poll are due at once instead of at their next regular time.
  EXPECT_EQ(blind->check_time, klftest::clock_now);  // below the new minimum
  EXPECT_EQ(blind->mp_poll_time, klftest::clock_now);
  answer(0x0314, limitation(99, 3, 0, 0x0400, 0xC800));
  EXPECT_TRUE(events().empty());
  // SET_LIMIT's answer forces both.
  blind->session[SLOT_SET_LIMIT - 1] = 22;
  // The same numbers as in the silent repeat above; only the session, now held by the SET_LIMIT
  // slot, makes them events again.
  answer(0x0314, limitation(22, 3, 0, 0x0400, 0xC800));
  EXPECT_EQ(events(), std::vector<std::string>({"1.MP_MIN=1024", "1.MP_MAX=51200"}));
}

// For a remote, session[n] belongs to channel n + 1, and several channels may share one session.
// Session 5 is held by channels 1 and 3, so its confirmation counts 2 and its end reports on both.
TEST_F(KlfDispatch, RemoteChannelsFollowTheirSceneSessions) {
  klf200_device* remote = make(1);
  remote->session[0] = 5;
  remote->session[2] = 5;
  remote->session[1] = 6;
  EXPECT_EQ(answer(0x0413, {0, 0, 5}), 2);
  EXPECT_EQ(events(), std::vector<std::string>({"1.WORKING=true", "3.WORKING=true"}));
  answer(0x0302, run_status(6, 3, 0, 0, 0, 1));
  EXPECT_TRUE(has(events(), "2.STATUS=1"));
  answer(0x0304, {0, 5});
  EXPECT_EQ(events(), std::vector<std::string>({"1.WORKING=false", "3.WORKING=false"}));
  EXPECT_EQ(remote->session[0], 0);
  answer(0x0416, {2, 0, 6});  // refused: freed without an event
  EXPECT_EQ(remote->session[1], 0);
  EXPECT_TRUE(events().empty());
}

TEST_F(KlfDispatch, TwoDevicesOnOneNodeBothCountAndUnknownNodesAreAsked) {
  klf200_device* twin = make(1002);
  twin->node_id = 3;
  // The return value is the number of devices that took the report. Nothing is sent, because a
  // node with at least one device needs no query.
  EXPECT_EQ(answer(0x0211, position(3, 5, 0x1000, 0x1000)), 2);
  EXPECT_EQ(twin->mp, 0x1000);
  EXPECT_TRUE(sent().empty());
  answer(0x0211, position(9, 5, 0x1000, 0x1000));
  std::vector<qovtest::klf_frame> f = sent();
  ASSERT_EQ(commands(f), std::vector<uint16_t>({0x0200}));
  EXPECT_EQ(f[0].data, bytes({9}));
  EXPECT_TRUE(logged("KLF200(ttyKLF) query node(9) information"));
  // A device without a node takes nothing, not even node 255.
  klf200_device* none = make(1003);
  answer(0x0211, position(255, 5, 0x1000, 0x1000));
  EXPECT_EQ(none->mp, 0);
}

TEST_F(KlfDispatch, TheFirstPositionReportEndsTheStartUp) {
  // Puts the port back into start-up by hand, since the fixture's blind comes with a link that is
  // already up.
  TTY_KLF200_connecting = 3;
  port->alive_flags &= static_cast<uint8_t>(~ALIVE_LINK_UP);
  answer(0x0211, position(3, 5, 0x1000, 0x1000));
  EXPECT_EQ(TTY_KLF200_connecting, 0);
  EXPECT_TRUE(logged("KLF200(ttyKLF) HSM messages received!"));
  EXPECT_NE(port->alive_flags & ALIVE_LINK_UP, 0);
}

TEST_F(KlfDispatch, OnTimeStartsWhenTheTargetIsReachedAndStopsOnAForeignChange) {
  set(blind, 1, "ON_TIME", "60");
  blind->mp = 51200;
  set(blind, 1, "LEVEL", "1");
  // LEVEL 1 is MP 0, and the position to return to is the 51200 held before the command. The 60 s
  // are only armed here; they start to run when the gateway reports the target reached, so travel
  // time does not shorten them.
  EXPECT_EQ(blind->ontime_target, 0);
  EXPECT_EQ(blind->ontime_restore, 51200);
  EXPECT_EQ(blind->ontime_armed, 60u);
  const uint16_t session = blind->session[SLOT_LEVEL - 1];
  answer(0x0302, run_status(session, 3, 0, 0, 0, 1));
  EXPECT_EQ(blind->ontime_end, klftest::clock_now + 60);
  EXPECT_EQ(blind->ontime_armed, 0u);
  // The check comes 3 s before the end: 60 - 3 = 57.
  EXPECT_EQ(blind->check_time, klftest::clock_now + 57);
  // A status reply from the gateway's own return keeps it; another stops it.
  bytes status = {0, 1, 0, 3, 0, 1, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8};
  answer(0x0307, status);
  EXPECT_NE(blind->ontime_end, 0);
  // The low byte of the current position makes it 0x0010, off the target 0. The last byte changes
  // in the same frame, so this case covers both together and not either one alone.
  status[10] = 0x10;  // current position moved by someone else
  status[17] = 3;
  answer(0x0307, status);
  EXPECT_EQ(blind->ontime_end, 0);
  EXPECT_TRUE(logged("KLF200(ttyKLF) QOV1901001 level changed on node(3), abort ON_TIME(60s)"));
}

}  // namespace
