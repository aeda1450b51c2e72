// FS20 relays: the target read from the stand-in script engine, the
// translations, the scripts posted for switch, dimmer and blind channels,
// and the daemon's own devices as targets.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/loop_later.h"
#include "core/tcp_handlers.h"
#include "stick/fs20_records.h"
#include "stick/stick.h"
#include "tests/harness/daemon_harness.h"
#include "tests/harness/fake_script_engine.h"
#include "tests/stick/weather_env.h"

namespace {

using stick_test::StickEnv;
using strings = std::vector<std::string>;

// Drives a relay the way a received telegram would: the fixture points the daemon's script port at
// a local engine, writing HMSERIAL makes the relay read its target there, and feed() then pushes
// telegrams into the receive routing. What comes out is checked as events, as scripts the engine
// collected, or as telegrams on a stick when the target is one of the daemon's own dimmers. The
// engine's script list keeps growing through a test, so later expectations repeat the earlier
// scripts. Script port, test clock and deferred mode are shared state that one test could leak
// into the next.
class Fs20Relay : public StickEnv {
 protected:
  void SetUp() override {
    StickEnv::SetUp();
    std::filesystem::copy_file(std::string(QOVD_SOURCE_DIR) + "/data/qovd.inc", rootdir + "qovd.inc");
    set_param(P_HM_HOST, "127.0.0.1", 0);
    // The port is a global of the daemon, so the old value is kept here and put back in TearDown;
    // otherwise later tests would post to an engine that is gone.
    saved_port_ = hm_scriptport;
    hm_scriptport = engine.port();
    cul = port(IFACE_QOV);
  }
  void TearDown() override {
    hm_scriptport = saved_port_;
    StickEnv::TearDown();
  }
  // A relay of code 112233 bound to a controller channel that the engine describes so.
  device* relay(int32_t number, const std::string& answer) {
    // The answer has to be in place before HMSERIAL is written, because that write is what asks
    // the engine for the target.
    engine.set_answer(answer);
    device* r = create(FS20_RELAY, number);
    put_master(r, 1, "CODE", "112233");
    put_master(r, 1, "HMSERIAL", "ABC0123456:1");
    // Drains the events caused by the set-up, so that a test's first event_texts() holds only what
    // its own telegram raised.
    events();
    return r;
  }
  // The scripts posted since the target was read.
  strings scripts() {
    // Entry 0 is the query sent when HMSERIAL was written. At least that one script must exist,
    // since begin() + 1 on an empty list is undefined.
    strings all = engine.scripts();
    return strings(all.begin() + 1, all.end());
  }
  FakeScriptEngine engine;
  serial_interface* cul = nullptr;

 private:
  uint16_t saved_port_ = 0;
};

TEST_F(Fs20Relay, ASwitchChannelWithATranslation) {
  device* r = relay(1, "ABC0123456:1|SWITCH 1234|STATE 1240|ON_TIME 1241|WORKING 1242");
  ASSERT_EQ(engine.scripts().size(), 1u);
  EXPECT_NE(engine.scripts()[0].find("string sAddr = \"ABC0123456:1\";"), std::string::npos);
  EXPECT_EQ(value(r, 1, "HSS_TYPE"), "SWITCH");
  // The slots hold the channel id, then STATE, then ON_TIME. WORKING 1242 fills none of the five
  // for a switch, and unused slots stay 0.
  EXPECT_EQ((std::vector<int32_t>(as_fs20_relay(r)->target, as_fs20_relay(r)->target + 5)),
            (std::vector<int32_t>{1234, 1240, 1241, 0, 0}));
  put_master(r, 1, "TRANS1", "17 0");
  EXPECT_EQ(value(r, 1, "TRANS1"), "17 0");
  // The last byte is the command: 0x11 is 17, which TRANS1 turns into 0, so the script switches
  // off. The result 1 means that a device took the telegram.
  EXPECT_EQ(feed("F11223311", cul), 1);
  EXPECT_EQ(event_texts(), (strings{"QOV0500001:1.VALUE=17", "QOV0500001:1.TRANS='0'"}));
  EXPECT_EQ(scripts(), (strings{"dom.GetObject(1240).State(0);"}));
  feed("F11223308", cul);  // level 8/16: below full, off
  feed("F11223312", cul);
  // 0x39 is command 0x19 plus the 0x20 bit that announces a time byte. In 0x32 the high digit is
  // the exponent and the low one the factor: 2 * 2^3 * 0.25 s = 4 s. ON_TIME precedes STATE in the
  // script, so the time is known when the channel switches on.
  feed("F1122333932", cul);  // full level for 4 s
  EXPECT_EQ(scripts(), (strings{"dom.GetObject(1240).State(0);", "dom.GetObject(1240).State(0);",
                                "var o=dom.GetObject(1240);if(o.Value()){o.State(0);}else{o.State(1);}",
                                "dom.GetObject(1241).State(4.00);dom.GetObject(1240).State(1);"}));
  EXPECT_EQ(listing(r), "\tdev('') code('112233') -> CCU(SWITCH,'ABC0123456:1')");
}

TEST_F(Fs20Relay, ADimmerChannelGetsRampAndLevelInOneScript) {
  device* r = relay(2, "ABC0123456:2|DIMMER 2000|LEVEL 2001|ON_TIME 2002|OLD_LEVEL 2003|RAMP_TIME 2004");
  put_master(r, 1, "TRANS2", "18 16:10");
  EXPECT_EQ(value(r, 1, "TRANS2"), "18 16:10.0");
  put_master(r, 1, "TRANS3", "5");
  // TRANS3 is trans[2], counted from zero. 0x45 is command 5 plus 0x40, which marks the entry as
  // used; with that mark a translation of command 0 differs from an empty slot. A target of 0
  // without the mark means that the telegram is swallowed.
  EXPECT_EQ(as_fs20_relay(r)->trans[2].from, 0x45u);
  EXPECT_EQ(as_fs20_relay(r)->trans[2].to, 0u);
  EXPECT_EQ(value(r, 1, "TRANS3"), "5");
  // 0x12 is 18, translated to 16 with a ramp of 10 s. Level 16/16 gives 1.00, and RAMP_TIME is set
  // ahead of LEVEL in the same script.
  feed("F11223312", cul);
  EXPECT_EQ(event_texts(), (strings{"QOV0500002:1.VALUE=18", "QOV0500002:1.TRANS='16'", "QOV0500002:1.RAMP_TIME=10"}));
  feed("F11223305", cul);  // swallowed
  EXPECT_TRUE(events().empty());
  feed("F11223311", cul);
  // 0x13 is one step up. A step is 1/16, hence the 0.0625 added to the value that the controller
  // holds at that moment.
  feed("F11223313", cul);
  EXPECT_EQ(scripts(), (strings{"dom.GetObject(2004).State(10.00);dom.GetObject(2001).State(1.00);",
                                "dom.GetObject(2003).State(1);",
                                "var o=dom.GetObject(2001);o.State(o.Value()+0.0625)"}));
  set_value(r, 1, "STATE", "0");
  EXPECT_EQ(feed("F11223311", cul), 0) << "a relay switched off lets the telegram pass";
}

TEST_F(Fs20Relay, ABlindIsHeldWhileTheButtonIsAndStoppedAfter) {
  device* r = relay(3, "ABC0123456:3|BLIND 3000|LEVEL 3001|STOP 3002|WORKING 3003");
  // Repeated telegrams one second apart stand for a held button. Only the first posts a script;
  // the others just keep the timer from stopping the blind.
  for (int i = 0; i < 5; i++) {
    feed("F11223313", cul);
    stick_test::test_now++;
    r->_check_timer(r, 1);
  }
  EXPECT_EQ(scripts(), (strings{"dom.GetObject(3001).State(1.00);"}));
  // This makes two seconds since the last telegram. One second, as at the end of each loop round,
  // was not enough to stop.
  stick_test::test_now++;
  r->_check_timer(r, 1);
  EXPECT_EQ(scripts(), (strings{"dom.GetObject(3001).State(1.00);", "dom.GetObject(3002).State(1);"}));
  // The same level again stops a moving blind.
  feed("F11223310", cul);
  EXPECT_EQ(scripts().back(),
            "if(dom.GetObject(3003).State()){dom.GetObject(3002).State(1);}else{dom.GetObject(3001).State(1.00);}");
}

TEST_F(Fs20Relay, TheDaemonsOwnDimmerAsTarget) {
  device* dimmer = create(FS20_DIMMER, 1);
  put_master(dimmer, 1, "CODE", "DDDDDD");
  serial_interface* stick = stick_port("ttyUSB0");
  (void)stick;
  device* r = relay(4, "QOV0400001:1|DIMMER 0");
  EXPECT_EQ(value(r, 1, "HSS_TYPE"), "DIMMER-QOV");
  // The address QOV0400001:1 is split into kind 4, number 1 and channel 1, in place of the
  // controller's object ids.
  EXPECT_EQ((std::vector<int32_t>(as_fs20_relay(r)->target, as_fs20_relay(r)->target + 3)),
            (std::vector<int32_t>{4, 1, 1}));
  feed("F11223308", cul);
  EXPECT_TRUE(this->stick().wait_for("FDDDDDD08", 2000)) << "LEVEL 0.5 written to the dimmer";
  feed("F11223311", cul);
  EXPECT_TRUE(this->stick().wait_for("FDDDDDD11", 2000)) << "OLD_LEVEL";
  EXPECT_EQ(scripts(), strings{}) << "no script for the daemon's own device";
}

// Under the loop the write to the own device is a step 100 ms later: the
// telegram returns at once, the steps run in order, and a relay deleted
// meanwhile writes nothing.
TEST_F(Fs20Relay, UnderTheLoopTheOwnDeviceIsWrittenAsALaterStep) {
  device* dimmer = create(FS20_DIMMER, 1);
  put_master(dimmer, 1, "CODE", "DDDDDD");
  (void)stick_port("ttyUSB0");
  relay(4, "QOV0400001:1|DIMMER 0");
  // Deferral is global, so it is switched off again at the end of the test.
  defer_tcp_io(true);
  const long long t0 = steady_ms();
  feed("F11223308", cul);
  feed("F11223313", cul);
  EXPECT_LT(steady_ms() - t0, 50) << "the telegrams do not wait";
  EXPECT_EQ(as_fs20_dimmer(dimmer)->level, 0.0) << "nothing written yet";
  const long wait = ms_until_next_step(steady_ms());
  EXPECT_GT(wait, 50);
  EXPECT_LE(wait, 100);
  // Passing a time 100 ms ahead makes both queued steps due without sleeping.
  run_due_steps(steady_ms() + 100);
  EXPECT_DOUBLE_EQ(as_fs20_dimmer(dimmer)->level, 0.5 + 0.0625) << "LEVEL 0.5, then one step up";
  EXPECT_EQ(ms_until_next_step(steady_ms()), -1);

  feed("F11223311", cul);
  // The relay goes while its step is still queued. The step must cope with that and leave the
  // level at 0.5625.
  internal_delete_device(FS20_RELAY, 4);
  run_due_steps(steady_ms() + 100);
  EXPECT_DOUBLE_EQ(as_fs20_dimmer(dimmer)->level, 0.5625) << "the deleted relay wrote nothing";
  defer_tcp_io(false);
}

TEST_F(Fs20Relay, WhatIsNoAddressIsRefusedAndASilentControllerChangesNothing) {
  device* r = relay(5, "ABC0123456:1|SWITCH 1234|STATE 1240");
  const size_t asked = engine.scripts().size();
  // The quote in this text would end the sAddr string of the query script, so the address is
  // checked before a script is built.
  put_master(r, 1, "HMSERIAL", "x\";dom.GetObject(1).State(1);\"");
  EXPECT_EQ(engine.scripts().size(), asked) << "no script with that text";
  EXPECT_EQ(value(r, 1, "HMSERIAL"), "ABC0123456:1");
  EXPECT_NE(log_text().find("is no device address, refused"), std::string::npos);
  engine.set_silent();
  hm_scriptport = qovtest::free_port();  // nobody listens
  put_master(r, 1, "HMSERIAL", "ABC0123456:2");
  EXPECT_EQ(value(r, 1, "HSS_TYPE"), "SWITCH") << "the target stays usable";
  // The telegram still counts as taken although nobody listens on the script port: the relay has a
  // target, and that decides.
  EXPECT_EQ(feed("F11223311", cul), 1);
  // An empty answer clears the target; telegrams then pass.
  hm_scriptport = engine.port();
  engine.set_answer("");
  put_master(r, 1, "HMSERIAL", "ABC0123456:9");
  EXPECT_EQ(value(r, 1, "HSS_TYPE"), "");
  EXPECT_EQ(feed("F11223311", cul), 0);
}

}  // namespace
