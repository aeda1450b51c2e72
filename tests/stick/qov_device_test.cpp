// The qov family's kinds: records made by the factory with their defaults,
// the channels they describe, the parameters they declare by their settings,
// and the statistics blocks that go with them.
#include <string>
#include <vector>

#include "core/weather_stat.h"
#include "registry/param_rec.h"
#include "tests/stick/qov_fixture.h"

namespace {

using qov_test::QovTest;

// Builds each kind through the factory and reads back the record and its parameter list, without
// any received frame. An option text at creation sets the first defaults; later writes to settings
// such as MODE or SET_DP make the device declare its parameters anew. Two effects have to be told
// apart: a setting may drop a name from the list, or keep it and only change its flags to
// internal. declared() shows the first and flags_of() the second.
class QovDevice : public QovTest {
 protected:
  // The names declared on a channel and set, in list order, with the flags
  // where asked.
  static std::vector<std::string> declared(device* d, uint16_t channel, uint8_t set, bool with_flags = false) {
    std::vector<std::string> out;
    for (const param_rec* p = d->params; p; p = p->next)
      if (p->channel == channel && param_set_kind(p) == set)
        out.push_back(with_flags ? std::string(param_name(p)) + "/" + std::to_string(param_flags(p)) : param_name(p));
    return out;
  }
  // The result -1 means that the name is not declared on this channel, which no expected flag
  // value matches.
  static int flags_of(device* d, int channel, const char* name) {
    const param_rec* p = get_device_paramset_rec(d, static_cast<int16_t>(channel), name);
    return p ? param_flags(p) : -1;
  }
};

TEST_F(QovDevice, EnergyMonitorTakesItsCodeAndTurnsFromTheOptionText) {
  struct row {
    const char* option;
    const char* code;
    uint32_t rds;
    int meter_type;
  };
  // The digit picks the meter type along with a default code and turns per unit. An unknown 7 is
  // kept as the type but gets code 0000 and 1 turn, while no text at all leaves the code empty and
  // the type 0.
  for (const row& r : {row{"1", "0101", 75, 1}, row{"2", "0205", 1, 2}, row{"3", "0309", 100, 3},
                       row{"7", "0000", 1, 7}, row{nullptr, "", 1, 0}}) {
    // Each row makes number 1 again, so the device of the row before has to go first.
    clear_devices();
    auto* em = as_em(make(6, 1, r.option));
    ASSERT_NE(em, nullptr);
    EXPECT_STREQ(em->code, r.code) << (r.option ? r.option : "none");
    EXPECT_EQ(em->rds, r.rds);
    EXPECT_EQ(em->meter_type, r.meter_type);
    EXPECT_EQ(em->flags, QOV_CYCLIC);
    EXPECT_EQ(em->lastuse, qov_test::T0);
    EXPECT_STREQ(em->version, "2.12");
  }
}

TEST_F(QovDevice, ChannelsAndStatisticsBlocksByKind) {
  struct row {
    int type;
    int channels;
    const char* version;
  };
  for (const row& r : {row{6, 2, "2.12"}, row{7, 1, "1.0"}, row{8, 2, "1.0"}, row{9, 8, "1.0"}, row{10, 2, "1.0"},
                       row{12, 1, "2.11"}, row{16, 1, "2.11"}, row{26, 1, "2.11"}, row{27, 2, "2.12"}}) {
    device* d = make(r.type, 1);
    ASSERT_NE(d, nullptr) << r.type;
    EXPECT_EQ(d->channels, r.channels) << r.type;
    // A device announces its version by kind, so a changed string in the factory shows up here.
    EXPECT_STREQ(d->version, r.version) << r.type;
  }
  EXPECT_EQ(add_qov_device(11, 1, 0, nullptr), nullptr) << "outside the family";
  // A non-zero option text asks for statistics where the kind keeps them.
  auto* thermo = as_fht80b(make(8, 2, "1"));
  auto* tf = as_hms(make(12, 2, "1"));
  auto* water = as_hms(make(14, 2, "1"));
  ASSERT_NE(thermo->stat, nullptr);
  ASSERT_NE(tf->stat, nullptr);
  EXPECT_EQ(water->stat, nullptr);
  // A fresh block starts with the marker for "no minimum yet", so the first reading can become the
  // minimum.
  EXPECT_EQ(tf->stat->HMIN[5], WEATHER_NO_MIN) << "kind 2 holds humidity";
  EXPECT_EQ(thermo->clksynflg, 1);
  EXPECT_EQ(as_fht80b(make(8, 3))->stat, nullptr);
  // Kind 14 keeps no statistics, so even a direct request for a block gives null.
  EXPECT_EQ(init_weather_stat_qov(nullptr, 14), nullptr);
  // Deleting frees the block (ASan would report a leak or a double free).
  EXPECT_EQ(internal_delete_device(12, 2), 1);
  EXPECT_EQ(internal_delete_device(14, 2), 1);
}

TEST_F(QovDevice, MetersDeclareTheirEnergyParametersByMeterType) {
  auto* gas = make(6, 1, "3");
  auto* led = make(6, 2, "2");
  // Both the gas and the electric names are declared for each meter; the type only decides which
  // pair is visible. A meter made with "3" shows the gas pair, one made with "2" the other.
  EXPECT_EQ(flags_of(gas, 1, "GAS_ENERGY_COUNTER"), PF_VISIBLE);
  EXPECT_EQ(flags_of(gas, 1, "GAS_POWER"), PF_VISIBLE);
  EXPECT_EQ(flags_of(gas, 1, "ENERGY_COUNTER"), PF_INTERNAL);
  EXPECT_EQ(flags_of(gas, 1, "POWER"), PF_INTERNAL);
  EXPECT_EQ(flags_of(led, 1, "GAS_POWER"), PF_INTERNAL);
  EXPECT_EQ(flags_of(led, 1, "POWER"), PF_VISIBLE);
  // The unit is text for a web page, so the raised 3 is a character entity.
  EXPECT_STREQ(param_unit(get_device_paramset_rec(gas, 2, "SUM")), "m&#179;");
  EXPECT_STREQ(param_unit(get_device_paramset_rec(led, 2, "MAX_1H")), "W");
  // Without an option the meter type is 0 and no unit can be given.
  EXPECT_STREQ(param_unit(get_device_paramset_rec(make(6, 3), 2, "SUM")), "");
  EXPECT_EQ(declared(gas, QOV_DEVICE_LEVEL, PS_MASTER), (std::vector<std::string>{"DEVICE", "CYCLIC_INFO_MSG"}));
  EXPECT_EQ(declared(gas, 2, PS_MASTER), (std::vector<std::string>{"CODE", "TURNPUNIT", "RESET", "SETMETER"}));
  EXPECT_EQ(declared(gas, 0, PS_VALUES), (std::vector<std::string>{"UNREACH", "RSSI_PEER"}));
}

TEST_F(QovDevice, EsaDeclarationsFollowModeAndSetDp) {
  device* esa = make(27);
  set(esa, -1, "MODE", "1");  // MODE lives on channel 2 but the slot does not check it
  ASSERT_EQ(as_esa(esa)->mode, 1);
  for (const char* n : {"COUNTER"}) EXPECT_EQ(flags_of(esa, 2, n), PF_VISIBLE) << n;
  // Internal parameters are still declared, so they can be found by name; only their flag differs
  // from that of COUNTER.
  EXPECT_EQ(flags_of(esa, 2, "LAST_TICKS"), PF_INTERNAL);
  EXPECT_EQ(flags_of(esa, 2, "UNITSPTURN"), PF_INTERNAL);
  EXPECT_EQ(flags_of(esa, 1, "SET_POWER"), PF_INTERNAL);
  EXPECT_EQ(flags_of(esa, 1, "SET_POWER_ENERGY"), PF_INTERNAL);
  EXPECT_EQ(flags_of(esa, -1, "DEVICE"), PF_VISIBLE);
  EXPECT_EQ(flags_of(esa, 2, "CODE"), PF_VISIBLE);
  EXPECT_EQ(flags_of(esa, 2, "SET_ENERGY"), PF_INTERNAL);
  EXPECT_STREQ(param_unit(get_device_paramset_rec(esa, 2, "SUM")), "kWh");

  set(esa, -1, "SET_DP", "1");
  // With SET_DP on, the values are to be written from outside. The settings for reception and
  // COUNTER turn internal, and the SET_ names become visible instead.
  for (const char* n : {"DEVICE"}) EXPECT_EQ(flags_of(esa, -1, n), PF_INTERNAL);
  for (const char* n : {"CODE", "TURNPUNIT", "UNITSPTURN_XOR"}) EXPECT_EQ(flags_of(esa, 2, n), PF_INTERNAL) << n;
  EXPECT_EQ(flags_of(esa, 2, "COUNTER"), PF_INTERNAL);
  for (const char* n : {"SET_ENERGY", "SET_POWER", "SET_POWER_ENERGY"}) EXPECT_EQ(flags_of(esa, 1, n), PF_VISIBLE) << n;
  // SET_ENERGY exists on channels 1 and 2, and each has its own flags. The one on channel 2 was
  // internal before SET_DP.
  EXPECT_EQ(flags_of(esa, 2, "SET_ENERGY"), PF_VISIBLE) << "Wh or kWh for POWER mode";
  EXPECT_EQ(as_esa(esa)->rds, 1000u);
  // The empty firmware text is what marks the device for a new announcement after its declarations
  // changed.
  EXPECT_EQ(esa->firmware.value_or(""), "") << "announced again";
}

TEST_F(QovDevice, HmsDeclarationsFollowModeDewPointAndStatistics) {
  device* tf = make(12, 1, "1");
  // The order matters here, as declared() follows the list. MODE stays first in each of the lists
  // below.
  EXPECT_EQ(declared(tf, QOV_DEVICE_LEVEL, PS_MASTER),
            (std::vector<std::string>{"MODE", "DEVICE", "CODE", "LEARN", "TEMP_OFFSET", "HUM_OFFSET", "DEW_POINT",
                                      "STATISTIC", "RESET"}));
  set(tf, -1, "MODE", "1");
  // MODE 1 removes CODE and LEARN; MODE 2 below removes DEVICE too.
  EXPECT_EQ(declared(tf, QOV_DEVICE_LEVEL, PS_MASTER),
            (std::vector<std::string>{"MODE", "DEVICE", "TEMP_OFFSET", "HUM_OFFSET", "DEW_POINT", "STATISTIC",
                                      "RESET"}));
  EXPECT_EQ(flags_of(tf, 1, "MISS_24H"), PF_VISIBLE);
  set(tf, -1, "MODE", "2");
  EXPECT_EQ(declared(tf, QOV_DEVICE_LEVEL, PS_MASTER),
            (std::vector<std::string>{"MODE", "TEMP_OFFSET", "HUM_OFFSET", "DEW_POINT", "STATISTIC", "RESET"}));
  // MISS_24H is now internal but not gone, which is why the next list still names it.
  EXPECT_EQ(flags_of(tf, 1, "MISS_24H"), PF_INTERNAL);
  set(tf, -1, "DEW_POINT", "0");
  // With the dew point off, neither DEW_POINT nor ABS_HUMIDITY is left. HUMIDITYF stays, as it is
  // a measured value.
  EXPECT_EQ(declared(tf, 1, PS_VALUES),
            (std::vector<std::string>{"TEMPERATURE", "MISS_24H", "HUMIDITY", "HUMIDITYF", "HUM_MIN_24H", "HUM_MAX_24H",
                                      "SET_STATES", "TEMP_MIN_24H", "TEMP_MAX_24H"}));
  set(tf, -1, "STATISTIC", "0");
  EXPECT_EQ(declared(tf, 1, PS_VALUES),
            (std::vector<std::string>{"TEMPERATURE", "HUMIDITY", "HUMIDITYF", "SET_STATES"}));
  // RESET stays declared after the statistics are switched off, unlike the 24-hour values, and
  // only turns internal.
  EXPECT_EQ(flags_of(tf, -1, "RESET"), PF_INTERNAL);

  device* smoke = make(15, 1);
  // The number after the slash is the parameter's flags.
  EXPECT_EQ(declared(smoke, 1, PS_VALUES, true), (std::vector<std::string>{"STATE/1", "COUNTER/1"}));
  EXPECT_STREQ(param_control(get_device_paramset_rec(smoke, 1, "STATE")), "DANGER.STATE");
  EXPECT_STREQ(param_control(get_device_paramset_rec(make(16, 1), 1, "STATE")), "DOOR_SENSOR.STATE");
}

TEST_F(QovDevice, SingleChannelRequestsAndTheWatchedValve) {
  device* contact = make(10);
  device* drv = make(9);
  device* valve = make(7);
  const param_rec* before = contact->params;
  int n = 0;
  for (const param_rec* p = before; p; p = p->next) n++;
  // Counting before and after shows both that nothing is added for a channel the contact lacks and
  // that its existing parameters are not doubled or removed.
  contact->_sync_paramsets(contact, 5, 0);
  int after = 0;
  for (const param_rec* p = contact->params; p; p = p->next) after++;
  EXPECT_EQ(after, n) << "channel 5 of a contact declares nothing";
  // Channel 99 clears the parameters of all channels, so what the next request adds is all there
  // is to see.
  del_device_paramset(drv, 99, 0, nullptr);
  drv->_sync_paramsets(drv, 5, 0);
  std::vector<std::string> got;
  for (const param_rec* p = drv->params; p; p = p->next) got.push_back(std::to_string(p->channel) + param_name(p));
  EXPECT_EQ(got, (std::vector<std::string>{"5PAIR", "5LEVEL", "5OLD_LEVEL"}));
  // The valve keeps DEVICE and CODE on channel 1, so its device level has no settings.
  EXPECT_TRUE(declared(valve, QOV_DEVICE_LEVEL, PS_MASTER).empty());
  EXPECT_EQ(declared(valve, 1, PS_MASTER), (std::vector<std::string>{"DEVICE", "CODE"}));
}

}  // namespace
