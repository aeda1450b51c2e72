// FS20 senders: a telegram through the receive routing becomes events, a
// command child with the sender's values, a fall-back timer and the command
// of a linked emulated actor.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stick/fs20_records.h"
#include "stick/stick.h"
#include "tests/stick/weather_env.h"

namespace {

using stick_test::StickEnv;
using strings = std::vector<std::string>;

// Feeds telegrams to a sender and follows them to their three outlets: events, a shell command
// that appends its values to a file, and a linked actor. The command runs as a child process, so
// its output may be read only after wait_children(). Time stands still unless a test moves
// test_now, and a timer falls back only when _check_timer is called after that. The last test goes
// the other way and checks the telegrams that writes to a sender put on the stick.
class Fs20Sender : public StickEnv {
 protected:
  void SetUp() override {
    StickEnv::SetUp();
    cul = port(IFACE_QOV);
  }
  // A sender of code 123456 whose command appends its values to a file.
  device* sender(int32_t number, const char* control = nullptr) {
    device* d = create(FS20_SENDER, number, 0, control);
    put_master(d, 1, "CODE", "123456");
    // The values reach the command in two ways, and both are printed: placeholders replaced in the
    // text before the bar, and environment variables after it. The single quotes keep the shell
    // from expanding the placeholders itself.
    put_master(d, 1, "CMD_EXEC",
               "printf '%s|%s\\n' '$STATE$ $VALUE$ $ONTIME_F$ $ONTIME$ $DEVICE$' \"$QOVD_STATE $QOVD_ONTIME_F\" >> " +
                   out());
    events();
    return d;
  }
  std::string out() const { return dir() + "/tmp/sender.txt"; }
  std::string command_output() {
    // The file is opened with >>, so a second command in a test adds a line. Tests that want only
    // the newest output remove the file first.
    EXPECT_TRUE(wait_children(5000));
    return read_file(out());
  }
  serial_interface* cul = nullptr;
};

TEST_F(Fs20Sender, ATelegramWithATimeRunsTheCommandAndFallsBack) {
  device* d = sender(1);
  put_master(d, 1, "TIMER_RCV_ENABLE", "1");
  // 0x3A is command 26 (0x1A) plus the time bit 0x20, and 0x35 means 5 * 2^3 * 0.25 s = 10 s. The
  // trailing 3C changes neither value.
  EXPECT_EQ(feed("F1234563A353C", cul), 1);
  EXPECT_EQ(event_texts(), (strings{"QOV0300001:1.WORKING=1", "QOV0300001:1.EVENTCTR=1", "QOV0300001:1.STATE=1",
                                    "QOV0300001:1.VALUE=26", "QOV0300001:1.ON_TIME=10"}));
  EXPECT_EQ(command_output(), "1 26 10.0 10 QOV0300001|1 10.0\n");
  // Nine seconds are still inside the time. The tenth second itself already counts as elapsed, so
  // the fall-back comes exactly then.
  stick_test::test_now += 9;
  d->_check_timer(d, 1);
  EXPECT_TRUE(events().empty());
  stick_test::test_now += 1;
  d->_check_timer(d, 1);
  EXPECT_EQ(event_texts(), (strings{"QOV0300001:1.STATE=0", "QOV0300001:1.WORKING=0"}));
  // The fall-back is no received telegram and leaves the counter alone.
  EXPECT_EQ(value(d, 1, "EVENTCTR"), "1");
}

TEST_F(Fs20Sender, WithoutTimerReceptionTheOnTimeIsOnlyReported) {
  device* d = sender(2);
  feed("F1234563A35", cul);
  const strings evs = event_texts();
  // The received time shows up as an event, yet WORKING stays 0 and the command gets 0.0, because
  // no timer was started.
  EXPECT_EQ(evs.back(), "QOV0300002:1.ON_TIME=10");
  EXPECT_EQ(evs.front(), "QOV0300002:1.WORKING=0");
  EXPECT_EQ(command_output(), "1 26 0.0 0 QOV0300002|1 0.0\n");
  // The timer of the device itself.
  put_master(d, 1, "TIMER_SET", "30");
  feed("F12345618", cul);  // off, no timer
  EXPECT_EQ(value(d, 1, "STATE"), "0");
  EXPECT_EQ(value(d, 1, "WORKING"), "0");
  feed("F12345611", cul);
  EXPECT_EQ(value(d, 1, "WORKING"), "1");
}

TEST_F(Fs20Sender, TheFilterDropsTelegramsButTheLinkedActorStillFollows) {
  device* actor = create(FS20_SWITCH, 9);
  put_master(actor, 1, "CODE", "ABCDEF");
  device* d = sender(3);
  put_master(d, 1, "EVENT_FILTERTIME", "5");
  // The seven digits are the kind (02, a switch) and the five-digit number of the actor.
  put_master(d, 1, "LINK_FS20_AKTOR", "0200009");
  feed("F12345611", cul);
  EXPECT_EQ(value(actor, 1, "STATE"), "1");
  EXPECT_EQ(value(d, 1, "STATE"), "1");
  // The first command must have finished before the second telegram, so that the file shows
  // whether the filter let another one start.
  wait_children(5000);
  events();
  // One second lies within the 5 s filter time, so the sender ignores the off telegram.
  stick_test::test_now += 1;
  feed("F12345600", cul);
  EXPECT_EQ(value(d, 1, "STATE"), "1") << "filtered";
  EXPECT_EQ(value(actor, 1, "STATE"), "0") << "the actor follows all the same";
  const strings evs = event_texts();
  for (const std::string& e : evs) EXPECT_EQ(e.rfind("QOV0300003", 0), std::string::npos) << e;
  EXPECT_EQ(command_output(), "1 17 0.0 0 QOV0300003|1 0.0\n") << "one command only";
  // A link to something that is no actor is reported.
  put_master(d, 1, "LINK_FS20_AKTOR", "0300003");
  stick_test::test_now += 10;
  feed("F12345611", cul);
  EXPECT_NE(log_text().find("QOV0300003 -> LINK_FS20_AKTOR -> QOV0300003 not found!"), std::string::npos);
}

TEST_F(Fs20Sender, KindsProgrammingCommandsAndShortTimes) {
  device* motion = sender(4, "5");
  EXPECT_EQ(get_device_paramset_rec(motion, 1, "STATE"), nullptr);
  put_master(motion, 1, "TIMER_SET", "5");
  feed("F12345611", cul);
  strings evs = event_texts();
  EXPECT_NE(std::find(evs.begin(), evs.end(), "QOV0300004:1.MOTION=1"), evs.end());
  stick_test::test_now += 5;
  motion->_check_timer(motion, 1);
  EXPECT_EQ(event_texts(), (strings{"QOV0300004:1.MOTION=0", "QOV0300004:1.WORKING=0"}));
  wait_children(5000);
  std::remove(out().c_str());
  // Each sender of this fixture has code 123456. Without this the motion detector would answer the
  // next telegrams as well.
  clear_devices();

  device* d = sender(5);
  put_master(d, 1, "TIMER_RCV_ENABLE", "1");
  // 0x36 is command 22 with a time byte. The command runs with this value, but with state 0 and no
  // time, even though timer reception is enabled.
  feed("F12345636FF", cul);  // set the actor's timer: no events, the command runs
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(command_output(), "0 22 0.0 0 QOV0300005|0 0.0\n");
  std::remove(out().c_str());
  feed("F1234563901", cul);  // 0x19 with 0.25 s
  // 0x01 means 1 * 2^0 * 0.25 s. The fractional form keeps 0.25, while the whole seconds become 1
  // rather than 0.
  EXPECT_EQ(command_output(), "1 25 0.25 1 QOV0300005|1 0.25\n");
  // VALUE is back at 0 although the clock has not moved and no timer check ran. Such a short time
  // is not left to the one-second timer.
  EXPECT_EQ(value(d, 1, "VALUE"), "0");

  device* push = sender(6, "3");
  EXPECT_EQ(ops_of(push, 1, "STATE"), OP_EVENT);
  EXPECT_EQ(listing(push).rfind("\tdev('') code('123456')\n\t\t\tCMD-->(printf", 0), 0u) << listing(push);
}

TEST_F(Fs20Sender, WritesSendTheSendersOwnTelegrams) {
  serial_interface* stick = stick_port("ttyUSB0");
  device* d = sender(7);
  put_master(d, 1, "DEVICE", "ttyUSB0");
  // ON_TIME alone sends nothing by itself here; the next VALUE carries it. 17 with the time bit is
  // 0x31, and 10 s becomes 0x2A: 10 * 2^2 * 0.25 s.
  set_value(d, 1, "ON_TIME", "10");
  set_value(d, 1, "VALUE", "17");
  EXPECT_TRUE(this->stick().wait_for("F123456312A", 2000)) << ::testing::PrintToString(this->stick().lines());
  // No time byte follows this command, so the ON_TIME written before was used up by the first one.
  set_value(d, 1, "VALUE", "2");
  EXPECT_TRUE(this->stick().wait_for("F12345602", 2000));
  // 54 is 0x36 and already contains the time bit, so a time byte has to follow; with no ON_TIME
  // pending it is 00.
  set_value(d, 1, "VALUE", "54");
  EXPECT_TRUE(this->stick().wait_for("F1234563600", 2000));
  EXPECT_EQ(feed("F12345611", stick), 1);
  EXPECT_EQ(feed("F12345611", cul), 0) << "bound to another stick";
  EXPECT_EQ(feed("F1234561", stick), 0) << "too short";
  EXPECT_EQ(feed("F12345G11", stick), 0) << "not hex";
}

}  // namespace
