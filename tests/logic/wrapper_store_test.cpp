// Store lines of the four kinds: round trips, the readers' edge cases and the
// whole store through its own save and load.
#include <stdio.h>

#include "core/daemon.h"
#include "core/ini_file.h"
#include "logic/families.h"
#include "registry/paramset_store.h"
#include "tests/logic/wrapper_fixture.h"
#include "tests/support/store_lines.h"

namespace {

std::string saved(device* d) { return store_lines::save(d); }

// Reads the lines into a fresh record of that number; `next` gets what the
// reader left in its buffer.
std::unique_ptr<device> loaded(int32_t number, const std::string& lines, std::string* next = nullptr) {
  // The caller owns this record, so it can exist beside the listed device of the same number that
  // it is compared with. The type and serial are filled in by hand.
  std::unique_ptr<device> d(add_wrapper_device(90, number));
  d->type = 90;
  d->serial = number;
  // fmemopen needs a writable buffer, and this copy has to live until the file is closed.
  std::string text = lines;
  FILE* f = fmemopen(text.data(), text.size(), "r");
  std::string line;
  d->_load_paramset(d.get(), f, &line, "2.13.1");
  std::fclose(f);
  // The reader finds the end of its record by reading one line too far. That line stays in the
  // buffer for whoever reads the next record.
  if (next) *next = line;
  return d;
}

}  // namespace

TEST_F(WrapperTest, StatisticsRoundTrip) {
  device* d = make(11);
  set(d, -1, "HMSERIAL", "LEQ0123456:1");
  set(d, -1, "HMDATAPT", "TEMPERATURE");
  set(d, 1, "DATAPT", "TEMP");
  set(d, 1, "UNIT", "~B0C");
  set(d, 1, "HIDE_DPS", "1");
  set(d, 1, "HYSTERESIS", "0.25");
  set(d, 1, "SAMPLES", "7");
  set(d, 1, "BASEPT01", "0 0");
  set(d, 1, "BASEPT06", "-5.5 12");
  set(d, 1, "BASEPT07", "100");
  set(d, 1, "HISTORY_BUFFER", "25");
  set(d, 1, "HISTORY_WEIGHTED", "1");
  set(d, 1, "HISTORY_LEN", "60");
  set(d, 1, "HISTORY_UPDATE", "5");
  // The values cycle through 20 to 24, seven seconds apart, so that consecutive values differ and
  // the ring takes in many entries.
  for (int i = 0; i < 25; i++) {
    wraptest::fake_now += 7;
    check_subscribed_device("LEQ0123456:1", "TEMPERATURE", std::to_string(20 + i % 5).c_str());
  }
  const std::string first = saved(d);
  // The index in a SAM line counts from 0, so 5 is BASEPT06. It shows that points beyond the first
  // five reach the store.
  EXPECT_NE(first.find(" SAM 5 "), std::string::npos);
  // The header of another device follows the record, and the reader must not take it as part of
  // this one.
  const auto copy = loaded(11, first + "90 00012 HM-WS550STH-I\n");
  // Saving the copy again compares the stored fields in one go. The checks below cover what the
  // copy holds in memory, such as the unit in its decoded form.
  EXPECT_EQ(saved(copy.get()), first);
  const stat_wrapper* c = as_stat(copy.get());
  EXPECT_STREQ(c->unit, "\xB0" "C");
  EXPECT_EQ(c->samples, 7);
  EXPECT_EQ(c->history_fill, as_stat(d)->history_fill);
}

TEST_F(WrapperTest, TwentyFiveHistoryEntriesTakeThreeLinesEach) {
  device* d = make(12);
  set(d, -1, "USE_HMDATAPT", "0");
  set(d, 1, "HISTORY_BUFFER", "25");
  for (int i = 0; i < 25; i++) set(d, 1, "SET_STATE", std::to_string(i));
  const std::string text = saved(d);
  size_t hist = 0, hists = 0;
  // " HIST" is also found at the start of " HISTS", so six characters are compared to tell the
  // value lines from the weight lines.
  for (size_t at = text.find(" HIST"); at != std::string::npos; at = text.find(" HIST", at + 1))
    (text.compare(at, 6, " HISTS") == 0 ? hists : hist)++;
  EXPECT_EQ(hist, 3u);
  EXPECT_EQ(hists, 3u);
  const auto copy = loaded(12, text);
  const stat_wrapper* c = as_stat(copy.get());
  // An assertion that ends the test, because the loop below indexes the ring up to entry 24.
  ASSERT_EQ(c->history_count, 25);
  for (int i = 0; i < 25; i++) EXPECT_FLOAT_EQ(c->history[static_cast<size_t>(i)].value, static_cast<float>(i));
}

TEST_F(WrapperTest, StatisticsReaderDefaults) {
  // No PARAM line: two unset base points; PARAM without SAMPLES: 2.
  auto a = loaded(13, "'' '' 'STATE' ''\n HIDX 1 0 0 0 0 0\n");
  EXPECT_EQ(as_stat(a.get())->samples, 2);
  EXPECT_EQ(as_stat(a.get())->points[1].x, WRAP_UNSET);
  auto b = loaded(13, "'' '' 'STATE' ''\n PARAM 0 1\n");
  EXPECT_EQ(as_stat(b.get())->samples, 2);
  EXPECT_EQ(as_stat(b.get())->hide_dps, 1);
  // HISTORY_BUFFER 0 gives 1 and no ring; oversized numbers are held.
  auto c = loaded(13, "'' '' 'STATE' ''\n HIDX 0 5 3 2 10 10\n HIST 1 2 3\n");
  EXPECT_EQ(as_stat(c.get())->history_size, 1);
  EXPECT_TRUE(as_stat(c.get())->history.empty());
  // The three values of the HIST line have nowhere to go without a ring, and the count must not
  // claim otherwise.
  EXPECT_EQ(as_stat(c.get())->history_count, 0);
  auto e = loaded(13, "'x y' '' 'STATE' ''\n PARAM 4294967295 7 65535 -1 nan inf 99999999999 -5\n"
                      " HIDX 300 999 999 999 99999 -1\n HIST nan 1e50\n HISTS -1 99999999999\n");
  const stat_wrapper* s = as_stat(e.get());
  EXPECT_FALSE(s->src_address.has_value());  // not an address
  EXPECT_EQ(s->samples, 99);
  // Numbers beyond a field's range are held at its limit: 300 becomes 255, the largest ring. The
  // position must stay inside the ring and falls back to 0.
  EXPECT_EQ(s->history_size, 255);
  EXPECT_EQ(s->history_count, 255);
  EXPECT_EQ(s->history_pos, 0);
  EXPECT_EQ(s->hysteresis, 0);
  // nan and inf are read as 0, so that they cannot spread into later calculations.
  EXPECT_EQ(s->value, 0.0f);
  EXPECT_EQ(s->history[0].value, 0.0f);
  // 99999999999 does not fit 32 bits. It is held at the maximum, where a plain cut to 32 bits
  // would give 1215752191.
  EXPECT_EQ(s->history[1].weight, UINT32_MAX);
}

TEST_F(WrapperTest, SwitchTimeRoundTripAndSyscmdLines) {
  device* d = make(1002);
  set(d, -1, "HMSERIAL", "LEQ0123456:2");
  set(d, -1, "HMDATAPT", "STATE");
  set(d, -1, "TRIGGER_SET", "20.5");
  set(d, -1, "TRIGGER_CMP", "1");
  set(d, -1, "TIMER_SET", "90");
  set(d, 1, "TIME_ON_EVENT_SET", "30");
  set(d, 1, "CMD_EXEC_TRUE", "echo 'on'\nline two ~0A");
  set(d, 1, "CMD_EXEC_FALSE", "x");
  set(d, 3, "DEFINE_HOURS", "150");  // beyond a signed byte: up to a week of hours
  set(d, 1, "INHIBIT", "1");  // no command runs
  switch_wrapper* s = as_switch(d);
  // The tables are filled directly, which spares the test hours of ticking. The indexes lie away
  // from the start, so a store line that lost its offset would show.
  s->hour_on[4] = 77;
  s->hour_switches[4] = 3;
  s->week_on[100] = 1800;
  s->week_switches[100] = 9;
  // With comparison 1 a value below 20.5 switches on, so 3 starts both the 30 s event delay and
  // the 90 s timer. The 200 ticks let both run out before the record is saved.
  check_subscribed_device("LEQ0123456:2", "STATE", "3");
  tick(200);
  const std::string first = saved(d);
  const auto copy = loaded(1002, first);
  EXPECT_EQ(saved(copy.get()), first);
  EXPECT_EQ(as_switch(copy.get())->define_hours, 150);
  // The real line feed would break a store made of lines and has to be saved in another form. The
  // typed ~0A must still come back as those three characters and not as a line feed.
  EXPECT_EQ(as_switch(copy.get())->cmd_true, "echo 'on'\nline two ~0A");
  // SYSCMD with nothing behind the number leaves the command; x stores x.
  auto e = loaded(1002, "'' '' 0 0 0 0 0 0 0 0\n SYSCMD 1\n SYSCMD 0 x\n DON 9 1 2 3\n HON 500 -7\n");
  EXPECT_EQ(as_switch(e.get())->cmd_true, "");
  EXPECT_EQ(as_switch(e.get())->cmd_false, "x");
  // A slot covers 120 seconds, so 500 is held at 120. -7 becomes -1, the mark for no data.
  EXPECT_EQ(as_switch(e.get())->hour_on[0], 120);
  EXPECT_EQ(as_switch(e.get())->hour_on[1], -1);
}

TEST_F(WrapperTest, ThermostatRoundTripAndStatisticLinesNeedTheFlag) {
  device* d = make(2002);
  set(d, -1, "MODE", "3");
  set(d, 1, "HMSERIAL", "LEQ0000001:1");
  set(d, 1, "STATISTIC", "1");
  set(d, 1, "TEMP_OFFSET", "-0.5");
  set(d, 2, "USE_HMDATAPT", "1");
  set(d, 2, "HMSERIAL", "LEQ0000002:2");
  set(d, 2, "CONTROLLER", "1");
  set(d, 2, "XP", "2.5");
  set(d, 2, "CMD_EXEC", "echo $VALUE$");
  set(d, 3, "TZ", "600");
  set(d, 3, "CMD_EXEC_TRUE", "on");
  check_subscribed_device("LEQ0000001:1", "TEMPERATURE", "21.3");
  check_subscribed_device("LEQ0000001:1", "HUMIDITY", "55");
  tick(20);
  const std::string first = saved(d);
  // SIDX opens the statistic lines, which are in the text because STATISTIC was set to 1.
  EXPECT_NE(first.find(" SIDX "), std::string::npos);
  const auto copy = loaded(2002, first);
  EXPECT_EQ(saved(copy.get()), first);
  EXPECT_EQ(as_thermo(copy.get())->tmin[10], as_thermo(d)->tmin[10]);
  auto e = loaded(2002, "'' ''\n PARAM 0 2\n SIDX 5\n TMIN 1 2 3\n");
  // The PARAM line does not turn the statistic on, so SIDX and TMIN are passed over: the minimum
  // stays empty and the hour stays 0 instead of 5.
  EXPECT_EQ(as_thermo(e.get())->tmin[0], TH_EMPTY_MIN);
  EXPECT_EQ(as_thermo(e.get())->stat_hour, 0);
  auto f = loaded(2002, "'' ''\n PARPI 600 4 0 0 10 0 120 0 0 10000\n PARPW 5 9 0 99\n");
  EXPECT_EQ(as_thermo(f.get())->max_val, 1.0f);  // a zero scale is held at 1
  EXPECT_EQ(as_thermo(f.get())->pwm_cycle, 10);
  // The cycle of 5 is raised to the minimum of 10, and the on-time of 99 may not exceed that
  // cycle.
  EXPECT_EQ(as_thermo(f.get())->pwm_on, 10);
}

TEST_F(WrapperTest, KeyPanelRoundTripAndTheReaderStopsAtTheNextHeader) {
  device* d = make(3002);
  set(d, -1, "HMSERIAL", "LEQ1234567");
  // 0xE4 is 11 10 01 00, so LEDs 1 to 4 hold 0, 1, 2 and 3 and the four possible states are
  // covered. The store has it in decimal as 228.
  as_keys(d)->leds = 0xE4;
  const std::string first = saved(d);
  EXPECT_EQ(first, "'LEQ1234567' 0 228\n");
  std::string next;
  // The line with a leading blank counts as an unknown line of this record and is skipped. The one
  // without a blank is the next header and ends it.
  const auto copy = loaded(3002, first + " JUNK 1\n90 03003 HM-OU-LED16\n", &next);
  EXPECT_EQ(saved(copy.get()), first);
  EXPECT_EQ(next, "90 03003 HM-OU-LED16\n");
  // A first line that is not the family's is left for the store reader.
  loaded(3002, "EOF\n", &next);
  EXPECT_EQ(next, "EOF\n");
}

TEST_F(WrapperTest, WholeStoreReCreatesEveryKind) {
  std::filesystem::create_directories(root + "/tmp");
  std::filesystem::create_directories(root + "/root");
  // rootdir is global, so the old value is kept for the tests that run afterwards.
  const std::string saved_root = rootdir;
  rootdir = root + "/root/";
  working = 1;
  std::vector<std::pair<int, std::string>> before;
  // The thousands choose the kind: statistics, switch time, thermostat and key panel. The
  // thermostat has its HMSERIAL on channel 1, the others on -1.
  for (int n : {21, 1021, 2021, 3021}) {
    device* d = make(n);
    d->base = "HM-X";
    set(d, n < 3000 ? (n < 2000 ? -1 : 1) : -1, "HMSERIAL", "LEQ0000" + std::to_string(n) + ":1");
    before.push_back({n, saved(d)});
  }
  save_current_paramsets(SAVE_COPY_ALWAYS);
  while (device_list) internal_delete_device(device_list->type, device_list->serial);
  // The device list was emptied just before, so the devices found below come from the saved file.
  load_current_paramsets();
  for (auto& [n, text] : before) {
    device* d = internal_find_device(90, n);
    ASSERT_NE(d, nullptr) << n;
    EXPECT_EQ(saved(d), text);
    // 99 matches whichever channel has the parameter, which suits the kinds that keep HMSERIAL in
    // different places.
    EXPECT_NE(get_device_paramset_rec(d, 99, "HMSERIAL"), nullptr);
  }
  working = 0;
  rootdir = saved_root;
}
