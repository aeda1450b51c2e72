// Parameter writes of the transmitters and sensors (types 33, 34, 35): the
// value conventions, teach mode, reachability, statistics, profiles that
// declare the device anew, and bad values of every kind.
#include "tests/enocean/enocean_set_fixture.h"

namespace {

// No gateway is connected: these settings are checked through device fields, declarations and
// events, not through telegrams.
class EnoSetSensors : public EnoSetTest {};

TEST_F(EnoSetSensors, KeySwitchSettingsFollowTheValueConventions) {
  device* d = make(33, 1, "3");
  auto* r = as<eno_rps_device>(d);
  set(d, -1, "LONGPRESS_TIME", "0.55");
  EXPECT_EQ(r->longpresstime, 5) << "tenths, truncated";
  const uint32_t before = r->flags;
  set(d, -1, "MSG_FOR_POS_B", "7");
  // The setting lives in bits 12 and 13. Comparing the whole flag word with the earlier one
  // catches a write that spills into a neighbour.
  EXPECT_EQ(r->flags, (before & ~(3u << 12)) | 3u << 12) << "clamped to 3, other bits kept";
  set(d, -1, "CODE", "01A2B3C4");
  EXPECT_EQ(esp_id_number(r->code), 0x01A2B3C4u);
  set(d, -1, "LEARN", "1");
  // Entering teach mode forgets the ID just written, so the device is free for the next sender.
  EXPECT_EQ(r->code, 0u);
  EXPECT_TRUE(r->flags & 1);
  set(d, 3, "CMD_EXEC_TRUE", "echo three");
  EXPECT_EQ(r->cmd_exec_true[2], "echo three");
  EXPECT_EQ(get(d, 3, "CMD_EXEC_TRUE"), "echo three");
  EXPECT_EQ(d->_set_parameter(d, 9, "CMD_EXEC_TRUE", "echo nine"), 0) << "channels 1-8 only";

  device* smoke = make(33, 2, "-4");
  auto* s = as<eno_rps_device>(smoke);
  // Both direct calls return 0, so the result cannot tell a stored value from an ignored one; db0
  // has to be read. It is still -1 after the channel write.
  EXPECT_EQ(smoke->_set_parameter(smoke, 1, "DB0", "a5"), 0);
  EXPECT_EQ(s->db0, -1) << "DB0 only at the device level";
  EXPECT_EQ(smoke->_set_parameter(smoke, -1, "DB0", "a5"), 0);
  EXPECT_EQ(s->db0, 0xA5);
  // A state set by hand gives RESET something to clear. The write returns 1, so the fixture adds
  // no echo and the STATE event comes from the device.
  s->state = 0x30;
  events();
  EXPECT_EQ(set(smoke, 1, "RESET", "1"), 1);
  EXPECT_EQ(s->state, 0);
  EXPECT_EQ(events(), std::vector<std::string>{"1.STATE=0"});
}

TEST_F(EnoSetSensors, CyclicInfoReportsUnreachOnlyWhenItChanges) {
  device* contact = make(34, 1);
  device* temp = make(35, 1001);
  auto* c = as<eno_contact_device>(contact);
  set(contact, -1, "CYCLIC_INFO_MSG", "1");
  EXPECT_TRUE(events().empty()) << "already on";
  // Calling the slot directly shows the device's own return value and events, without the echo
  // that set() may add. Switching the check off reports the device as reachable.
  EXPECT_EQ(contact->_set_parameter(contact, -1, "CYCLIC_INFO_MSG", "0"), 1);
  EXPECT_EQ(events(), std::vector<std::string>{"0.UNREACH=0"});
  EXPECT_EQ(temp->_set_parameter(temp, -1, "CYCLIC_INFO_MSG", "1"), 1) << "unchanged: 1, no event";
  EXPECT_TRUE(events().empty());

  set(contact, -1, "CODE", "01020304");
  EXPECT_EQ(c->lastts, now()) << "a new ID starts its silence now";
  advance(5);
  set(contact, -1, "CODE", "01020304");
  // The clock moved on by 5 seconds first; otherwise a wrongly restarted silence would carry the
  // same time and pass unnoticed.
  EXPECT_EQ(c->lastts, now() - 5) << "the same ID changes nothing";
  set(contact, -1, "LEARN", "1");
  EXPECT_EQ(c->code, 0u);
  EXPECT_EQ(c->lastts, 0);
}

TEST_F(EnoSetSensors, ConversionsOfTheSensorKinds) {
  device* tracker = make(35, 1);
  device* panel = make(35, 6001);
  device* gas = make(35, 10001);
  set(tracker, 3, "LOW_BAT_LIMIT", "2.6");
  EXPECT_EQ(as<eno_tracker_device>(tracker)->lowbatlimit, 92) << "trunc(836) / 9";

  auto* p = as<eno_panel_device>(panel);
  // Inputs end on one of a few fixed steps, in hundredths. 0.16 goes up to 20 while 0.15 goes down
  // to 10, 0.3 becomes 25, and a negative value ends at 10.
  const struct {
    const char* value;
    uint16_t step;
  } steps[] = {{"0.5", 50}, {"0.3", 25}, {"0.16", 20}, {"0.15", 10}, {"1", 100}, {"-4", 10}};
  for (const auto& s : steps) {
    set(panel, 3, "SETPOINT_STEP", s.value);
    EXPECT_EQ(p->setpoint_step, s.step) << s.value;
  }
  // The parameter is a position in a list, and the stored profile number is not a fixed distance
  // from it: 12 gives 13 but 13 gives 16. Reading must therefore map back through the list.
  const struct {
    const char* index;
    uint8_t eep;
  } profiles[] = {{"13", 16}, {"12", 13}, {"0", 1}};
  for (const auto& e : profiles) {
    set(panel, -1, "EEP", e.index);
    EXPECT_EQ(p->eep, e.eep) << e.index;
    EXPECT_EQ(get(panel, -1, "EEP"), e.index) << "reads back as the list index";
  }
  set(panel, 1, "TEMP_OFFSET", "0.31");
  // 31 hundredths lie nearer to 40 than to 20. Below, -130 goes to -150, so negative offsets round
  // to the nearest multiple as well.
  EXPECT_EQ(p->tempoffset, 40) << "hundredths rounded to 0.2";
  set(panel, 1, "HUM_OFFSET", "-1.3");
  EXPECT_EQ(p->humoffset, -150) << "hundredths rounded to 0.5";

  // VALUE_FILTER: index 0 is ALL, index 21 is "20: Ammoniac", 22 "22: ...".
  auto* g = as<eno_gas_device>(gas);
  // Up to index 21 the filter is one less than the index; from 22 on the two are equal, because
  // the list has no entry for filter 21. The rows at 21 and 22 pin both sides of that gap.
  const struct {
    const char* index;
    int8_t filter;
  } filters[] = {{"0", -1}, {"1", 0}, {"21", 20}, {"22", 22}, {"36", 36}};
  for (const auto& f : filters) {
    gas->_set_parameter(gas, 1, "VALUE_FILTER", f.index);
    EXPECT_EQ(g->valuefilter, f.filter) << f.index;
    EXPECT_EQ(get(gas, 1, "VALUE_FILTER"), f.index);
  }
  set(gas, -1, "EEP", "4");
  EXPECT_EQ(g->eep, 7);
  EXPECT_EQ(g->dps, 0x70);
  // The loop above left the filter at 36, so -1 here can only come from the profile change.
  EXPECT_EQ(g->valuefilter, -1) << "a new profile shows every value";
  set(gas, -1, "EEP", "0");
  EXPECT_EQ(g->eep, 2);
  EXPECT_EQ(g->dps, 9);
  set(gas, -1, "EEP", "9");
  EXPECT_EQ(g->eep, 12);
}

TEST_F(EnoSetSensors, PanelSetPointIsReportedOnBothChannels) {
  device* panel = make(35, 6001);
  auto* p = as<eno_panel_device>(panel);
  events();
  EXPECT_EQ(set(panel, 2, "SETPOINT", "21.5"), 1);
  // Set points are kept in hundredths, and one write on channel 2 is reported on channels 2 and 3
  // alike.
  EXPECT_EQ(p->setpoint, 2150);
  EXPECT_EQ(events(), (std::vector<std::string>{"2.SETPOINT=21.50", "3.SETPOINT=21.50"}));
  // The field is set directly, which leaves the declarations as they are, and the slot is then
  // called itself. The refusal is thus the device's own: it returns 0 and keeps 2150.
  p->eep = 25;  // a profile whose set point only the panel sets
  EXPECT_EQ(panel->_set_parameter(panel, 2, "SETPOINT", "18"), 0);
  EXPECT_EQ(p->setpoint, 2150);
}

TEST_F(EnoSetSensors, StatisticsComeAndGoWithTheirDeclarations) {
  device* d = make(35, 1001);
  auto* t = as<eno_temp_device>(d);
  const int internal = PF_INTERNAL, visible = PF_VISIBLE;
  ASSERT_FALSE(t->stat);
  ASSERT_NE(get_device_paramset_rec(d, 1, "RESET"), nullptr);
  // Without a statistics block RESET is still declared but marked internal. Switching the
  // statistics on or off changes that mark.
  EXPECT_EQ(param_flags(get_device_paramset_rec(d, 1, "RESET")), internal);
  events();
  EXPECT_EQ(set(d, 1, "STATISTIC", "1"), 1) << "switching on resets the new block";
  ASSERT_TRUE(t->stat);
  EXPECT_EQ(param_flags(get_device_paramset_rec(d, 1, "RESET")), visible);
  EXPECT_EQ(param_flags(get_device_paramset_rec(d, 1, "TEMP_MIN_24H")), visible);
  EXPECT_EQ(events(), (std::vector<std::string>{"1.TEMPERATURE=0.00", "1.TEMP_MIN_24H=0.00", "1.TEMP_MAX_24H=0.00"}));
  // make() filled in the firmware text to count the device as announced; an existing but empty
  // text marks it as due again.
  EXPECT_TRUE(d->firmware && d->firmware->empty()) << "announced again";
  // A made-up minimum in one slot proves that RESET clears the stored hours and not just the
  // reported minimum.
  t->stat->TMIN[3] = -500;
  EXPECT_EQ(set(d, 1, "RESET", "1"), 1);
  EXPECT_EQ(t->stat->TMIN[3], WEATHER_NO_MIN);
  EXPECT_EQ(set(d, 1, "STATISTIC", "0"), 0);
  EXPECT_FALSE(t->stat);
  EXPECT_EQ(param_flags(get_device_paramset_rec(d, 1, "RESET")), internal);
  EXPECT_EQ(set(d, 1, "RESET", "1"), 0) << "no block, no reset";

  // A new sensor starts its statistics over, with a block afterwards.
  t->temp = 2100;
  // STATISTIC was switched off just above, yet a new ID leaves a block behind. The old temperature
  // of 2100 is dropped and the silence is counted from now.
  EXPECT_EQ(set(d, -1, "CODE", "01020304"), 1);
  EXPECT_TRUE(t->stat);
  EXPECT_EQ(t->temp, 0);
  EXPECT_EQ(t->lastts, now());

  device* occ = make(35, 3001);
  auto* o = as<eno_occupancy_device>(occ);
  set(occ, 2, "STATISTIC", "1");
  EXPECT_TRUE(o->stat);
  set(occ, -1, "EEP", "3");
  EXPECT_EQ(o->eep, 4);
  EXPECT_FALSE(o->stat) << "the profile without statistics drops the block";
  EXPECT_FALSE(o->flags & 8);
}

TEST_F(EnoSetSensors, ProfileAndRingChangesDeclareTheDeviceAnew) {
  device* light = make(35, 4001);
  auto* l = as<eno_light_device>(light);
  // A median needs more than one stored value, so it stays internal until the ring is longer than
  // 1.
  EXPECT_EQ(param_flags(get_device_paramset_rec(light, 1, "MEDIAN")), PF_INTERNAL);
  set(light, 1, "HISTORY_BUFFER", "5");
  EXPECT_EQ(l->hist_size, 5);
  EXPECT_EQ(l->hist.size(), 5u);
  EXPECT_EQ(param_flags(get_device_paramset_rec(light, 1, "MEDIAN")), PF_VISIBLE);
  set(light, 1, "HISTORY_BUFFER", "300");
  EXPECT_EQ(l->hist_size, 255);
  set(light, 1, "HISTORY_BUFFER", "-3");
  // -3 is held at 1, and size 1 means no ring at all: the buffer is empty and MEDIAN is internal
  // again.
  EXPECT_EQ(l->hist_size, 1);
  EXPECT_TRUE(l->hist.empty());
  EXPECT_EQ(param_flags(get_device_paramset_rec(light, 1, "MEDIAN")), PF_INTERNAL);

  device* multi = make(35, 7001);
  auto* m = as<eno_multi_device>(multi);
  set(multi, -1, "EEP", "8");  // a window handle profile
  ASSERT_NE(get_device_paramset_rec(multi, 3, "MSG_FOR_POS_A"), nullptr);
  set(multi, 1, "SHUTTER_CONTACT", "1");
  EXPECT_TRUE(m->flags & (1u << 11));
  // The write rebuilt the declarations, so a record pointer fetched earlier may be stale. Look
  // parameters up again after such a write, as done here.
  EXPECT_EQ(get_device_paramset_rec(multi, 3, "MSG_FOR_POS_A"), nullptr) << "a contact has no positions";
  set(multi, -1, "EEP", "9");
  EXPECT_FALSE(m->flags & (1u << 11)) << "a new profile clears the contact setting";

  device* meter = make(35, 9001);
  auto* mt = as<eno_meter_device>(meter);
  ASSERT_EQ(meter->channels, 16);
  // Channel 2 is entry 1 of the array. The reset must bring the divisor back to 1, not to 0 like
  // the counters.
  mt->ch[1].num1 = 500;
  mt->ch[1].div1 = 10;
  mt->ch[1].dsum[4] = 7;
  events();
  EXPECT_EQ(meter->_set_parameter(meter, 17, "RESET", "1"), 0) << "no channel 17";
  EXPECT_EQ(set(meter, 2, "RESET", "1"), 1);
  EXPECT_EQ(mt->ch[1].num1, 0u);
  EXPECT_EQ(mt->ch[1].div1, 1);
  EXPECT_EQ(mt->ch[1].dsum[4], 0u);
  EXPECT_EQ(events().size(), 4u);
  set(meter, 2, "ACTIVE", "0");
  // Bit 5 holds the ACTIVE setting of channel 2.
  EXPECT_FALSE(mt->flags & (1u << 5));
}

TEST_F(EnoSetSensors, OccupancyTimerAndWeatherStationMarks) {
  device* occ = make(35, 3001);
  auto* o = as<eno_occupancy_device>(occ);
  // The state is set by hand as if motion had been reported; TIMER_SET then starts the hold at
  // once.
  o->state = 1;
  set(occ, 1, "TIMER_SET", "60");
  EXPECT_EQ(o->timer, now() + 60) << "motion reported: the hold starts";
  EXPECT_EQ(o->timer_set, 60);
  set(occ, 1, "TIMER_SET", "30");
  // The second write does not give now plus 30: it sets the end of the running hold to the present
  // moment.
  EXPECT_EQ(o->timer, now()) << "a running hold ends at the next timer run";

  device* ws = make(35, 5001);
  auto* w = as<eno_weather_device>(ws);
  // Leftovers of the old sensor, which a new ID must wipe along with its readings.
  w->flags |= 1u << 8;
  w->wind = 33;
  set(ws, -1, "CODE", "01020305");
  EXPECT_EQ(w->wind, 0);
  EXPECT_FALSE(w->flags & (1u << 8));
  EXPECT_EQ(w->flags & (3u << 10), 3u << 10) << "every value goes out with the next telegram";
  set(ws, 1, "TEMP_OFFSET", "-1.25");
  // -12.5 tenths round away from zero to -13.
  EXPECT_EQ(w->tempoffset, -13) << "tenths";
}

// Every writable setting of every kind with values that are no numbers,
// empty, huge or 10 KB long: nothing crashes and no field wraps.
TEST_F(EnoSetSensors, BadValuesAreHeldOrIgnoredNeverWrapped) {
  // For type 35 the serial range chooses the kind of sensor, so the table takes one serial from
  // each range.
  const struct {
    int type;
    int serial;
    const char* control;
  } kinds[] = {{33, 1, "4"},     {34, 1, nullptr},   {35, 1, nullptr},   {35, 1001, nullptr}, {35, 2001, nullptr},
               {35, 3001, nullptr}, {35, 4001, nullptr}, {35, 5001, nullptr}, {35, 6001, nullptr}, {35, 7001, nullptr},
               {35, 8001, nullptr}, {35, 9001, nullptr}, {35, 10001, nullptr}};
  const std::string big(10240, '7');
  const std::vector<std::string> values = {"", "abc", "nan", "inf", "-inf", "1e300", "-1e300", "99999999999999999999",
                                           "-99999999999", "0x7FFFFFFF", big, std::string(10240, 'x')};
  for (const auto& k : kinds) {
    device* d = make(k.type, k.serial, k.control);
    ASSERT_NE(d, nullptr);
    // The names are copied before the first write because a write can declare the device anew,
    // which would pull the list away under a loop walking it. A name that a profile change removed
    // still reaches the device, since set() then calls the slot directly.
    std::vector<std::pair<int, std::string>> names;
    for (const param_rec* p = d->params; p; p = p->next)
      if (param_operations(p) & OP_WRITE) names.push_back({static_cast<int16_t>(p->channel), param_name(p)});
    for (const auto& [channel, name] : names)
      for (const std::string& v : values) set(d, static_cast<int16_t>(channel), name.c_str(), v);
    // Reads away this device's events so they do not pile up over the kinds.
    events();
  }
  auto* light = as<eno_light_device>(internal_find_device(35, 4001));
  EXPECT_GE(light->hist_size, 1);
  // The ring must match its size setting whatever was written last; a size of 1 goes with an empty
  // ring.
  EXPECT_EQ(light->hist.size(), light->hist_size > 1 ? light->hist_size : 0u);
  auto* panel = as<eno_panel_device>(internal_find_device(35, 6001));
  EXPECT_LE(panel->setpoint_step, 100);
  auto* tracker = as<eno_tracker_device>(internal_find_device(35, 1));
  EXPECT_GE(tracker->longpresstime, 0);
  // The last value written is 10240 letters long, and a command text keeps it whole.
  EXPECT_EQ(as<eno_rps_device>(internal_find_device(33, 1))->cmd_exec_true[0].size(), 10240u);
}

}  // namespace
