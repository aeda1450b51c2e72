// Weather sensors: creation by type, the channel description, what each kind
// declares, the settings listing, and the store lines written and read back,
// bad lines included.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "registry/binrpc.h"
#include "registry/descriptions.h"
#include "stick/stick.h"
#include "stick/weather_records.h"
#include "tests/stick/weather_env.h"

namespace {

using stick_test::StickEnv;

// Devices are made either by the create helper or from store lines, and the tests then look at the
// parameters they declare, their fields and the text written for them. A stored device is a header
// line, a line of 18 fields and, with statistics on, indented lines with a keyword and its
// numbers. After a load or a round trip the device is looked up again by type and serial through
// w(), since a pointer taken earlier belongs to the device before the reload.
class WeatherStore : public StickEnv {
 protected:
  static qov_weather* w(int type, int serial) { return as_weather(internal_find_device(type, serial)); }
};

TEST_F(WeatherStore, KindsAndWhatTheyDeclare) {
  // Type 2 is not a weather type, so nothing is created and the caller gets null.
  EXPECT_EQ(add_qov_weather_device(2, 1, 0, nullptr), nullptr);
  qov_weather* station = as_weather(create(31, 1));
  ASSERT_NE(station, nullptr);
  EXPECT_EQ(station->stype, WEATHER_KIND_STATION);
  EXPECT_EQ(value(station, 1, "RAINFKT"), "295.000000");
  // A station takes lines of any address, so it has no CODE to set.
  EXPECT_EQ(get_device_paramset_rec(station, 1, "CODE"), nullptr);
  EXPECT_EQ(listing(station), "\tRAINFKT(295.00) CHECK");

  qov_weather* t = as_weather(create(1, 2, 1, "1"));
  EXPECT_EQ(t->stype, WEATHER_KIND_T);
  // MISS_24H is declared for both line forms but shown only for "K" lines; for a sensor on "t"
  // lines it stays internal.
  EXPECT_EQ(flags_of(t, 1, "MISS_24H"), PF_INTERNAL);
  EXPECT_EQ(listing(t), "\tcode(0) STAT CHECK");
  qov_weather* k = as_weather(create(1, 3, 0, "1"));
  EXPECT_EQ(flags_of(k, 1, "MISS_24H"), PF_VISIBLE);
  qov_weather* plain = as_weather(create(1, 4, 0, "0"));
  EXPECT_EQ(plain->stat, nullptr);
  EXPECT_EQ(flags_of(plain, 1, "RESET"), PF_INTERNAL);

  qov_weather* thermo = as_weather(create(32, 5));
  EXPECT_EQ(ops_of(thermo, 1, "TEMPERATURE"), OP_READ);
  EXPECT_EQ(get_device_paramset_rec(thermo, 1, "HUM_OFFSET"), nullptr);
  EXPECT_EQ(get_device_paramset_rec(thermo, 1, "HUMIDITY"), nullptr);
  EXPECT_EQ(ops_of(thermo, 0, "UNREACH"), OP_READ | OP_EVENT);
  EXPECT_EQ(flags_of(thermo, 0, "UNREACH"), PF_VISIBLE | PF_SERVICE);
  qov_weather* baro = as_weather(create(30, 6));
  EXPECT_EQ(baro->stype, WEATHER_KIND_THP);
  EXPECT_NE(get_device_paramset_rec(baro, 1, "AIR_PRESSURE"), nullptr);

  // One channel description, for channel 1 or all.
  for (int16_t ch : {1, 2, 99}) {
    init_rpc(0);
    putarraynum(0);
    // The counter keeps running across calls, so only its difference tells whether this call wrote
    // a description. Channels 1 and 99 give one, channel 2 gives none.
    const uint32_t before = descriptions_written();
    _generate_qov_weather_description(station, static_cast<uint16_t>(ch), "QOV3100001", "");
    EXPECT_EQ(descriptions_written() - before, ch == 2 ? 0u : 1u) << ch;
    free_rpc();
  }
}

TEST_F(WeatherStore, LinesAsWrittenAndReadBack) {
  qov_weather* d = as_weather(create(1, 7, 0, "1"));
  put_master(d, 1, "CODE", "5");
  put_master(d, 1, "TEMP_OFFSET", "1.5");
  // The fields and the block are set directly, with no record fed, so the text below depends on
  // nothing but these values and the defaults.
  d->temp = -45;
  d->hum = 555;
  d->lastts = 1700000000;
  d->spare1 = 11;
  d->spare2 = 22;
  d->stat->SIDX = 7;
  d->stat->TMIN[0] = -12;
  d->stat->DMIS[23] = 3;
  store_round_trip();
  const std::string text = store_text();
  // Field order matters to the reader: control, lastts, flags and stype follow the rain factor,
  // then come the offsets in tenths (1.5 is 15). spare2 is written before spare1, hence 22 11. A
  // TMIN slot without a value is written as 32323, not as 0.
  EXPECT_NE(text.find("01 00007 \n-45 555 5 0 0 0 0 0.000000 1 1700000000 2 1 15 0 22 11 0 0\n SIDX 7\n"
                      " DMIS 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 3\n TMIN -12 32323"),
            std::string::npos)
      << text;
  // A humidity maximum without a value is written as 0; setting hum to 555 above does not reach
  // the block.
  EXPECT_NE(text.find("\n HMAX 0 0"), std::string::npos);
  EXPECT_EQ(text.find("WMAX"), std::string::npos);
  qov_weather* back = w(1, 7);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->temp, -45);
  EXPECT_EQ(back->code, 5);
  EXPECT_EQ(back->temp_offset, 15);
  EXPECT_EQ(back->spare1, 11);
  EXPECT_EQ(back->spare2, 22);
  ASSERT_NE(back->stat, nullptr);
  EXPECT_EQ(back->stat->SIDX, 7);
  EXPECT_EQ(back->stat->TMIN[0], -12);
  EXPECT_EQ(back->stat->DMIS[23], 3);
}

TEST_F(WeatherStore, OddLinesAreReadAsFarAsTheyGoOrSkipped) {
  const std::string list24 = " 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24";
  // Each device starts at an unindented header and its field line follows; indented lines belong
  // to the device above them. Bad entries stand between good ones to show that reading goes on
  // after them.
  load_store({"01 00001 HM-WDS10-TH-O", "215.9 455 3 0 0 0 1 0 1 0 2 0 0 0 0 0 0 0",  // stype 0, control 1
        " TMIN" + list24 + " 25 26",                                               // 24 taken
        " TMAX 5 6",                                                               // the rest stay reset
        " SIDX 24",                                                                // refused
        " WMAX 9 9",                                                               // not a station
        " BOGUS 1 2",
        "32 00002 HM-WDS30-T-O", "100 0 1 0 0 0 0 0 1 0 2 16 0 0 0 0 0 0",
        " HMIN 1 2 3",                                                             // no humidity lists
        " SIDX 5",
        "01 00003 HM-WDS10-TH-O", "garbage",                                       // nothing readable
        "01 00004 HM-WDS10-TH-O", "1 2 '4' 99999 -5 99999999999 1 1e400 0 -1 255 7",  // short, out of range
        "30 00005 WS550", "1 2 3",
        "31 00006 HM-WDS100-C6-O", "0 0 0 0 0 0 0 295.0 0 0 2 0 0 0 0 0 0 0",
        " SIDX 2",                                                                 // no block: skipped
        "01 00007 HM-WDS10-TH-O"});                                                // no line at all
  qov_weather* a = w(1, 1);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->temp, 215) << "truncated";
  EXPECT_EQ(a->stype, WEATHER_KIND_TH) << "0 keeps the constructor's kind";
  EXPECT_EQ(a->raining, 0) << "RAINING is not taken from the store";
  ASSERT_NE(a->stat, nullptr);
  EXPECT_EQ(a->stat->TMIN[0], 1);
  EXPECT_EQ(a->stat->TMIN[23], 24);
  // A short list fills slots from the front and leaves the others at their reset value.
  EXPECT_EQ(a->stat->TMAX[1], 6);
  EXPECT_EQ(a->stat->TMAX[2], WEATHER_NO_MAX);
  // Slots run from 0 to 23, so 24 is out of range and the index keeps its initial 0.
  EXPECT_EQ(a->stat->SIDX, 0);
  EXPECT_NE(log_text().find("QOV0100001: store line 'SIDX 24' skipped"), std::string::npos);

  qov_weather* b = w(32, 2);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->stype, WEATHER_KIND_T);
  ASSERT_NE(b->stat, nullptr);
  // This line comes after the HMIN line that a temperature sensor cannot use, so one skipped line
  // does not end the reading of the block.
  EXPECT_EQ(b->stat->SIDX, 5);
  EXPECT_EQ(value(b, 1, "TEMP_MIN_24H"), "0.0");

  ASSERT_NE(w(1, 3), nullptr);
  // An unreadable field line costs the stored values but not the device, which stays with its
  // defaults.
  EXPECT_EQ(w(1, 3)->temp, 0);
  EXPECT_NE(log_text().find("QOV0100003: store line with 0 of 18 fields"), std::string::npos);

  qov_weather* d = w(1, 4);
  ASSERT_NE(d, nullptr);
  // The quotes around the stored code are dropped.
  EXPECT_EQ(d->code, 4);
  // Too large a counter is held at its 12-bit maximum: 99999 becomes 4095. The pressure is held at
  // the int32 limit in the same way.
  EXPECT_EQ(d->rain_counter, 4095);
  EXPECT_EQ(d->pressure, INT32_MAX);
  EXPECT_EQ(d->rainfactor, 0.0) << "a factor out of range is not taken";
  EXPECT_EQ(d->flags, WEATHER_CHECK | WEATHER_UNREACH) << "no other bits";
  // The twelfth field, 7, is a valid kind and replaces the one that type 1 would give; only 0
  // leaves the constructor's kind in place.
  EXPECT_EQ(d->stype, WEATHER_KIND_STATION);
  // The control field is 0, so no block is made.
  EXPECT_EQ(d->stat, nullptr);

  ASSERT_NE(w(30, 5), nullptr);
  // Three fields are too few to reach stype, so the kind still follows from type 30.
  EXPECT_EQ(w(30, 5)->stype, WEATHER_KIND_THP);
  ASSERT_NE(w(31, 6), nullptr);
  EXPECT_EQ(w(31, 6)->stat, nullptr);
  // The input ends right after this header, and the device exists all the same.
  EXPECT_NE(w(1, 7), nullptr);
}

}  // namespace
