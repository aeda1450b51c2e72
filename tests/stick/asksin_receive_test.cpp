// AskSin level sensors: frames through the receive routing, the
// acknowledgement written to the stick, learning, the frequency and the
// level over the base points, and the silence check.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stick/asksin_records.h"
#include "stick/stick.h"
#include "tests/stick/weather_env.h"

namespace {

using stick_test::StickEnv;
using strings = std::vector<std::string>;

// A level sensor frame: counter, flags, sender, receiver, battery digit,
// reading counter and the three frequency bytes as hex text.
std::string frame(const char* counter, const char* flags, const char* sender, const char* receiver, char battery,
                  char reading, const char* freq) {
  // The result has 35 characters. The length byte 10 is hex for 16 and covers the 32 digits after
  // it: counter at 3, flags at 5, type 53 at 7, sender at 9, receiver at 15, battery at 21, 14 at
  // 22, reading counter at 24, 0200 at 25 and frequency at 29. The cut-up lines further down rely
  // on these positions.
  return std::string("A10") + counter + flags + "53" + sender + receiver + battery + "14" + reading + "0200" + freq;
}

class AsksinReceive : public StickEnv {
 protected:
  static qov_asksin* a(device* d) { return as_asksin(d); }
  // A sensor of that code with the two base points (20000 Hz, 0) and (10000 Hz, 100).
  device* sensor(int32_t number, const char* code) {
    device* d = create(ASKSIN_TYPE, number);
    put_master(d, -1, "CODE", code);
    put_master(d, 1, "BASEPT01", "20000 0");
    put_master(d, 1, "BASEPT02", "10000 100");
    // Drops the events raised by the setup, so that a test sees only those of its own frames.
    events();
    return d;
  }

};

// The acknowledgement repeats the counter 05 and swaps the addresses: ABCDEF now sends and 123456
// receives. The level lies on the line between the base points, so 15000 Hz gives (20000 - 15000)
// / 10000 * 100 = 50.
TEST_F(AsksinReceive, AFrameIsAcknowledgedAndReportsItsLevel) {
  serial_interface* cul = stick_port();
  device* d = sensor(1, "123456");
  put_master(d, -1, "AUTO_ACK", "1");
  const std::string f = frame("05", "A0", "123456", "ABCDEF", '0', '1', "606A46");
  EXPECT_EQ(feed(f, cul), 1);
  ASSERT_TRUE(stick().wait_for("As0A058002ABCDEF12345600", 2000)) << "the acknowledgement";
  EXPECT_EQ(event_texts(), (strings{"QOV2900001:0.LOWBAT=0", "QOV2900001:1.FREQ=15000",
                                    "QOV2900001:1.FILLING_LEVEL=50"}));
  EXPECT_EQ(value(d, 1, "FILLING_LEVEL"), "50.000");
  EXPECT_EQ(a(d)->lastts, stick_test::test_now);

  // A repeat is acknowledged again but sends nothing; it still moves the time.
  stick_test::test_now += 5;
  // The reading counter is still 1, and that is what marks a repeat: no events, although the
  // sensor was heard.
  EXPECT_EQ(feed(f, cul), 1);
  EXPECT_TRUE(stick().wait_for("As0A058002ABCDEF12345600", 2000, 2));
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(a(d)->lastts, stick_test::test_now);

  // Another reading with low battery; no acknowledgement asked (flags 80).
  EXPECT_EQ(feed(frame("06", "80", "123456", "ABCDEF", '8', '2', "50C346"), cul), 1);
  // 25000 Hz lies outside the base points and is held at the nearer end, 0. The next frame carries
  // 5000 Hz and is held at 100 in the same way.
  EXPECT_EQ(event_texts(), (strings{"QOV2900001:0.LOWBAT=1", "QOV2900001:1.FREQ=25000",
                                    "QOV2900001:1.FILLING_LEVEL=0"}));
  EXPECT_EQ(feed(frame("07", "A0", "123456", "ABCDEF", '0', '3', "409C45"), cul), 1);
  EXPECT_EQ(value(d, 1, "FILLING_LEVEL"), "100.000");
  // Leaves time for a late write, so that the count of 0 for frame 06 means something. Frame 07
  // asked for an acknowledgement and has exactly one.
  usleep(100000);
  EXPECT_EQ(stick().count("As0A068002ABCDEF12345600"), 0u);
  EXPECT_EQ(stick().count("As0A078002ABCDEF12345600"), 1u);
  EXPECT_EQ(listing(d), "\tdev('') code('123456') unit() samples(10)  ACK CHECK");
}

// The unchanged frame is taken first, which shows that each row below is refused for its one
// altered part. The flag rows show that 80 must be set while 40 and 10 must not be. The same good
// frame is then refused for its port: first a stick other than the one in DEVICE, then an
// interface of another kind.
TEST_F(AsksinReceive, FramesThatDoNotFitAreLeftToOthers) {
  serial_interface* cul = port(IFACE_QOV);
  device* d = sensor(2, "123456");
  const std::string good = frame("05", "A0", "123456", "ABCDEF", '0', '1', "004046");
  EXPECT_EQ(process_qov_asksin_received(good.c_str(), cul, d), 1);
  EXPECT_EQ(value(d, 1, "FREQ"), "12288");
  struct row {
    std::string line;
    const char* why;
  } rows[] = {
      {good.substr(0, 34), "34 characters"},
      {"B" + good.substr(1), "not an A frame"},
      {"A11" + good.substr(3), "length byte"},
      {frame("05", "C0", "123456", "ABCDEF", '0', '1', "004046"), "flag 0x40"},
      {frame("05", "90", "123456", "ABCDEF", '0', '1', "004046"), "flag 0x10"},
      {frame("05", "20", "123456", "ABCDEF", '0', '1', "004046"), "flag 0x80 missing"},
      {frame("05", "A0", "123457", "ABCDEF", '0', '1', "004046"), "another sender"},
      {frame("05", "A0", "12345a", "ABCDEF", '0', '1', "004046"), "case counts"},
      {good.substr(0, 7) + "54" + good.substr(9), "message type"},
      {good.substr(0, 22) + "15" + good.substr(24), "fixed field 14"},
      {good.substr(0, 25) + "0201" + good.substr(29), "fixed field 0200"},
      {"", "empty"},
      {std::string(500, 'A'), "noise"},
  };
  for (const row& r : rows) EXPECT_EQ(process_qov_asksin_received(r.line.c_str(), cul, d), 0) << r.why;
  serial_interface* other = port(IFACE_QOV, "ttyUSB1");
  put_master(d, -1, "DEVICE", "ttyACM0");
  EXPECT_EQ(process_qov_asksin_received(good.c_str(), other, d), 0) << "bound to another stick";
  serial_interface* wde = port(IFACE_WDE1, "ttyUSB2");
  EXPECT_EQ(process_qov_asksin_received(good.c_str(), wde, d), 0);
  // A serial of 1000 and a type other than ASKSIN_TYPE both give no device.
  EXPECT_EQ(add_asksin_device(ASKSIN_TYPE, 1000), nullptr);
  EXPECT_EQ(add_asksin_device(28, 1), nullptr);
}

// CODE is stored in upper case but compared as it stands, so a sender in small letters does not
// match it. Learning stores the sender unchanged, which lets later frames match, and sets LEARN
// back to 0 so that only one sender is taken.
TEST_F(AsksinReceive, LearningTakesTheSenderAsItIs) {
  serial_interface* cul = port(IFACE_QOV);
  device* d = sensor(3, "abcdef");
  EXPECT_STREQ(a(d)->code, "ABCDEF") << "CODE is upper-cased";
  EXPECT_EQ(feed(frame("01", "80", "abcdef", "000001", '0', '0', "004046"), cul), 0);
  put_master(d, -1, "LEARN", "1");
  EXPECT_EQ(feed(frame("01", "80", "12ab34", "000001", '0', '0', "004046"), cul), 1);
  EXPECT_STREQ(a(d)->code, "12ab34");
  EXPECT_EQ(value(d, -1, "LEARN"), "0");
  // A new device starts with reading counter 0, so a first frame that carries 0 counts as a
  // repeat.
  EXPECT_TRUE(events().empty()) << "a first reading counter of 0 sends nothing";
}

TEST_F(AsksinReceive, BasePointsFollowTheirCount) {
  device* d = create(ASKSIN_TYPE, 4);
  EXPECT_EQ(value(d, 1, "FILLING_LEVEL"), "0.000") << "no points: the frequency itself";
  a(d)->freq = 1234;
  EXPECT_EQ(value(d, 1, "FILLING_LEVEL"), "1234.000");
  EXPECT_EQ(get_device_paramset_rec(d, 1, "BASEPT11"), nullptr);
  // Raising SAMPLES adds parameters to the device, so its firmware text is expected to be emptied,
  // the state in which it is announced anew.
  d->firmware = "1.0";
  put_master(d, 1, "SAMPLES", "12");
  EXPECT_NE(get_device_paramset_rec(d, 1, "BASEPT12"), nullptr);
  EXPECT_EQ(d->firmware.value_or(""), "");
  EXPECT_EQ(value(d, 1, "BASEPT12"), "");
  // Points may be entered in any order and stay where they are put. Only writing the last one,
  // here BASEPT12, sorts them by falling frequency: 200, 100.5, 50.
  put_master(d, 1, "BASEPT03", "100.5 7");
  put_master(d, 1, "BASEPT01", "50");
  EXPECT_EQ(value(d, 1, "BASEPT03"), "100.50 7.00") << "not sorted before the last point";
  put_master(d, 1, "BASEPT12", "200 1");
  EXPECT_EQ(value(d, 1, "BASEPT01"), "200.00 1.00") << "the last point sorts";
  EXPECT_EQ(value(d, 1, "BASEPT02"), "100.50 7.00");
  EXPECT_EQ(value(d, 1, "BASEPT03"), "50.00");
  // The count is held to two digits.
  put_master(d, 1, "SAMPLES", "100000");
  EXPECT_EQ(a(d)->samples, ASKSIN_MAX_POINTS);
  EXPECT_NE(get_device_paramset_rec(d, 1, "BASEPT99"), nullptr);
  put_master(d, 1, "SAMPLES", "0");
  EXPECT_EQ(a(d)->samples, ASKSIN_MIN_POINTS);
  EXPECT_EQ(get_device_paramset_rec(d, 1, "BASEPT11"), nullptr);
  // Each point takes two numbers in sample_pairs, so index 12 is the frequency of the seventh
  // point. The huge input is held at a limit that fits the integer.
  put_master(d, 1, "BASEPT07", "1e30 -1e30");
  EXPECT_EQ(a(d)->sample_pairs[12], 1999999998);
  put_master(d, 1, "UNIT", "Liter \t");
  EXPECT_STREQ(a(d)->unit, "Liter");
  EXPECT_STREQ(param_unit(get_device_paramset_rec(d, 1, "FILLING_LEVEL")), "Liter");
}

// The three bytes are the upper part of a 32-bit float, lowest byte first, with the missing byte
// taken as 0. 00 40 46 thus reads as 0x46400000, which is 1.5 * 2^13 = 12288. Fractions are cut
// off, so 0.5 gives 0, negative values give 0 too, and whatever does not fit is held at INT32_MAX.
TEST_F(AsksinReceive, FrequencyBytes) {
  EXPECT_EQ(asksin_frequency(0x00, 0x40, 0x46), 12288);
  EXPECT_EQ(asksin_frequency(0x60, 0x6A, 0x46), 15000);
  EXPECT_EQ(asksin_frequency(0x00, 0x00, 0x3F), 0) << "below 1 Hz";
  EXPECT_EQ(asksin_frequency(0x00, 0x00, 0x4E), 536870912);
  EXPECT_EQ(asksin_frequency(0x00, 0x00, 0x4F), INT32_MAX) << "2^31 and beyond held";
  EXPECT_EQ(asksin_frequency(0xFF, 0xFF, 0x7F), INT32_MAX);
  EXPECT_EQ(asksin_frequency(0x00, 0x40, 0xC6), 0) << "a negative reading";
}

// The sensor counts as silent only after more than 10800 seconds, and UNREACH=1 is sent once
// however often the timer runs. It is withdrawn with the next new reading, not with a repeated
// one. The level here is (20000 - 12288) / 100 = 77.12.
TEST_F(AsksinReceive, SilenceAndItsEnd) {
  serial_interface* cul = port(IFACE_QOV);
  device* d = sensor(5, "123456");
  feed(frame("01", "80", "123456", "000001", '0', '1', "004046"), cul);
  events();
  stick_test::test_now += 10800;
  d->_check_timer(d, 1);
  EXPECT_TRUE(events().empty()) << "exactly 10800 s is not enough";
  stick_test::test_now += 1;
  d->_check_timer(d, 1);
  d->_check_timer(d, 1);
  EXPECT_EQ(event_texts(), (strings{"QOV2900005:0.UNREACH=1"}));
  feed(frame("02", "80", "123456", "000001", '0', '1', "004046"), cul);
  EXPECT_TRUE(events().empty()) << "the same reading counter";
  feed(frame("03", "80", "123456", "000001", '0', '2', "004046"), cul);
  EXPECT_EQ(event_texts(), (strings{"QOV2900005:0.LOWBAT=0", "QOV2900005:0.UNREACH=0", "QOV2900005:1.FREQ=12288",
                                    "QOV2900005:1.FILLING_LEVEL=77.12"}));
  // Switching the check off reports the device as reachable at once, without waiting for a frame.
  put_master(d, -1, "CYCLIC_INFO_MSG", "0");
  EXPECT_EQ(event_texts(), (strings{"QOV2900005:0.UNREACH=0"}));
}

// The frame without the two digits a stick that reports reception strength
// appends: a frame two characters short never takes its frequency from them.
TEST_F(AsksinReceive, TheStickRssiDigitsAreNoFrameData) {
  // With STICK_RSSI set the last two characters are taken off before the length is checked. The
  // plain 35 characters shrink to 33 and are refused, while the frame with 3C added shrinks to 35
  // and is taken.
  serial_interface* rssi = port(IFACE_QOV, "ttyACM1");
  rssi->stick_state |= STICK_RSSI;
  serial_interface* plain = port(IFACE_QOV, "ttyACM2");
  const std::string f = frame("05", "80", "123456", "ABCDEF", '0', '1', "004046");
  struct row {
    std::string line;
    serial_interface* iface;
    int took;
    const char* freq;
  } rows[] = {
      {f, rssi, 0, "0"},  // "46" read as RSSI: 33 frame characters
      {f + "3C", rssi, 1, "12288"},
      {f, plain, 1, "12288"},
  };
  int serial = 1;
  for (const row& r : rows) {
    SCOPED_TRACE(r.line);
    device* d = sensor(serial++, "123456");
    EXPECT_EQ(feed(r.line, r.iface), r.took);
    EXPECT_EQ(value(d, 1, "FREQ"), r.freq);
    // All rows use the code 123456, so the device of one row must be gone before the next frame is
    // routed.
    clear_devices();
  }
}

}  // namespace
