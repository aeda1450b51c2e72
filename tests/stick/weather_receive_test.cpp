// Weather sensors: "K" and "t" lines through the receive routing become
// values and events; which lines a sensor takes, the repeat rules of the USB
// weather receiver, the offsets, the air pressure and the silence check.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/log.h"
#include "stick/stick.h"
#include "stick/weather_records.h"
#include "tests/stick/weather_env.h"

namespace {

using stick_test::StickEnv;
using strings = std::vector<std::string>;

class WeatherReceive : public StickEnv {
 protected:
  static qov_weather* w(device* d) { return as_weather(d); }
  size_t count_in_log(const std::string& text) {
    const std::string log = log_text();
    size_t n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) n++;
    return n;
  }

};

TEST_F(WeatherReceive, TemperatureAndHumiditySensorReportsItsValues) {
  serial_interface* cul = port(IFACE_QOV);
  device* d = create(1, 1);
  put_master(d, 1, "CODE", "1");
  events();
  EXPECT_EQ(feed("K111552453C", cul), 1);
  EXPECT_EQ(event_texts(), (strings{"QOV0100001:1.TEMPERATURE=21.5", "QOV0100001:1.HUMIDITY=46",
                                    "QOV0100001:1.HUMIDITYF=45.5", "QOV0100001:1.DEW_POINT=9.2",
                                    "QOV0100001:1.ABS_HUMIDITY=8.6"}));
  EXPECT_EQ(value(d, 1, "TEMPERATURE"), "21.5");
  EXPECT_EQ(value(d, 1, "HUMIDITY"), "46");
  EXPECT_EQ(w(d)->lastts, stick_test::test_now);
  EXPECT_NE(log_text().find("QOV0100001: WEATHER(1) K111552453C code(1) stype(1)"), std::string::npos);
}

TEST_F(WeatherReceive, WeatherStationReportsWindAndRain) {
  serial_interface* cul = port(IFACE_QOV);
  device* d = create(31, 2);
  events();
  EXPECT_EQ(feed("K072351561023013C", cul), 1);
  EXPECT_EQ(event_texts(),
            (strings{"QOV3100002:1.TEMPERATURE=12.3", "QOV3100002:1.HUMIDITY=65", "QOV3100002:1.DEW_POINT=5.9",
                     "QOV3100002:1.ABS_HUMIDITY=7.1", "QOV3100002:1.WIND_SPEED=10.5", "QOV3100002:1.RAINING=1",
                     "QOV3100002:1.RAIN_COUNTER=85.845"}));
  // The counter moved, so RAINING was reported; the sensor's own bit says no rain.
  EXPECT_EQ(value(d, 1, "RAINING"), "0");
  EXPECT_EQ(value(d, 1, "RAIN_COUNTER"), "85.845");
  // The same counter again without the rain bit: no rain.
  EXPECT_EQ(feed("K072351561023013C", cul), 1);
  const auto again = event_texts();
  EXPECT_NE(std::find(again.begin(), again.end(), "QOV3100002:1.RAINING=0"), again.end());
}

TEST_F(WeatherReceive, WhichLinesASensorTakes) {
  serial_interface* cul = port(IFACE_QOV);
  struct row {
    int type;
    int flag;
    const char* code;
    const char* line;
    int took;
  } rows[] = {
      {1, 0, "1", "K911552453", 1},          // address 1 with the sign bit
      {1, 0, "2", "K911552453", 0},          // another address
      {1, 0, "1", "K11155245", 1},           // 9 characters are enough for kind 1
      {1, 0, "1", "K1115524", 0},            // too short
      {1, 0, "1", "K141552453C", 0},         // a kind 4 line for a kind 1 sensor
      {30, 0, "1", "K141552453C0", 0},       // kind 4 needs 13 characters
      {30, 0, "1", "K141552453C01", 1},
      {31, 0, "5", "K07235156102301", 1},    // kind 7: any address, 15 characters
      {31, 0, "5", "K0723515610230", 0},     // 14 characters
      {31, 0, "5", "K111552453C", 0},        // not a station line
      {32, 0, "1", "K11155245", 1},
      {1, 1, "77", "tA09A12345", 0},         // 't' lines need 11 characters
      {1, 1, "-51", "tA09A123456", 1},       // address 0x9A halved with its sign: 205
      {1, 1, "77", "tA09A123456", 0},
      {1, 1, "8", "tA01012345X", 1},         // 0x10 halved
      {1, 1, "8", "tB01012345X", 0},         // 'A' at position 1
      {1, 1, "8", "tA11012345X", 0},         // neither '0' nor 'E' at position 2
      {32, 1, "8", "tAE1012345X", 0},        // a humidity record for a temperature sensor
      {1, 1, "8", "tAE1012345X", 1},
      {1, 0, "1", "", 0},
      {1, 0, "1", "KZZZZZZZZZZZZZZ", 0},     // no hex: digit 1 and 2 read as 0
  };
  int serial = 1;
  for (const row& r : rows) {
    device* d = create(r.type, serial++, r.flag);
    put_master(d, 1, "CODE", r.code);
    EXPECT_EQ(process_qov_weather_received(r.line, cul, d), r.took) << r.type << " " << r.code << " " << r.line;
    clear_devices();
  }
  // Other ports, other records.
  device* d = create(1, 1);
  put_master(d, 1, "CODE", "1");
  serial_interface* esp = port(IFACE_ESP3, "ttyUSB9");
  EXPECT_EQ(process_qov_weather_received("K111552453C", esp, d), 0);
  device* fs20 = internal_add_device(2, 1, nullptr, 0, nullptr, nullptr);
  EXPECT_EQ(process_qov_weather_received("K111552453C", cul, fs20), 0);
}

TEST_F(WeatherReceive, TemperatureRecordsAndOffsets) {
  serial_interface* cul = port(IFACE_QOV);
  device* d = create(32, 3, 1);
  put_master(d, 1, "CODE", "8");
  EXPECT_EQ(feed("tA010123XX0", cul), 1);
  EXPECT_EQ(value(d, 1, "TEMPERATURE"), "-37.7");
  put_master(d, 1, "TEMP_OFFSET", "-0.25");
  EXPECT_EQ(w(d)->temp_offset, -2);
  EXPECT_EQ(value(d, 1, "TEMP_OFFSET"), "-0.2");
  put_master(d, 1, "TEMP_OFFSET", "0.25");
  EXPECT_EQ(w(d)->temp_offset, 3);
  feed("tA010123XX0", cul);
  EXPECT_EQ(value(d, 1, "TEMPERATURE"), "-37.4");

  device* h = create(1, 4);
  put_master(h, 1, "CODE", "1");
  put_master(h, 1, "HUM_OFFSET", "-50");
  feed("K11155245", cul);
  EXPECT_EQ(value(h, 1, "HUMIDITY"), "0") << "a negative humidity is held at 0";
  EXPECT_EQ(value(h, 1, "DEW_POINT"), "0.0") << "no dew point without humidity";
}

TEST_F(WeatherReceive, AirPressureIsReducedToSeaLevel) {
  serial_interface* cul = port(IFACE_QOV);
  device* d = create(30, 5);
  put_master(d, 1, "CODE", "1");
  // 21.5 degrees, 45.5 %, 813 hPa at the sensor (digits 12, 9, 10: 6, 1, 3).
  EXPECT_EQ(feed("K1415524513C6", cul), 1);
  EXPECT_EQ(value(d, 1, "AIR_PRESSURE"), "847");
  const auto evs = event_texts();
  ASSERT_FALSE(evs.empty());
  EXPECT_EQ(evs.back(), "QOV3000005:1.AIR_PRESSURE=847");
}

TEST_F(WeatherReceive, RepeatsOfTheWeatherReceiverAreTakenQuietly) {
  serial_interface* wde = port(IFACE_WDE1, "ttyUSB4");
  serial_interface* cul = port(IFACE_QOV);
  device* d = create(1, 6);
  put_master(d, 1, "CODE", "1");
  EXPECT_EQ(route("K11155245", wde), 1);
  events();
  EXPECT_EQ(route("K11159245", wde), 1) << "the same whole percent";
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(feed("K11155245", cul), 1) << "a stick line is never a repeat";
  EXPECT_FALSE(events().empty());

  device* s = create(31, 7);
  EXPECT_EQ(route("K07235156102301", wde), 1);
  events();
  EXPECT_EQ(route("K07235156102301", wde), 1);
  EXPECT_TRUE(events().empty());
  // A station record of all zeros is a repeat, but its temperature and humidity are taken.
  put_master(s, 1, "TEMP_OFFSET", "1");
  EXPECT_EQ(feed("K07000000000080", cul), 1);
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(as_weather(s)->temp, 10);
  EXPECT_EQ(value(s, 1, "WIND_SPEED"), "10.5") << "wind kept";
}

TEST_F(WeatherReceive, SilenceIsReportedOnceAndTheNextRecordClearsIt) {
  serial_interface* cul = port(IFACE_QOV);
  device* d = create(1, 8);
  put_master(d, 1, "CODE", "1");
  feed("K11155245", cul);
  events();
  stick_test::test_now += 7200;
  d->_check_timer(d, 1);
  EXPECT_TRUE(events().empty()) << "exactly 7200 s is not enough";
  stick_test::test_now += 1;
  d->_check_timer(d, 1);
  d->_check_timer(d, 1);
  EXPECT_EQ(event_texts(), (strings{"QOV0100008:0.UNREACH=1"}));
  EXPECT_EQ(value(d, 0, "UNREACH"), "1");
  feed("K11155245", cul);
  const auto evs = event_texts();
  ASSERT_FALSE(evs.empty());
  EXPECT_EQ(evs.front(), "QOV0100008:0.UNREACH=0");
  // Switched off, the watch sends the current value and stays quiet.
  put_master(d, 1, "CYCLIC_INFO_MSG", "0");
  EXPECT_EQ(event_texts(), (strings{"QOV0100008:0.UNREACH=0"}));
  stick_test::test_now += 9000;
  d->_check_timer(d, 1);
  EXPECT_TRUE(events().empty());
}

TEST_F(WeatherReceive, ANewCodeClearsTheValues) {
  serial_interface* cul = port(IFACE_QOV);
  device* d = create(1, 9);
  put_master(d, 1, "CODE", "1");
  feed("K11155245", cul);
  events();
  put_master(d, 1, "CODE", "9");  // low three bits: 1, unchanged
  EXPECT_TRUE(events().empty());
  put_master(d, 1, "CODE", "3");
  EXPECT_EQ(event_texts(), (strings{"QOV0100009:1.HUMIDITY=0", "QOV0100009:1.HUMIDITYF=0", "QOV0100009:1.DEW_POINT=0",
                                    "QOV0100009:1.ABS_HUMIDITY=0", "QOV0100009:1.TEMPERATURE=0"}));
  EXPECT_EQ(value(d, 1, "CODE"), "3");
}

// Only what the frame holds, strictly as hex: the stick's two RSSI digits
// are no data, and a line with another character where a digit stands is
// dropped and logged once until the sensor is heard well again.
TEST_F(WeatherReceive, LinesAreReadWithoutTheRssiDigitsAndOnlyAsHex) {
  serial_interface* rssi = port(IFACE_QOV, "ttyACM1");
  rssi->stick_state |= STICK_RSSI;
  serial_interface* plain = port(IFACE_QOV, "ttyACM2");
  struct row {
    int type;
    const char* code;
    const char* line;
    bool with_rssi;
    int took;
    bool logged;  // dropped with the non-hex line
  } rows[] = {
      {1, "1", "K11155243C", true, 0, false},          // 8 frame characters: no humidity from "3C"
      {1, "1", "K111552453C", true, 1, false},
      {31, "5", "K07235156100503C", true, 0, false},   // 14: no rain counter from the RSSI
      {31, "5", "K072351561023013C", true, 1, false},
      {30, "1", "K141552453C013C", true, 1, false},
      {30, "1", "K141552453C3C", true, 0, false},
      {1, "8", "tA01012345X3C", true, 1, false},
      {1, "8", "tA010123453C", true, 0, false},
      {1, "1", "K11ZZ2453", false, 0, true},           // no temperature of 40.0 from "ZZ"
      {1, "1", "K11155 453C", true, 0, true},
      {30, "1", "K141552453G01", false, 0, true},
      {31, "5", "K07235156$023013C", true, 0, true},  // the wind's extended digit
      {31, "5", "K072351561023X1", false, 0, true},
      {1, "8", "tA0101Z345X", false, 0, true},
      {1, "1", "KZ1155245", false, 0, false},          // no sensor to tell: nobody's line
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.line);
    device* d = create(r.type, 1, r.line[0] == 't' ? 1 : 0);
    put_master(d, 1, "CODE", r.code);
    events();
    const size_t logged = count_in_log("weather line with a non-hex digit dropped");
    EXPECT_EQ(feed(r.line, r.with_rssi ? rssi : plain), r.took);
    if (!r.took) {
      EXPECT_TRUE(events().empty());
    }
    EXPECT_EQ(count_in_log("weather line with a non-hex digit dropped"), logged + (r.logged ? 1 : 0));
    if (r.logged) {
      feed(r.line, r.with_rssi ? rssi : plain);
      EXPECT_EQ(count_in_log("weather line with a non-hex digit dropped"), logged + 1) << "logged once";
    }
    clear_devices();
  }
  // The next good line ends the episode: a bad one is logged again.
  device* d = create(1, 1);
  put_master(d, 1, "CODE", "1");
  const size_t before = count_in_log("weather line with a non-hex digit dropped");
  feed("K11ZZ2453", plain);
  EXPECT_EQ(feed("K11155245", plain), 1);
  EXPECT_EQ(value(d, 1, "TEMPERATURE"), "21.5");
  feed("K11ZZ2453", plain);
  flush_repeated_log(true);  // the second episode's line repeats the first's text
  EXPECT_EQ(count_in_log("weather line with a non-hex digit dropped"), before + 2);
}

}  // namespace
