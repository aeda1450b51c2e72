// Parameter declarations that follow a device's state: key layouts, EEP
// profiles, settings and what a device reported; the removal and
// re-declaration of a channel's settings; the channel and part arguments.
#include <gtest/gtest.h>

#include "tests/enocean/enocean_fixture.h"

namespace {

using list = std::vector<std::string>;
// The channel number that names, rec and flags take for the device level itself; sync uses 0xFFFF
// for the same level.
constexpr int DEV = -1;
// Compared with a record's whole flag value, so an extra flag bit fails a test too. A parameter
// that does not apply often stays declared as internal instead of being removed, and the tests
// tell these two outcomes apart.
constexpr int V = PF_VISIBLE, I = PF_INTERNAL;

class EnoDeclare : public EnoEnv {};

// The layout text "3" gives three key channels. The lists are compared in order, so the sequence
// of declaration is part of what is checked. DB0 sits in the values of channel 1 here, but among
// the device settings of the second device type.
TEST_F(EnoDeclare, KeySwitchOfThreeKeys) {
  device* d = create(33, 1, "3");
  EXPECT_EQ(names(d, DEV, PS_MASTER),
            (list{"DEVICE", "CODE", "LONGPRESS_TIME", "INSTANT_LONGPRESS", "LEARN", "INHIBIT"}));
  for (int c = 1; c <= 3; c++) EXPECT_EQ(names(d, c, PS_MASTER), (list{"CMD_EXEC_TRUE", "CMD_EXEC_FALSE"}));
  EXPECT_EQ(names(d, 0, PS_VALUES), (list{"RSSI_PEER", "LOWBAT"}));
  EXPECT_EQ(names(d, 1, PS_VALUES), (list{"PRESS_SHORT", "PRESS_LONG", "WORKING", "KEYPRESS_TIME", "DB0", "INHIBIT"}));
  EXPECT_EQ(names(d, 2, PS_VALUES), (list{"PRESS_SHORT", "PRESS_LONG", "WORKING", "KEYPRESS_TIME", "INHIBIT"}));
  EXPECT_EQ(names(create(33, 2), DEV, PS_MASTER),
            (list{"DEVICE", "CODE", "DB0", "LONGPRESS_TIME", "INSTANT_LONGPRESS", "LEARN", "INHIBIT"}));
}

TEST_F(EnoDeclare, OneChannelSensorsByLayout) {
  // A negative layout makes a sensor with one channel instead of keys, and the number decides
  // which parameters that channel gets.
  EXPECT_EQ(names(create(33, 1, "-4"), 1, PS_VALUES), (list{"STATE", "RESET", "INHIBIT"}));
  device* sw = create(33, 2, "-3");
  EXPECT_EQ(names(sw, 1, PS_MASTER), (list{"INVERT", "CMD_EXEC_TRUE", "CMD_EXEC_FALSE"}));
  EXPECT_STREQ(param_control(rec(sw, 1, "STATE")), "SWITCH.STATE");
  device* handle = create(33, 3, "-1");
  EXPECT_EQ(names(handle, DEV, PS_MASTER), (list{"DEVICE", "CODE", "LEARN"})) << "no INHIBIT for a handle";
  EXPECT_EQ(names(handle, 1, PS_MASTER), (list{"MSG_FOR_POS_C", "MSG_FOR_POS_B", "MSG_FOR_POS_A"}));
  EXPECT_EQ(names(handle, 1, PS_VALUES), (list{"STATE"}));
  // A layout of no kind: the device level and channel 0 only.
  auto* none = as<eno_rps_device>(create(33, 4));
  // Takes away what create declared for the default layout, so that the lists below show only what
  // the sync with the changed fields brings.
  del_device_paramset(none, 99, 0, nullptr);
  none->rocker = -7;
  none->channels = 2;
  // Channel 99 stands for the device level and all channels, and part 0 for both parameter sets;
  // part 1 is MASTER alone and part 2 VALUES alone.
  sync(none, 99, 0);
  EXPECT_EQ(names(none, DEV, PS_MASTER), (list{"DEVICE", "CODE", "LEARN", "INHIBIT"}));
  EXPECT_TRUE(names(none, 1, PS_MASTER).empty());
  EXPECT_TRUE(names(none, 1, PS_VALUES).empty());
}

TEST_F(EnoDeclare, ChannelAndPartArguments) {
  // Adds the device without declaring anything, unlike create, so the effect of each single sync
  // can be seen from an empty list.
  device* contact = internal_add_device(34, 1, nullptr, 0, nullptr, nullptr);
  sync(contact, 0xFFFF, 2);
  sync(contact, 1, 1);
  sync(contact, 99, 3);
  // None of the three calls had anything to declare: the device level has no VALUES, channel 1 of
  // this contact has no MASTER settings, and 3 is not a part.
  EXPECT_EQ(contact->params, nullptr);
  sync(contact, 0, 0);
  EXPECT_EQ(names(contact, 0, PS_VALUES), (list{"RSSI_PEER", "UNREACH"}));
  EXPECT_TRUE(names(contact, DEV, PS_MASTER).empty());
  sync(contact, 0xFFFF, 1);
  EXPECT_EQ(names(contact, DEV, PS_MASTER), (list{"DEVICE", "CODE", "CYCLIC_INFO_MSG", "LEARN"}));

  // A second full pass changes nothing and keeps the records and their values.
  device* d = create(36, 1, "2");
  param_rec* level = const_cast<param_rec*>(rec(d, 1, "STATE"));
  // A mark in the memory that belongs to the record. If the second pass built the record anew, the
  // mark would be lost; 0.75 is exact in binary, so it can be compared for equality.
  param_level_memory(d, level)->last_set = 0.75f;
  size_t count = 0;
  for (const param_rec* p = d->params; p; p = p->next) count++;
  sync(d, 99, 0);
  size_t again = 0;
  for (const param_rec* p = d->params; p; p = p->next) again++;
  EXPECT_EQ(again, count);
  // The same address means the record was updated in place. Other tests here rely on that when
  // they keep a record pointer across a sync.
  EXPECT_EQ(rec(d, 1, "STATE"), level);
  EXPECT_EQ(param_level_memory(d, level)->last_set, 0.75f);
}

TEST_F(EnoDeclare, SensorsFollowProfileHistoryAndStatistics) {
  auto* light = as<eno_light_device>(create(35, 4001));
  EXPECT_EQ(flags(light, 1, "MEDIAN"), I);
  // Median and mean need a history, so a size above zero turns them from internal to visible at
  // the next sync of the channel's values.
  light->hist_size = 5;
  sync(light, 1, 2);
  EXPECT_EQ(flags(light, 1, "MEDIAN"), V);
  EXPECT_EQ(flags(light, 1, "MEAN"), V);
  EXPECT_EQ(flags(light, 1, "BAT_VOLTAGE"), V) << "profile index 1";
  EXPECT_EQ(flags(light, 1, "TEMPERATURE"), I);

  auto* occ = as<eno_occupancy_device>(create(35, 3001));
  occ->eep = 6;  // 4BS-07-02
  sync(occ, 99, 0);
  EXPECT_EQ(flags(occ, 1, "BRIGHTNESS"), I);
  EXPECT_EQ(flags(occ, 2, "BRIGHTNESS"), I);
  EXPECT_EQ(flags(occ, 2, "TEMPERATURE"), I);
  EXPECT_EQ(flags(occ, 1, "MOTION"), V);

  auto* temp = as<eno_temp_device>(create(35, 1001));
  EXPECT_EQ(flags(temp, 1, "RESET"), I);
  EXPECT_EQ(flags(temp, 1, "TEMP_MIN_24H"), I);
  // Without statistics the reset and the 24-hour extremes are internal; once the object exists,
  // the sync shows them.
  temp->stat.reset(init_weather_stat(nullptr, 1));
  sync(temp, 1, 0);
  EXPECT_EQ(flags(temp, 1, "RESET"), V);
  EXPECT_EQ(flags(temp, 1, "TEMP_MAX_24H"), V);

  EXPECT_EQ(names(create(35, 1), 0, PS_VALUES), (list{"LOWBAT", "RSSI_PEER"})) << "a tracker has no UNREACH";
}

TEST_F(EnoDeclare, RoomPanelSetPointVariants) {
  auto* panel = as<eno_panel_device>(create(35, 6001));
  panel->eep = 0x1D;
  sync(panel, 99, 2);
  // Fetched once and read again after the second profile is synced, which works because the sync
  // changes the existing record.
  const param_rec* sp = rec(panel, 2, "SETPOINT");
  EXPECT_EQ(param_operations(sp), OP_READ | OP_EVENT);
  EXPECT_EQ(param_max(sp).f, 100.0f);
  EXPECT_EQ(param_dflt(sp).f, 50.0f);
  EXPECT_STREQ(param_unit(sp), "%");
  EXPECT_EQ(flags(panel, 1, "HUMIDITY"), V);
  // With this profile the set point can be written but is internal, so operations and visibility
  // have to be checked separately.
  panel->eep = 0x0B;
  sync(panel, 99, 2);
  EXPECT_EQ(param_operations(sp), OP_READ | OP_WRITE | OP_EVENT);
  EXPECT_EQ(param_flags(sp), I);
  EXPECT_EQ(flags(panel, 1, "HUMIDITY"), I);
  EXPECT_EQ(flags(panel, 3, "VALUE"), V);
  EXPECT_EQ(flags(panel, 3, "SPEED"), I);
}

TEST_F(EnoDeclare, MultifunctionSensorRegroupsItsChannelSettings) {
  auto* m = as<eno_multi_device>(create(35, 7001));
  // The profile index counts from zero, so 8 selects the ninth profile. Its handle positions are
  // settings of channel 3 as long as the shutter contact is off.
  m->eep = 8;  // 4BS-14-09
  sync(m, 99, 0);
  EXPECT_EQ(names(m, 1, PS_MASTER), (list{"SHUTTER_CONTACT"}));
  EXPECT_EQ(names(m, 3, PS_MASTER), (list{"MSG_FOR_POS_C", "MSG_FOR_POS_B", "MSG_FOR_POS_A"}));
  EXPECT_EQ(param_dflt(rec(m, 3, "MSG_FOR_POS_A")).i, 3) << "defaults as the record starts";
  EXPECT_EQ(param_dflt(rec(m, 3, "MSG_FOR_POS_C")).i, 1);
  EXPECT_EQ(flags(m, 3, "STATE"), V);
  // Switching the contact on moves the visible state from channel 3 to channel 1. Channel 3 is
  // synced with part 0, since its settings have to go and its state has to become internal.
  m->flags |= 1u << 11;  // SHUTTER_CONTACT on
  sync(m, 1, 2);
  sync(m, 3, 0);
  EXPECT_TRUE(names(m, 3, PS_MASTER).empty());
  EXPECT_EQ(flags(m, 3, "STATE"), I);
  EXPECT_EQ(flags(m, 1, "STATE"), V);
  m->eep = 0;
  // Clears bits 11 and 12 together, so that no contact option is left to bring settings back under
  // the plain profile.
  m->flags &= ~(3u << 11);
  sync(m, 99, 0);
  for (int c = 1; c <= 3; c++) EXPECT_TRUE(names(m, c, PS_MASTER).empty()) << c;
}

TEST_F(EnoDeclare, MetersAndGasSensorsTakeTheirUnits) {
  auto* meter = as<eno_meter_device>(create(35, 9001));
  meter->eep = 1;
  sync(meter, 99, 0);
  for (int c = 1; c <= 16; c++) {
    EXPECT_STREQ(param_unit(rec(meter, c, "POWER")), "W");
    EXPECT_STREQ(param_unit(rec(meter, c, "SUM_24H")), "kWh");
    EXPECT_STREQ(param_unit(rec(meter, c, "SETMETER")), "kWh");
  }
  auto* gas = as<eno_gas_device>(create(35, 10001));
  gas->eep = 0x0B;
  // The unit index counts only for a profile that reports a choice of units: it gives Bq/L with
  // 0x0B, while 0x0C leaves the unit empty although the index is still 2.
  gas->unit = 2;
  sync(gas, 1, 2);
  EXPECT_STREQ(param_unit(rec(gas, 1, "VALUE")), "Bq/L");
  gas->eep = 0x0C;
  sync(gas, 1, 0);
  EXPECT_STREQ(param_unit(rec(gas, 1, "VALUE")), "");
  EXPECT_EQ(flags(gas, 1, "VALUE_FILTER"), V);
  EXPECT_EQ(flags(gas, 1, "TEMP_OFFSET"), I);
  gas->eep = 0x04;
  sync(gas, 1, 1);
  EXPECT_EQ(flags(gas, 1, "TEMP_OFFSET"), V);
  EXPECT_EQ(flags(gas, 1, "HUM_OFFSET"), V);
  EXPECT_EQ(flags(gas, 1, "LOW_BAT_LIMIT"), I);
  // One past 0x0C, the highest profile used above; here all four optional settings turn internal.
  gas->eep = 13;
  sync(gas, 1, 1);
  for (const char* n : {"VALUE_FILTER", "LOW_BAT_LIMIT", "TEMP_OFFSET", "HUM_OFFSET"}) EXPECT_EQ(flags(gas, 1, n), I) << n;
}

TEST_F(EnoDeclare, ActuatorsFollowCommandAndLock) {
  auto* sw = as<eno_actuator_device>(create(36, 1, "2"));
  // The low three bits hold the command type and must be cleared before a new one is set: 4 put on
  // top of an old 3 would give 7.
  sw->flags = (sw->flags & ~7u) | 4;  // 4BS-Eltako
  sync(sw, 99, 1);
  EXPECT_EQ(flags(sw, 2, "EEP"), I);
  EXPECT_EQ(flags(sw, 2, "LEARN"), V);
  sw->flags &= ~7u;  // RPS
  sync(sw, 99, 1);
  EXPECT_EQ(flags(sw, 1, "EEP"), V);
  EXPECT_EQ(flags(sw, 1, "LEARN"), I);
  EXPECT_EQ(param_operations(rec(sw, DEV, "ID_BASE")), OP_READ);
  // With the lock on, the base ID is the user's to set and becomes writable; without it, it can
  // only be read. It is a device setting, so syncing the device level is enough.
  sw->flags |= 8;  // LOCK
  sync(sw, 0xFFFF, 1);
  EXPECT_EQ(param_operations(rec(sw, DEV, "ID_BASE")), OP_READ | OP_WRITE);

  auto* blind = as<eno_actuator_device>(create(36, 2001));
  EXPECT_EQ(flags(blind, DEV, "INVERT"), V);
  EXPECT_EQ(flags(blind, DEV, "DEV_TIMER_MS"), I);
  blind->flags = (blind->flags & ~7u) | 3;
  sync(blind, 0xFFFF, 1);
  EXPECT_EQ(flags(blind, DEV, "DEV_TIMER_MS"), V);
  EXPECT_TRUE(names(create(36, 5001), 0, PS_VALUES).empty());
}

TEST_F(EnoDeclare, ValveSettingsFollowTheTemperatureSourceAndKeepTheirRecords) {
  auto* v = as<eno_valve_device>(create(36, 4001));
  // Bits 5 and 7 select the temperature source of channel 1, and the settings listed for the
  // channel depend on it. Bit 6 does for channel 2 what bit 5 does for channel 1.
  v->flags |= 1u << 7;  // channel 1 temperature "OFF": set by the user
  sync(v, 1, 1);
  EXPECT_EQ(names(v, 1, PS_MASTER), (list{"USE_HMDATAPT", "ACTUAL_TEMPERATURE"}));
  const param_rec* use = rec(v, 1, "USE_HMDATAPT");
  v->flags = (v->flags & ~(1u << 7)) | (1u << 5);  // "HM"
  sync(v, 1, 1);
  EXPECT_EQ(names(v, 1, PS_MASTER), (list{"TEMP_OFFSET", "USE_HMDATAPT", "HMSERIAL", "HSS_TYPE", "ERROR"}));
  // TEMP_OFFSET now stands before this record in the list, yet its address is unchanged. A sync
  // may run while this very setting is being written, so the record must not be freed and made
  // again.
  EXPECT_EQ(rec(v, 1, "USE_HMDATAPT"), use) << "the record being written stays where it is";
  EXPECT_EQ(names(v, 2, PS_MASTER), (list{"CONTROLLER", "XP", "TN", "TZ", "HYSTERESIS", "USE_HMDATAPT"}));
  v->flags |= 1u << 6;
  sync(v, 2, 1);
  EXPECT_EQ(names(v, 2, PS_MASTER),
            (list{"CONTROLLER", "XP", "TN", "TZ", "HYSTERESIS", "USE_HMDATAPT", "HMSERIAL", "HSS_TYPE", "ERROR"}));
  EXPECT_EQ(names(v, 1, PS_VALUES), (list{"TEMPERATURE"})) << "VALUES stay as they are";
}

TEST_F(EnoDeclare, VldDevicesFollowTypeAndReportedValues) {
  auto* sw = as<eno_vld_switch_device>(create(37, 1));
  // Type 0 has no metering: channels 2 and 3 lose their settings altogether, while their values
  // stay declared as internal.
  sw->devtype = 0;
  sync(sw, 99, 0);
  EXPECT_TRUE(names(sw, 2, PS_MASTER).empty());
  EXPECT_TRUE(names(sw, 3, PS_MASTER).empty());
  for (const char* n : {"POWER", "ENERGY_COUNTER", "SUM_1H", "SUM_24H", "VOLTAGE"}) EXPECT_EQ(flags(sw, 2, n), I) << n;
  EXPECT_EQ(flags(sw, 3, "STATE"), I);
  EXPECT_EQ(flags(sw, 1, "NIGHT_MODE"), V);
  EXPECT_EQ(flags(sw, 1, "INFO_LED"), I);
  sw->devtype = 3;
  sw->flags |= 1u << 15;
  // Part 0 is needed because the new type changes both the settings lists and the visibility of
  // values.
  sync(sw, 99, 0);
  EXPECT_EQ(names(sw, 2, PS_MASTER), (list{"RESET", "UNIT"}));
  EXPECT_EQ(names(sw, 3, PS_MASTER), (list{"LEVEL_ON", "LEVEL_OFF", "CMD_EXEC"}));
  EXPECT_EQ(flags(sw, 2, "VOLTAGE"), V);
  EXPECT_EQ(flags(sw, 1, "NIGHT_MODE"), I);
  EXPECT_STREQ(param_unit(rec(sw, 2, "SUM_1H")), "KWh");
  sw->devtype = 2;
  sync(sw, 99, 0);
  EXPECT_EQ(flags(sw, 1, "INFO_LED"), V);
  EXPECT_EQ(flags(sw, 2, "VOLTAGE"), I);

  auto* handle = as<eno_handle_device>(create(37, 1001));
  for (int c = 1; c <= 6; c++)
    for (const std::string& n : names(handle, c, PS_VALUES)) EXPECT_EQ(flags(handle, c, n.c_str()), V) << c << n;
  EXPECT_EQ(names(handle, 5, PS_VALUES), (list{"PRESS_SHORT", "PRESS_LONG", "WORKING", "KEYPRESS_TIME"}));
  auto* quiet = as<eno_handle_device>(internal_add_device(37, 1002, nullptr, 0, nullptr, nullptr));
  // For the handle this field is a bit mask of what the device reports, here 0xFFDF with bit 5
  // clear. That leaves channel 5 without values, while channel 6 keeps its four. The cast cuts the
  // inverted value to the field's 16 bits.
  quiet->devtype = static_cast<uint16_t>(~(1u << 5));
  sync(quiet, 99, 0);
  EXPECT_TRUE(names(quiet, 5, PS_VALUES).empty());
  EXPECT_EQ(names(quiet, 6, PS_VALUES).size(), 4u);

  const param_rec* mode = rec(create(37, 4001), 1, "DRIVING_MODE");
  EXPECT_EQ(param_max(mode).i, 2);
  EXPECT_STREQ(param_value_list(mode), "DIRECT,VIA_UPPER_END,VIA_LOWER_END,VIA_NEXT_END");
}

}  // namespace
