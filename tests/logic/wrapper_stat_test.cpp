// The statistics wrapper: history ring, SET_STATE and controller events,
// hysteresis, base points, weighted history and bad values.
#include "logic/wrapper_history.h"
#include "tests/logic/wrapper_fixture.h"

namespace {

// Builds entries of value and weight in index order. The index matters for the ring tests, where
// the newest entry need not be the last one. A weight of 0 marks an empty slot.
std::vector<history_entry> ring_of(std::initializer_list<std::pair<float, uint32_t>> items) {
  std::vector<history_entry> out;
  for (auto [v, w] : items) out.push_back({v, w});
  return out;
}

}  // namespace

TEST(WrapperHistory, MedianMeanAndExtremes) {
  auto a = ring_of({{1, 1}, {5, 1}, {3, 1}});
  EXPECT_FLOAT_EQ(calc_median_sorted(a.data(), 3, false, -1), 3);
  auto b = ring_of({{1, 1}, {2, 1}, {3, 1}, {4, 1}});
  // With an even count the median is the mean of the two middle values, here 2 and 3.
  EXPECT_FLOAT_EQ(calc_median_sorted(b.data(), 4, false, -1), 2.5);
  auto c = ring_of({{10, 1}, {20, 1}, {30, 2}});
  // The weights add up to 4. Half of that is reached exactly at the end of the 20, so the result
  // lies midway between 20 and 30.
  EXPECT_FLOAT_EQ(calc_median_sorted(c.data(), 3, true, -1), 25);
  auto d = ring_of({{10, 30}, {20, 10}});
  // Weighted, this is (10 * 30 + 20 * 10) / 40 = 12.5. Unweighted, the same entries give 15, and a
  // count of 0 returns the default passed in.
  EXPECT_FLOAT_EQ(CalcMean(d.data(), 2, -1, true), 12.5);
  EXPECT_FLOAT_EQ(CalcMean(d.data(), 2, -1, false), 15);
  EXPECT_FLOAT_EQ(CalcMean(d.data(), 0, -1, false), -1);
  auto e = ring_of({{4, 1}, {-2, 0}, {9, 1}});
  EXPECT_FLOAT_EQ(CalcMin(e.data(), 3, 5), 4);  // the empty entry does not count
  EXPECT_FLOAT_EQ(CalcMax(e.data(), 3, 5), 9);
  EXPECT_EQ(GetHistoryFill(e.data(), 3), 2);
  EXPECT_FLOAT_EQ(calc_median_sorted(e.data(), 0, false, 7), 7);
}

TEST(WrapperHistory, TruncateKeepsTheNewestSecondsOnly) {
  // Newest at index 1, then 0, then 3 and 2 (wrapping).
  auto r = ring_of({{1, 50}, {2, 100}, {3, 40}, {4, 30}});
  TruncateHistorySec(r.data(), 4, 4, 1, 120, false);
  EXPECT_EQ(r[1].weight, 100u);  // newest kept whole
  EXPECT_EQ(r[0].weight, 20u);   // the rest up to 120 s
  EXPECT_EQ(r[3].weight, 0u);
  EXPECT_EQ(r[2].weight, 0u);
  auto s = ring_of({{1, 50}, {2, 200}});
  TruncateHistorySec(s.data(), 2, 2, 1, 120, true);
  // The newest entry alone exceeds the 120 s, so it is cut to 120 and nothing is left for the
  // older one.
  EXPECT_EQ(s[1].weight, 120u);
  EXPECT_EQ(s[0].weight, 0u);
}

TEST_F(WrapperTest, SetStateFeedsTheHistoryAndPublishesItsValues) {
  device* d = make(1);
  set(d, -1, "USE_HMDATAPT", "0");
  set(d, 1, "HISTORY_BUFFER", "5");
  // Takes away the events of the setup calls, so that the list read below starts with those of the
  // first SET_STATE.
  events();
  for (const char* v : {"1", "5", "3"}) {
    wraptest::fake_now += 60;
    set(d, 1, "SET_STATE", v);
  }
  const auto ev = events();
  EXPECT_DOUBLE_EQ(value_of(ev, "MEAN"), 3);
  EXPECT_DOUBLE_EQ(value_of(ev, "MEDIAN"), 3);
  EXPECT_DOUBLE_EQ(value_of(ev, "MIN"), 1);
  EXPECT_DOUBLE_EQ(value_of(ev, "MAX"), 5);
  // value_of takes the last event of a name: after the first value the fill was still 1.
  EXPECT_DOUBLE_EQ(value_of(ev, "HISTORY_FILL"), 3);
  EXPECT_DOUBLE_EQ(value_of(ev, "HISTORY_SEC"), 120);  // weights 1, 60, 60 less the oldest
  const std::vector<std::string> one = {"1.STATE",     "1.MEDIAN",       "1.MEAN",       "1.MIN",
                                        "1.MAX",       "1.HISTORY_FILL", "1.HISTORY_SEC"};
  const std::vector<std::string> all = names(ev);
  ASSERT_GE(all.size(), 7u);
  // The first value alone yields these seven events, STATE ahead of the statistics. The events of
  // the two later values follow them in the list.
  EXPECT_EQ(std::vector<std::string>(all.begin(), all.begin() + 7), one);
}

TEST_F(WrapperTest, ControllerEventsFeedTheSameWay) {
  device* d = make(2);
  set(d, -1, "HMSERIAL", "LEQ0123456:1");
  set(d, -1, "HMDATAPT", "TEMPERATURE");
  set(d, 1, "HISTORY_BUFFER", "5");
  events();
  for (const char* v : {"1", "5", "3"}) check_subscribed_device("LEQ0123456:1", "TEMPERATURE", v);
  // Both the channel and the datapoint have to match the configured source. The 99s would show up
  // in MAX if either check were missing.
  check_subscribed_device("LEQ0123456:1", "HUMIDITY", "99");
  check_subscribed_device("LEQ0123456:2", "TEMPERATURE", "99");
  const auto ev = events();
  EXPECT_DOUBLE_EQ(value_of(ev, "MAX"), 5);
  EXPECT_DOUBLE_EQ(value_of(ev, "MEAN"), 3);
  // Refused while the source is the controller datapoint.
  set(d, 1, "SET_STATE", "50");
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(get(d, 1, "MAX"), "5.000");
  // And no controller values while it is not.
  set(d, -1, "USE_HMDATAPT", "0");
  events();
  check_subscribed_device("LEQ0123456:1", "TEMPERATURE", "7");
  EXPECT_TRUE(events().empty());
}

TEST_F(WrapperTest, HistoryBufferOneOnlyPublishesTheValue) {
  device* d = make(3);
  set(d, -1, "USE_HMDATAPT", "0");
  events();
  set(d, 1, "SET_STATE", "4");
  // HISTORY_BUFFER is left at its default here. Without a ring there are no statistics to publish,
  // and their parameters do not exist either.
  EXPECT_EQ(names(events()), std::vector<std::string>{"1.STATE"});
  EXPECT_EQ(get_device_paramset_rec(d, 1, "MEAN"), nullptr);
}

TEST_F(WrapperTest, WithHysteresisTheValueIsNotPublishedButTheHistoryIs) {
  device* d = make(4);
  set(d, -1, "USE_HMDATAPT", "0");
  set(d, 1, "HISTORY_BUFFER", "3");
  set(d, 1, "HYSTERESIS", "0.5");
  events();
  set(d, 1, "SET_STATE", "20.1");
  const auto ev = events();
  EXPECT_EQ(names(ev).front(), "1.MEDIAN");
  // value_of gives NaN when the list holds no event of that name.
  EXPECT_TRUE(std::isnan(value_of(ev, "STATE")));
  // 20.1 / 0.5 is 40.2, which rounds to 40 steps, or 20.0.
  EXPECT_EQ(get(d, 1, "STATE"), "20.000");  // rounded to the step
}

TEST_F(WrapperTest, HeldSecondsAfterAColonBecomeTheWeight) {
  device* d = make(5);
  set(d, -1, "USE_HMDATAPT", "0");
  set(d, 1, "HISTORY_BUFFER", "4");
  set(d, 1, "SET_STATE", "21.5:300");
  const stat_wrapper* s = as_stat(d);
  EXPECT_FLOAT_EQ(s->history[0].value, 21.5f);
  // The 300 replaces the weight of 1 that a first entry gets without a colon.
  EXPECT_EQ(s->history[0].weight, 300u);
}

TEST_F(WrapperTest, BasePointsInterpolateAndSort) {
  device* d = make(6);
  set(d, -1, "USE_HMDATAPT", "0");
  set(d, 1, "BASEPT01", "10 100");
  set(d, 1, "BASEPT02", "0 0");  // the last point sorts them
  const stat_wrapper* s = as_stat(d);
  // Coordinates are kept as integers in thousandths. With two samples, writing BASEPT02 completes
  // the set and triggers the sort, so the point written as BASEPT01 moves to index 1 and is read
  // back as BASEPT02.
  EXPECT_EQ(s->points[0].x, 0);
  EXPECT_EQ(s->points[1].x, 10000);
  EXPECT_EQ(s->points[1].y, 100000);
  EXPECT_EQ(get(d, 1, "BASEPT02"), "10.00 100.00");
  set(d, 1, "SET_STATE", "2.5");
  // 2.5 lies a quarter of the way from x 0 to x 10, so y is a quarter of 100.
  EXPECT_EQ(get(d, 1, "STATE"), "25.000");
  // More points are declared by name; a missing y unsets y.
  set(d, 1, "SAMPLES", "3");
  EXPECT_NE(get_device_paramset_rec(d, 1, "BASEPT03"), nullptr);
  set(d, 1, "BASEPT03", "20");
  EXPECT_EQ(get(d, 1, "BASEPT03"), "20.00");
  EXPECT_EQ(s->points[2].y, WRAP_UNSET);
  set(d, 1, "SAMPLES", "1000");
  // 1000 is held at 99, the highest number that fits the two digits of a BASEPT name.
  EXPECT_EQ(s->samples, 99);
  EXPECT_NE(get_device_paramset_rec(d, 1, "BASEPT99"), nullptr);
}

TEST_F(WrapperTest, BadValuesNeitherCrashNorEnterTheHistory) {
  device* d = make(7);
  set(d, -1, "HMSERIAL", "LEQ0123456:1");
  set(d, -1, "HMDATAPT", "STATE");
  set(d, 1, "HISTORY_BUFFER", "4");
  check_subscribed_device("LEQ0123456:1", "STATE", "2");
  events();
  const std::string huge(5000, '9');
  // 1e39 and 1e300 are valid doubles but overflow a float, and the 5000 digits overflow both. The
  // lone colon has held seconds' syntax but no value in front of it.
  for (const char* bad : {"", "abc", "nan", "-nan", "inf", "1e39", "1e300", huge.c_str(), ":", "--1"})
    check_subscribed_device("LEQ0123456:1", "STATE", bad);
  check_subscribed_device("LEQ0123456:1", "STATE", nullptr);
  EXPECT_TRUE(events().empty());
  const stat_wrapper* s = as_stat(d);
  // The good 2 from before the loop is still the sole entry. A bad value taken as 0 would raise
  // the count and pull the mean below 2.
  EXPECT_EQ(s->history_count, 1);
  EXPECT_EQ(get(d, 1, "MEAN"), "2.000");
}

TEST_F(WrapperTest, WeightedHistoryCreditsHeldTimeAndTheClockCannotGoBack) {
  device* d = make(8);
  set(d, -1, "USE_HMDATAPT", "0");
  set(d, 1, "HISTORY_BUFFER", "10");
  set(d, 1, "HISTORY_WEIGHTED", "1");
  set(d, 1, "HISTORY_UPDATE", "1");
  ASSERT_NE(get_device_paramset_rec(d, 1, "HISTORY_LEN"), nullptr);
  set(d, 1, "SET_STATE", "10");  // {10, 1}
  wraptest::fake_now += 30;
  set(d, 1, "SET_STATE", "20");  // 30 s credited to 10
  wraptest::fake_now += 10;
  set(d, 1, "SET_STATE", "20");  // {20, 10}
  const stat_wrapper* s = as_stat(d);
  // 31 is the starting weight of 1 plus the 30 s that 10 was held. The 20 has 10 and not 11,
  // because its entry is made with the time it was held rather than with a starting 1.
  EXPECT_EQ(s->history[0].weight, 31u);
  EXPECT_EQ(s->history[1].weight, 10u);
  // The clock steps back an hour: the smallest step, not a huge weight.
  wraptest::fake_now -= 3600;
  set(d, 1, "SET_STATE", "30");
  EXPECT_EQ(s->history[1].weight, 10u);
  // The 30 is known as the current value but has no entry yet. It gets one further down, when the
  // update timer credits its first minute.
  EXPECT_EQ(s->history_count, 2);
  // The update timer credits an unchanged value after HISTORY_UPDATE minutes.
  events();
  tick(61);
  const auto ev = events();
  EXPECT_FALSE(std::isnan(value_of(ev, "HISTORY_SEC")));
  EXPECT_EQ(s->history[2].value, 30.0f);
  // The credit is given when the minute is full, at 60 s. The 61st tick adds nothing more.
  EXPECT_EQ(s->history[2].weight, 60u);
}

TEST_F(WrapperTest, HistoryParametersFollowTheBufferAndHideDps) {
  device* d = make(9);
  set(d, 1, "HISTORY_BUFFER", "2");
  const param_rec* mean = get_device_paramset_rec(d, 1, "MEAN");
  ASSERT_NE(mean, nullptr);
  EXPECT_EQ(param_flags(mean), PF_VISIBLE);
  EXPECT_EQ(*d->firmware, "");  // re-announced
  set(d, 1, "HIDE_DPS", "1");
  // Hiding changes the flag and keeps the parameter, whereas a buffer of 1 below removes it.
  EXPECT_EQ(param_flags(get_device_paramset_rec(d, 1, "MEAN")), PF_INTERNAL);
  set(d, 1, "HISTORY_BUFFER", "1");
  EXPECT_EQ(get_device_paramset_rec(d, 1, "MEAN"), nullptr);
  set(d, 1, "DATAPT", "POWER");
  // DATAPT names the value parameter itself, so setting it replaces STATE by POWER instead of
  // adding a second one.
  EXPECT_NE(get_device_paramset_rec(d, 1, "POWER"), nullptr);
  EXPECT_EQ(get_device_paramset_rec(d, 1, "STATE"), nullptr);
  set(d, -1, "USE_HMDATAPT", "0");
  EXPECT_EQ(get_device_paramset_rec(d, -1, "HMSERIAL"), nullptr);
  set(d, 1, "UNIT", "~B0C'");
  // ~ and two hex digits stand for one byte. The apostrophe comes back escaped although it was set
  // plain, since store lines enclose their strings in apostrophes.
  EXPECT_EQ(get(d, 1, "UNIT"), "~B0C~27");
  // The literal is split because C is a hex digit and would otherwise be read as part of the \x
  // escape.
  EXPECT_STREQ(as_stat(d)->unit, "\xB0" "C'");
}
