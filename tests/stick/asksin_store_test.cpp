// AskSin level sensors: the store lines written and read back, odd lines,
// and the daemon end to end: a frame from the pseudo-terminal stick is
// acknowledged on it and its level reaches the stand-in controller.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stick/asksin_records.h"
#include "tests/e2e/methods_fixture.h"
#include "tests/harness/fake_ccu.h"
#include "tests/harness/pty_stick.h"
#include "tests/stick/weather_env.h"

namespace {

using stick_test::StickEnv;

// Checks how level sensor records survive the store and how a live frame becomes a level. The
// store tests write parameters or raw lines, load them, and read the records back through a(),
// value() and listing(). The daemon test gives the same kind of lines to a running process, then
// compares what goes out on the stick with what the controller receives.
class AsksinStore : public StickEnv {
 protected:
  // Looks the record up afresh by serial, so after a load the checks see what the store gave.
  static qov_asksin* a(int serial) { return as_asksin(internal_find_device(ASKSIN_TYPE, serial)); }
};

TEST_F(AsksinStore, LinesAsWrittenAndReadBack) {
  device* d = create(ASKSIN_TYPE, 7);
  put_master(d, -1, "DEVICE", "tty ACM0");
  put_master(d, -1, "CODE", "1a2b3c");
  put_master(d, -1, "AUTO_ACK", "1");
  // The literal ~0A has to stay three characters: the store writes its ~ as ~7E, so the text
  // becomes ~7E0A and is not read back as an escape.
  put_master(d, 1, "UNIT", "m\xc2\xb3 ~0A");
  put_master(d, 1, "SAMPLES", "11");
  put_master(d, 1, "BASEPT01", "300 1.5");
  // With one number given, the point's second value stays unset: -1999999999 in the store, left
  // out when read.
  put_master(d, 1, "BASEPT02", "-2");
  store_round_trip();
  const std::string text = store_text();
  EXPECT_NE(text.find("\n PARAM 'tty_ACM0' '1A2B3C' 18 "), std::string::npos) << text;
  EXPECT_NE(text.find(" 11\n UNIT m\xc2\xb3 ~7E0A\n SAM 0 300000 1500 -2000 "
                      "-1999999999 -1999999999 -1999999999 -1999999999 -1999999999 -1999999999 -1999999999\n"
                      " SAM 5 -1999999999"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\n SAM 10 -1999999999 -1999999999\n"), std::string::npos);
  qov_asksin* back = a(7);
  ASSERT_NE(back, nullptr);
  EXPECT_STREQ(back->iface_name, "tty_ACM0");
  EXPECT_STREQ(back->code, "1A2B3C");
  EXPECT_STREQ(back->unit, "m\xc2\xb3 ~0A");
  EXPECT_EQ(back->flags, ASKSIN_ACK | ASKSIN_CHECK);
  EXPECT_EQ(back->samples, 11);
  EXPECT_EQ(value(back, 1, "BASEPT01"), "300.00 1.50");
  EXPECT_EQ(value(back, 1, "BASEPT02"), "-2.00");
  EXPECT_NE(get_device_paramset_rec(back, 1, "BASEPT11"), nullptr);
  EXPECT_EQ(listing(back), "\tdev('tty_ACM0') code('1A2B3C') unit(m\xc2\xb3 ~0A) samples(11)  ACK CHECK");
}

TEST_F(AsksinStore, OddLinesAreReadAsFarAsTheyGo) {
  // Index -4 is taken as 0, so the first two pairs fill the first two points; 30000 has no partner
  // and is dropped. The unknown BOGUS line does not keep the later devices from loading.
  load_store({"29 00001 HM-Sen-Wa-Od", " PARAM '' 'ABCDEF' 2 5", " SAM -4 10000 1000 20000 2000 30000", " SAM 9 7000 7000 8000 8000",
        " UNIT 012345678901234567890123", " BOGUS",
        "29 00002 HM-Sen-Wa-Od", " PARAM 'x' 'y' 2 0 4000000000", " SAM 98 1 1 2 2 3 3",
        "29 00003 HM-Sen-Wa-Od", " PARAM", " UNIT",
        "29 00004 HM-Sen-Wa-Od"});
  qov_asksin* one = a(1);
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(one->samples, 10) << "10 without a count";
  EXPECT_EQ(one->lastts, 5);
  EXPECT_EQ(value(one, 1, "BASEPT01"), "20.00 2.00") << "sorted, largest first";
  EXPECT_EQ(value(one, 1, "BASEPT02"), "10.00 1.00");
  EXPECT_EQ(value(one, 1, "BASEPT03"), "7.00 7.00") << "index 9 only; 8 8 would lie beyond the points";
  EXPECT_STREQ(one->unit, "0123456789012345678");
  qov_asksin* two = a(2);
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(two->samples, ASKSIN_MAX_POINTS) << "a huge count is held";
  // The stored 1 1 is 0.001 and prints as 0.00, whereas an unset point reads as an empty string.
  EXPECT_EQ(value(two, 1, "BASEPT01"), "0.00 0.00") << "the last point, sorted first";
  EXPECT_EQ(value(two, 1, "BASEPT02"), "");
  ASSERT_NE(a(3), nullptr);
  EXPECT_STREQ(a(3)->code, "000000");
  ASSERT_NE(a(4), nullptr);
}

class AsksinDaemon : public methods_e2e::MethodsDaemon {};

TEST_F(AsksinDaemon, AFrameIsAcknowledgedOnTheStickAndItsLevelReported) {
  qovtest::FakeCcu ccu;
  ASSERT_TRUE(ccu.start());
  qovtest::pty_stick stick;
  ASSERT_TRUE(stick.ok());
  stick.answer_like_cul();
  stick.link_as(env_.sys("/dev/ttyACM0"));
  stick.start();
  // Flags 18 are ACK and CHECK, as in the first store test. The points map 20000 to 0 and 10000 to
  // 100, a falling scale.
  start({"29 00001 HM-Sen-Wa-Od", " PARAM '' '123456' 18 0 10", " UNIT l",
         " SAM 0 20000000 0 10000000 100000"},
        {"TTYADD=ttyACM0", "TTYASSIGN=ttyACM0:QOV", "HM-HOST=127.0.0.1",
         "HM-REGA-PORT=" + std::to_string(ccu.port(qovtest::CcuProcess::Logic))});
  ASSERT_TRUE(ccu.init_daemon(env_.rpc_port(), qovtest::CcuProcess::Logic, "logic-id"));
  ASSERT_TRUE(stick.wait_for("T01", 10000));
  stick.send_line("A1005A053123456ABCDEF0141020060" "6A4644");
  // The acknowledgement repeats the frame's counter 05 and swaps its addresses 123456 and ABCDEF.
  ASSERT_TRUE(stick.wait_for("As0A058002ABCDEF12345600", 5000));
  ASSERT_TRUE(ccu.wait_events(3, 5000));
  std::vector<std::string> seen;
  for (const auto& r : ccu.events())
    if (r.event.datapoint != "RSSI_PEER") seen.push_back(r.event.address + "." + r.event.datapoint);
  EXPECT_EQ(seen, (std::vector<std::string>{"QOV2900001:0.LOWBAT", "QOV2900001:1.FREQ", "QOV2900001:1.FILLING_LEVEL"}));
  const auto level = call("getValue", {qovtest::v_str("QOV2900001:1"), qovtest::v_str("FILLING_LEVEL")}).result;
  EXPECT_NEAR(level.d, 50.0, 1e-6);
}

}  // namespace
