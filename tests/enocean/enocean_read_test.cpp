// Value reads of every EnOcean kind: the record's fields, bits and scaling
// as text, the handle-state mapping, the history median and mean, the 24-hour
// statistics, the set-point offset of the room panel, the links of the
// valve, and the names and channels a kind does not answer.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "core/config.h"
#include "core/serial_iface.h"
#include "enocean/enocean_family.h"
#include "tests/enocean/enocean_fixture.h"

namespace {

// Sets record fields directly and reads them back by name and channel, where -1 is the device
// level. An empty text means that the kind has no such value on that channel.
class EnoRead : public EnoEnv {
 protected:
  static std::string read(device* d, int channel, const char* name) {
    // The returned text may lie in this buffer, so it is turned into a string before the buffer
    // goes out of scope.
    char buf[1024];
    return d->_get_parameter(d, static_cast<int16_t>(channel), name, buf, static_cast<int>(sizeof buf));
  }
  // The texts are plain pointers. One taken from a temporary string stays valid until the
  // statement with the expect_all call ends, so such a case must not be stored for later.
  struct read_case {
    int channel;
    const char* name;
    const char* want;
  };
  static void expect_all(device* d, std::initializer_list<read_case> cases) {
    for (const read_case& c : cases)
      EXPECT_EQ(read(d, c.channel, c.name), c.want) << "QOV" << int(d->type) << " " << d->serial << ":" << c.channel
                                                     << " " << c.name;
  }
};

TEST_F(EnoRead, FrameDeviceAndUnknownNames) {
  device* d = create(34, 1);
  EXPECT_EQ(read(d, -1, "DEVICE"), "");
  std::snprintf(d->iface_name, sizeof d->iface_name, "ttyUSB0");
  EXPECT_EQ(read(d, -1, "DEVICE"), "ttyUSB0");
  EXPECT_EQ(read(d, 1, "SETPOINT"), "") << "not a name of the contact";
  auto* c = as<eno_contact_device>(d);
  c->code = esp_id_of_number(0x0181A2C4);
  c->flags = 4;  // unreachable, but no supervision
  expect_all(d, {{-1, "CODE", "0181A2C4"}, {0, "UNREACH", "0"}, {-1, "CYCLIC_INFO_MSG", "0"}, {1, "STATE", "0"}});
  // 6 is bit 2 for unreachable plus bit 1 for supervision, and UNREACH needs both; 4 alone read as
  // 0 above.
  c->flags = 6;
  c->state = 9;
  expect_all(d, {{0, "UNREACH", "1"}, {1, "STATE", "1"}});
}

TEST_F(EnoRead, KeySwitchesAndOneChannelSensors) {
  auto* keys = as<eno_rps_device>(create(33, 1, "2"));
  keys->state = 0x30;
  keys->db0 = 0x30;
  // Bit 1 is key 2, so WORKING is 1 on channel 2 and 0 on channel 1. Channel 9 lies beyond the
  // keys and answers 0, or an empty command.
  keys->db0_mode = 2;
  keys->keypresstime = 12;
  keys->cmd_exec_true[1] = std::string(200, 'x');
  // The same 0x30 reads as decimal 48 on a key's channel and as hexadecimal 30 on channels -1 and
  // 0.
  expect_all(keys, {{2, "DB0", "48"},
                    {-1, "DB0", "30"},
                    {0, "DB0", "30"},
                    {1, "WORKING", "0"},
                    {2, "WORKING", "1"},
                    {9, "WORKING", "0"},
                    {-1, "LONGPRESS_TIME", "0.5"},
                    {1, "KEYPRESS_TIME", "1.2"},
                    {2, "CMD_EXEC_TRUE", std::string(200, 'x').c_str()},
                    {9, "CMD_EXEC_TRUE", ""},
                    {-1, "MSG_FOR_POS_C", "3"},
                    {-1, "INHIBIT", "0"}});
  keys->db0 = -1;
  EXPECT_EQ(read(keys, -1, "DB0"), "FFFFFFFF");

  auto* handle = as<eno_rps_device>(create(33, 2, "-1"));
  // 0xC0 and 0xE0 are the same handle position and both read 2. A byte that is no position, like
  // 0x00, reads 3.
  for (auto [byte, want] : {std::pair{0xF0, "1"}, {0xD0, "0"}, {0xC0, "2"}, {0xE0, "2"}, {0x00, "3"}}) {
    handle->state = byte;
    EXPECT_EQ(read(handle, 1, "STATE"), want) << byte;
  }
  // Each position has a two-bit choice in the flags. With this one at 0 the known byte 0xC0 reads
  // 3, just as an unknown byte does.
  handle->flags &= ~(3u << 12);  // MSG_FOR_POS_B: NO_MSG
  handle->state = 0xC0;
  EXPECT_EQ(read(handle, 1, "STATE"), "3");
}

TEST_F(EnoRead, TrackerTemperatureAndHumidity) {
  auto* t = as<eno_tracker_device>(create(35, 1));
  t->voltage = 100;
  expect_all(t, {{3, "LOW_BAT_LIMIT", "2.62"}, {3, "BAT_VOLTAGE", "2.81"}, {0, "LOWBAT", "0"}, {2, "STATE", "0"},
                 {1, "WORKING", "0"}, {2, "AWAY_TIME", "90"}, {-1, "UNREACH", "0"}});
  auto* temp = as<eno_temp_device>(create(35, 1001));
  // The stored profile index is translated into the number of a choice, and the two do not run in
  // parallel: 0 reads as 4 and 3 as 2.
  temp->eep = 0;
  EXPECT_EQ(read(temp, -1, "EEP"), "4");
  temp->eep = 3;
  // Temperatures are kept in hundredths here, so -512 is -5.12 degrees.
  temp->temp = -512;
  expect_all(temp, {{-1, "EEP", "2"}, {1, "TEMPERATURE", "-5.12"}, {1, "TEMP_MIN_24H", ""}, {1, "STATISTIC", "0"}});
  // Until statistics exist, the minimum reads empty and STATISTIC is 0. The record takes over the
  // new block, whose values start at zero.
  temp->stat.reset(init_weather_stat(nullptr, 1));
  expect_all(temp, {{1, "TEMP_MIN_24H", "0.00"}, {1, "TEMP_MAX_24H", "0.00"}, {1, "STATISTIC", "1"}});
  // The extremes are searched over the slots: -512 in slot 5 lies below the zeros of the others,
  // and 2210 in slot 7 above them.
  temp->stat->TMIN[5] = -512;
  temp->stat->TMAX[7] = 2210;
  expect_all(temp, {{1, "TEMP_MIN_24H", "-5.12"}, {1, "TEMP_MAX_24H", "22.10"}});

  auto* hum = as<eno_temphum_device>(create(35, 2001));
  hum->hum = 5049;
  expect_all(hum, {{1, "HUMIDITY", "50"}, {1, "HUMIDITYF", "50.49"}});
  auto* panel = as<eno_panel_device>(create(35, 6001));
  // The panel prints one decimal, so 5049 becomes 50.5 where the humidity sensor gives 50.49.
  panel->hum = 5049;
  EXPECT_EQ(read(panel, 1, "HUMIDITYF"), "50.5");
}

TEST_F(EnoRead, LightHistoryMedianAndMean) {
  auto* l = as<eno_light_device>(create(35, 4001));
  expect_all(l, {{1, "MEDIAN", "0"}, {1, "MEAN", "0"}});
  struct history_case {
    std::vector<uint16_t> values;
    const char *median, *mean;
  } cases[] = {{{10, 30, 20, 40}, "25", "25"}, {{10, 30, 21, 40}, "25", "25"}, {{1, 2}, "1", "2"}, {{7, 1, 4}, "4", "4"}};
  // An even count takes the middle of the two central values, cut to a whole number, while the
  // mean is rounded: 1 and 2 both work out at 1.5, giving median 1 and mean 2. For 10, 21, 30, 40
  // the median 25.5 is cut to 25.
  for (const history_case& c : cases) {
    l->hist_size = 30;
    l->hist.assign(30, 0);
    std::copy(c.values.begin(), c.values.end(), l->hist.begin());
    // The count limits the reading to the values filled in; the 26 or more zeros behind them would
    // otherwise pull the median to 0.
    l->hist_count = static_cast<uint8_t>(c.values.size());
    EXPECT_EQ(read(l, 1, "MEDIAN"), c.median);
    EXPECT_EQ(read(l, 1, "MEAN"), c.mean);
    // The median needs sorted values, so the sorting must happen on a copy. In the last row,
    // sorting in place would move 1 to the front instead of 7.
    EXPECT_EQ(l->hist[0], c.values[0]) << "the ring is not changed";
  }
  l->hist_count = 200;  // more than the ring holds
  // A count above the 30 stored values gives 0 instead of a read past the end.
  EXPECT_EQ(read(l, 1, "MEAN"), "0");
}

TEST_F(EnoRead, WeatherStationBrightness) {
  auto* w = as<eno_weather_device>(create(35, 5001));
  w->dawn = 500;
  EXPECT_EQ(read(w, 1, "BRIGHTNESS"), "500");
  w->dawn = 1000;
  // Sun values count in hundreds: 10 equals the 1000 of dawn and changes nothing, while 11 from
  // the east gives 1100 and takes over as the brightness.
  w->sun_south = 10;
  EXPECT_EQ(read(w, 1, "BRIGHTNESS"), "1000");
  w->sun_east = 11;
  EXPECT_EQ(read(w, 1, "BRIGHTNESS"), "1100");
  expect_all(w, {{2, "BRIGHTNESS_EAST", "1100"}, {3, "BRIGHTNESS_EAST", ""}, {2, "TEMPERATURE", ""}});
  w->stat.reset(init_weather_stat(nullptr, 1));
  EXPECT_EQ(read(w, 1, "TEMP_MAX_24H"), "0.0");
}

TEST_F(EnoRead, RoomPanelSetPointWheel) {
  auto* p = as<eno_panel_device>(create(35, 6001));
  // The wheel's middle, 128, means no offset. Its ends reach half the range of 8 to either side,
  // so channel 3 reads 20 + 4 = 24 and 20 - 4 = 16, while channel 2 keeps the plain 20.0.
  for (auto [wheel, diff, ch3] : {std::tuple{128, "0.00", "20.00"}, {255, "4.00", "24.00"}, {0, "-4.00", "16.00"}}) {
    p->setpoint_raw = static_cast<uint16_t>(wheel);
    EXPECT_EQ(read(p, 3, "SETPOINT_DIFF_C"), diff) << wheel;
    EXPECT_EQ(read(p, 3, "SETPOINT"), ch3) << wheel;
  }
  expect_all(p, {{2, "SETPOINT", "20.0"}, {3, "SETPOINT_RANGE", "8"}, {3, "SETPOINT_STEP", "0.50"}, {-1, "EEP", "2"}});
  // A step of 0 turns the offset and the set-point of channel 3 into 0.00; the base of 20 is not
  // added then.
  p->setpoint_step = 0;  // as an edited store may hold it
  expect_all(p, {{3, "SETPOINT_DIFF_C", "0.00"}, {3, "SETPOINT", "0.00"}});
  for (auto [eep, want] : {std::pair{0, "2"}, {16, "13"}, {0x21, "30"}}) {
    p->eep = static_cast<uint8_t>(eep);
    EXPECT_EQ(read(p, -1, "EEP"), want);
  }
}

TEST_F(EnoRead, MultifunctionMeterAndGasSensor) {
  auto* m = as<eno_multi_device>(create(35, 7001));
  m->state = 1u << 4;  // w 1: MSG_FOR_POS_A (3: TILTED)
  EXPECT_EQ(read(m, 3, "STATE"), "1");
  // Clears the two-bit choice for position A. The state still holds 1 in bits 4 and 5, but now
  // reads 3.
  m->flags &= ~(3u << 4);
  EXPECT_EQ(read(m, 3, "STATE"), "3") << "NO_MSG";
  m->state = 2u << 4;
  EXPECT_EQ(read(m, 3, "STATE"), "3");
  m->state = 0;
  expect_all(m, {{3, "STATE", "0"}, {2, "STATE", ""}, {-1, "MOTION_DETECTOR", "1"}});

  auto* meter = as<eno_meter_device>(create(35, 9001));
  // The counter is divided for display: 12345 / 1000 = 12.345.
  meter->ch[0].num1 = 12345;
  meter->ch[0].div1 = 1000;
  // The day's sum adds up 24 slots: 24 * 500 = 12000.
  for (uint32_t& v : meter->ch[1].dsum) v = 500;
  // A divisor of 0 has to read as 0.000 and must not be divided by.
  meter->ch[2].div2 = 0;
  expect_all(meter, {{1, "ENERGY_COUNTER", "12.345"},
                     {2, "SUM_24H", "12000.000"},
                     {3, "POWER", "0.000"},
                     {17, "POWER", ""},
                     {17, "EEP", "0"},
                     {1, "ACTIVE", "0"}});

  auto* gas = as<eno_gas_device>(create(35, 10001));
  // Several indexes share one choice, as 12 and 13 do with 9, so the index cannot be recovered
  // from the text.
  for (auto [eep, want] : {std::pair{5, "2"}, {13, "9"}, {12, "9"}, {3, "0"}, {2, "0"}, {4, "1"}}) {
    gas->eep = static_cast<uint8_t>(eep);
    EXPECT_EQ(read(gas, -1, "EEP"), want) << eep;
  }
  // The choice is one above the stored filter, -1 giving 0 and 20 giving 21, but 22 stays 22 and
  // does not become 23.
  for (auto [filter, want] : {std::pair{-1, "0"}, {20, "21"}, {22, "22"}}) {
    gas->valuefilter = static_cast<int8_t>(filter);
    EXPECT_EQ(read(gas, 1, "VALUE_FILTER"), want) << filter;
  }
}

TEST_F(EnoRead, ActuatorsByChannel) {
  auto* sw = as<eno_actuator_device>(create(36, 1, "4"));
  sw->id[0] = 5;
  sw->id[7] = 9;
  sw->state[1] = 1;
  sw->flags |= 1u << 17;
  expect_all(sw, {{0, "ID", "5"}, {12, "ID", "9"}, {3, "CYCLIC_INFO_MSG", "1"}, {2, "STATE", "1"}, {2, "CODE", ""},
                  {2, "LEARN", "0"}});
  // Bit 25 inverts channel 2, so its stored 1 now reads 0.
  sw->flags |= 1u << 25;
  EXPECT_EQ(read(sw, 2, "STATE"), "0");
  sw->func[0] = 0;
  sw->eeptype[0] = 3;
  EXPECT_EQ(read(sw, 1, "EEP"), "5");
  // A pair of func and eeptype that has no choice of its own reads as 0.
  sw->func[0] = 0x11;
  sw->eeptype[0] = 1;
  EXPECT_EQ(read(sw, 1, "EEP"), "0");
  sw->code[2] = esp_id_of_number(0x01A2B3C4);
  EXPECT_EQ(read(sw, 3, "CODE"), "01A2B3C4");

  auto* dim = as<eno_actuator_device>(create(36, 1001));
  dim->state[0] = 255;
  EXPECT_EQ(read(dim, 1, "LEVEL"), "1.00");
  // The low three bits select the scale, so they are cleared before 1 is put in. The same 255 was
  // full level, 1.00, and now counts as hundredths, 2.55.
  dim->flags = (dim->flags & ~7u) | 1;
  EXPECT_EQ(read(dim, 1, "LEVEL"), "2.55");

  auto* blind = as<eno_actuator_device>(create(36, 2001));
  blind->state[0] = 30;
  blind->bdir[0] = 1;
  expect_all(blind, {{1, "LEVEL", "0.30"}, {1, "DIRECTION", "1"}, {1, "WORKING", "1"}});
  // Bit 16 mirrors the blind: the level becomes 1 - 0.30 = 0.70, and direction 1 turns into 2.
  blind->flags |= 1u << 16;
  expect_all(blind, {{1, "LEVEL", "0.70"}, {1, "DIRECTION", "2"}});

  auto* ac = as<eno_intesis_device>(create(36, 3001));
  // One byte holds two values: the high half F reads as vane -1, the low half as speed 3.
  ac->fanvane = 0xF3;
  ac->temperature = 215;
  expect_all(ac, {{4, "VANE", "-1"}, {4, "SPEED", "3"}, {1, "TEMPERATURE", "21.50"}, {3, "VANE", ""}});

  auto* sender = as<eno_sender_device>(create(36, 5001));
  // The first byte is split into its two halves and the others are printed whole: 0x21, 5, 7
  // becomes 2,1,5,7.
  const unsigned char bytes[4] = {0x21, 0x05, 0x07, 0};
  std::memcpy(&sender->command[0], bytes, 4);
  expect_all(sender, {{1, "CMD", "2,1,5,7"}, {1, "SEND_CMD", "2,1,5,7"}, {17, "CMD", ""}, {2, "ACTIVE", "1"}});
}

TEST_F(EnoRead, IdBaseFollowsTheGatewayWhileUnlocked) {
  auto* d = as<eno_actuator_device>(create(36, 1));
  d->id_base = esp_id_of_number(0xFF000000);
  EXPECT_EQ(read(d, -1, "ID_BASE"), "FF000000") << "no gateway: the stored ID";
  // Puts a ready ESP3 port at the head of the global port list. Its descriptor 99 is just a number
  // that this test does not open.
  auto* port = new serial_interface();
  std::snprintf(port->tty, sizeof port->tty, "ttyESP");
  port->type = IFACE_ESP3;
  port->state = PORT_READY;
  port->fd = 99;
  const unsigned char base[4] = {0xFF, 0x80, 0x00, 0x00};
  std::memcpy(port->housecode, base, 4);
  port->next = usbroot;
  usbroot = port;
  EXPECT_EQ(read(d, -1, "ID_BASE"), "FF800000");
  // Reading is not free of effects: it also stored the gateway's ID in the record. With LOCK set
  // below, the stored ID stays as it is.
  EXPECT_EQ(esp_id_number(d->id_base), 0xFF800000u);
  d->flags |= 8;  // LOCK
  d->id_base = esp_id_of_number(0x12345678);
  EXPECT_EQ(read(d, -1, "ID_BASE"), "12345678");
  // The port has to leave the global list before it is deleted, or later tests would follow a
  // dangling pointer; the fixture does not restore this list.
  usbroot = port->next;
  delete port;
}

TEST_F(EnoRead, ValveLinksAndTemperatures) {
  auto* v = as<eno_valve_device>(create(36, 4001));
  EXPECT_EQ(read(v, 1, "ERROR"), "HMSERIAL not found!");
  EXPECT_EQ(read(v, 1, "HSS_TYPE"), "unknown");
  EXPECT_EQ(read(v, 1, "HMSERIAL"), "");
  v->link1_type = "HM-CC-TC";
  // Names are searched with a bar on both sides, which is why XTEMPERATURE further down does not
  // pass for TEMPERATURE. Link 1 needs a temperature and accepts ACTUAL_TEMPERATURE; link 2 needs
  // a set-point.
  v->link1_dps = "|ACTUAL_TEMPERATURE|SET_TEMPERATURE|";
  v->link1_iface = "BidCos-RF";
  param[P_SUBSCRIBE_RF] = std::string("1");
  EXPECT_EQ(read(v, 1, "ERROR"), "OK!");
  // The interface decides which setting is required: SUBSCRIBE-RF for radio, SUBSCRIBE-WR for
  // wired, TH-DIR for FILE.
  param[P_SUBSCRIBE_RF] = std::string("0");
  EXPECT_EQ(read(v, 1, "ERROR"), "set SUBSCRIBE-RF!");
  v->link1_iface = "FILE";
  param[P_TH_DIR].reset();
  EXPECT_EQ(read(v, 1, "ERROR"), "set TH-DIR!");
  v->link2_type = "HM-CC-TC";
  v->link2_dps = v->link1_dps;
  v->link2_iface = "BidCos-Wired";
  param[P_SUBSCRIBE_WR] = std::string("1");
  EXPECT_EQ(read(v, 2, "ERROR"), "OK!");
  v->link2_dps = "|TEMPERATURE|";
  EXPECT_EQ(read(v, 2, "ERROR"), "SETPOINT not found!");
  v->link1_dps = "|XTEMPERATURE|";
  // SUBSCRIBE-RF is still 0 here, yet the missing datapoint is reported, so the datapoints are
  // checked before the subscription.
  v->link1_iface = "BidCos-RF";
  EXPECT_EQ(read(v, 1, "ERROR"), "TEMPERATURE not found!") << "a name's tail does not count";
  // The settings are global and the fixture resets just the log level, so they are put back for
  // the tests that follow.
  param[P_SUBSCRIBE_RF].reset();
  param[P_SUBSCRIBE_WR].reset();

  v->temperature = 215;
  v->valve_temp = 190;
  expect_all(v, {{1, "TEMPERATURE", "21.5"}, {3, "TEMPERATURE", "19.0"}, {1, "ACTUAL_TEMPERATURE", "21.5"},
                 {1, "USE_HMDATAPT", "0"}, {-1, "EEP", "0"}, {2, "TN", "1500"}});
  v->flags |= 0xA0;  // both bits: FTL
  EXPECT_EQ(read(v, 1, "USE_HMDATAPT"), "0");
  // Leaves bit 7 alone, which reads 2; with both bits set, or neither, the answer is 0.
  v->flags &= ~0x20u;
  EXPECT_EQ(read(v, 1, "USE_HMDATAPT"), "2");
}

TEST_F(EnoRead, VldDevices) {
  auto* sw = as<eno_vld_switch_device>(create(37, 1));
  for (uint32_t& v : sw->dsum) v = 100;
  sw->voltage = 23012;
  expect_all(sw, {{2, "SUM_24H", "2400"}, {2, "VOLTAGE", "230.12"}, {-1, "RESET", "0"}, {-1, "SETMETER", "0.000"},
                  {-1, "ID", "1"}, {2, "STATE", ""}});
  // 30 stands for all channels and reads as 0, while channel 1 is stored as 0.
  sw->id = 30;
  EXPECT_EQ(read(sw, -1, "ID"), "0");

  auto* h = as<eno_handle_device>(create(37, 1001));
  h->rhs = 2;
  EXPECT_EQ(read(h, 1, "STATE"), "0");
  h->rhs = 0;
  EXPECT_EQ(read(h, 1, "STATE"), "3");
  // A want_interval other than 0 is shown in place of cfg_a: 600 hides the 900 until it is set to
  // 0.
  h->want_interval = 600;
  h->cfg_a = 900;
  EXPECT_EQ(read(h, -1, "UPDATE_INTERVAL"), "600");
  h->want_interval = 0;
  EXPECT_EQ(read(h, -1, "UPDATE_INTERVAL"), "900");
  // Tenths are rounded half up: 45.5 gives 46 and 45.4 gives 45.
  h->humidity = 455;
  EXPECT_EQ(read(h, 4, "HUMIDITY"), "46");
  h->humidity = 454;
  EXPECT_EQ(read(h, 4, "HUMIDITY"), "45");
  // 1 means held and 2 does not, so WORKING falls back to 0 below. The long-press time is answered
  // on key channel 5, not on channel 4.
  h->keystate0 = 1;
  expect_all(h, {{4, "LONGPRESS_TIME", ""}, {5, "LONGPRESS_TIME", "0.7"}, {5, "WORKING", "1"}, {6, "WORKING", "0"}});
  h->keystate0 = 2;
  EXPECT_EQ(read(h, 5, "WORKING"), "0");

  auto* a = as<eno_vld_actuator_device>(create(37, 2001, "2"));
  // With bit 7 set the output counts as off at level 0. Below, 0x64 is 100 percent, so the state
  // is 1 and the level 1.00.
  a->state[1] = 0x80;
  expect_all(a, {{2, "STATE", "0"}, {2, "LEVEL", "0.00"}, {2, "ID", ""}, {3, "STATE", ""}});
  a->state[1] = 0x64;
  a->iomap[1] = 4;
  expect_all(a, {{2, "STATE", "1"}, {2, "LEVEL", "1.00"}, {2, "ID", "4"}});

  auto* b = as<eno_vld_blind_device>(create(37, 4001));
  // The stored percentage runs against the level: 1 - 0.30 = 0.70, unless bit 4 is set. A stored
  // 120 is limited to 100 and gives 0.00, not a negative level.
  b->level[0] = 30;
  EXPECT_EQ(read(b, 1, "LEVEL"), "0.70");
  b->flags |= 16;
  EXPECT_EQ(read(b, 1, "LEVEL"), "0.30");
  b->flags &= ~16u;
  b->level[0] = 120;
  EXPECT_EQ(read(b, 1, "LEVEL"), "0.00");

  auto* ms = as<eno_multisensor_device>(create(37, 5001));
  ms->temp = 2150;
  // The offset is added on reading: 2150 - 50 = 2100, shown as 21.00.
  ms->tempoffset = -50;
  ms->hum = 4949;
  expect_all(ms, {{1, "TEMPERATURE", "21.00"}, {1, "HUMIDITY", "49"}, {1, "HUMIDITYF", "49.49"}});
  ms->hum = 4950;
  EXPECT_EQ(read(ms, 1, "HUMIDITY"), "50");

  auto* sa = as<eno_smartack_device>(create(37, 7001));
  sa->flags |= 1u << 9;                         // reported: Low
  // The two-bit request is cleared before the new value goes in. Channel 1 shows the reported
  // sensitivity and channel 2 the requested one, so they may differ.
  sa->flags = (sa->flags & ~(3u << 18)) | (1u << 18);  // requested: Normal
  expect_all(sa, {{1, "PIR_SENS", "0"}, {2, "PIR_SENS", "1"}, {1, "STATE", "1"}});
}

}  // namespace
