// Rebuilding the daemon's devices from the controller's list of them.
#include <gtest/gtest.h>

#include "tests/registry/ccu_calls_fixture.h"

namespace {

using CcuSetup = CcuCallsTest;

std::string base_of(int type, int serial) {
  device* dev = internal_find_device(type, serial);
  return !dev ? "<no device>" : dev->base ? *dev->base : "<none>";
}

TEST_F(CcuSetup, ControllerLinesGiveLabelsAndTheOthersAreAnnouncedAgain) {
  // Each listed device meets the reply differently: serial 1 has a label to be replaced, serial 2
  // gets a line without a label, serial 3 gets no line and serial 4 has no base.
  cctest::list_device(1, 2, "old-label");
  cctest::list_device(2);
  cctest::list_device(3, 2, "HM-PB-2-WM", "1.0");  // not in the controller's list
  cctest::list_device(4, 2, nullptr, "1.0");       // no base: never marked
  // An address is "QOV", two digits of type and five of serial, so QOV1700005 is type 17, serial
  // 5. Type 17 is not listed beforehand and has to be added from its line.
  engine.set_answer(
      "QOV9000001 HM-RC-19\r\n"
      "QOV9000002 \r\n"            // no label
      "QOV1700005 HM-Sec-SC\r\n"   // a type without a family: a bare device
      "QOV9000009\r\n"             // only the address: skipped
      "QOV-SYSTEM:0 SYSTEM\r\n"    // no address of a device
      "QOV9000004 HM-LC-Sw1-Pl");  // not ended by CR LF
  last_update_request = 0;

  // The run counts as successful although some lines are unusable; a bad line costs its own device
  // at most.
  EXPECT_EQ(setup_known_ccudevices(), 1);
  EXPECT_EQ(base_of(90, 1), "HM-RC-19");
  EXPECT_EQ(base_of(17, 5), "HM-Sec-SC");
  EXPECT_EQ(base_of(90, 9), "<no device>");
  EXPECT_EQ(base_of(90, 4), "<none>");
  EXPECT_TRUE(logged("Object(QOV9000002).Label() not set!"));
  EXPECT_TRUE(logged("setup_known_ccudevices(QOV9000001) - base 'HM-RC-19' found(1) add(0)"));
  EXPECT_TRUE(logged("setup_known_ccudevices(QOV1700005) - base 'HM-Sec-SC' found(0) add(1)"));
  EXPECT_FALSE(logged("create QOV1700005 from CCU")) << "a bare device has nothing to declare";

  // Known devices are set up; unknown ones lose their firmware text.
  EXPECT_EQ(cctest::setups, (std::map<int, int>{{1, 1}, {4, 1}}));
  EXPECT_EQ(internal_find_device(90, 1)->state_flags & DEV_NOT_IN_CCU, 0);
  // Serial 2 is in the reply but without a label, serial 3 is not in it at all. Both end the same
  // way, and the emptied firmware text is still a set value, not a reset one.
  for (int serial : {2, 3}) {
    SCOPED_TRACE(serial);
    device* dev = internal_find_device(90, serial);
    EXPECT_EQ(dev->state_flags & DEV_NOT_IN_CCU, DEV_NOT_IN_CCU);
    ASSERT_TRUE(dev->firmware);
    EXPECT_EQ(*dev->firmware, "");
  }
  EXPECT_EQ(*internal_find_device(90, 4)->firmware, "1.0");
  EXPECT_TRUE(logged("QOV9000003: (02) RESET VERSION"));
  // The fixture starts with deviceupdate at 1 and the request time at 0, so both values here come
  // from the run.
  EXPECT_EQ(deviceupdate, 0);
  EXPECT_GT(last_update_request, 0);
}

TEST_F(CcuSetup, UnusableRepliesFailWithTheirMessage) {
  const std::string done = "<xml><id>DONE</id></xml>";
  struct Case {
    std::string reply;
    const char* message;
  } cases[] = {
      {FakeScriptEngine::http_reply(FakeScriptEngine::answer_body("QOV9000001 X\r\n", false)),
       "query_CCU_device_params() is NULL"},
      {"HTTP/1.1 200 OK\r\n" + done, "query_CCU_device_params() no header!"},
      {"HTTP/1.1 200 OK\r\nX: " + done + "\r\n\r\nab", "query_CCU_device_params() no answer!"},
  };
  // The device is listed and deleted in each round, so its flags start at 0 every time. The log
  // grows over the rounds, which is harmless as the three messages differ.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    cctest::list_device(1);
    engine.set_reply(c.reply);
    EXPECT_EQ(setup_known_ccudevices(), 0);
    EXPECT_TRUE(logged(c.message));
    EXPECT_EQ(internal_find_device(90, 1)->state_flags, 0) << "nothing marked";
    EXPECT_TRUE(cctest::setups.empty());
    internal_delete_device(90, 1);
  }
}

}  // namespace
