// The EnOcean store reader on files of older versions and on bad blocks:
// the key layout and light-sensor profile migrations, bounded indexes and
// counts, divisors of 0, channel numbers out of range, cut lines, words
// where numbers belong, and command texts with line ends and escapes.
#include <gtest/gtest.h>

#include <algorithm>

#include "registry/paramset_store.h"
#include "tests/enocean/enocean_fixture.h"

namespace {

// " HIST 1 2 ... n".
std::string numbers_line(int n) {
  std::string s = " HIST";
  for (int i = 1; i <= n; i++) s += " " + std::to_string(i);
  return s;
}

class EnoStore : public EnoEnv {
 protected:
  // Loads a store of these lines (the version line given) into a fresh list.
  void load(const std::vector<std::string>& lines, const std::string& version = "2.13.1") {
    clear_devices();
    std::string text = "0 0\n" + version + " 0\n";
    for (const std::string& l : lines) text += l + "\n";
    write_file(dir() + "/root/qovd.ps", text + "EOF\n");
    load_current_paramsets();
  }
  template <class T>
  T* dev(int type, int serial) {
    return as<T>(internal_find_device(type, serial));
  }
  static std::string read(device* d, int channel, const char* name) {
    char buf[1024];
    return d->_get_parameter(d, static_cast<int16_t>(channel), name, buf, static_cast<int>(sizeof buf));
  }
};

TEST_F(EnoStore, KeyLayoutsOfOlderFiles) {
  struct layout_case {
    const char* line;
    int rocker, channels, db0;
  } cases[] = {
      {"'' 0 5 2 0 58368 0 0 0", 5, 6, 0},      // the fourth field kept the layout: 2 pairs
      {"'' 0 5 -1 0 58368 0 0 0", 1, 2, 0},    // a layout of no kind: two keys, both described
      {"'' 0 5 -99 0 58368 -1 -7 0", 1, 2, 0},
      {"'' 0 5 -3 0 58368 -1 0 0", -3, 1, -1},
      {"'' 0 5 -99 0 58368 -1 0 0", 0, 1, 0},   // one key: an unknown DB0 becomes 0
      {"'' 0 5 -99 0 58368 -1 3 0", 3, 4, -1},
      {"'' 0 5 -99 0 58368 0 40 0", 40, 8, 0},
      {"'' 0 5", 0, 1, 0},                      // cut before the layout: the defaults stay
  };
  for (const layout_case& c : cases) {
    load({"33 00001 HM-PB-2-WM", c.line});
    auto* d = dev<eno_rps_device>(33, 1);
    ASSERT_NE(d, nullptr) << c.line;
    EXPECT_EQ(d->rocker, c.rocker) << c.line;
    EXPECT_EQ(d->channels, c.channels) << c.line;
    EXPECT_EQ(d->db0, c.db0) << c.line;
    d->_sync_paramsets(d, 99, 0);
    // What the registry announces as children is what the family describes.
    EXPECT_EQ(described(d, 99).size(), static_cast<size_t>(d->channels)) << c.line;
  }
}

// The multisensor's offsets and the handle's wanted intervals are settings:
// kept behind the older fields, and an older line without them loads with
// the defaults.
TEST_F(EnoStore, VldSettingsBehindTheOlderFields) {
  load({"37 05001 HM-Sec-SC", " PARAM '' 16909084 3 65 0", " SENSOR 2150 4950 350 100 -200 980 80 -15 20",
        "37 01001 HM-Sec-RHS", " PARAM '' 16909080 2683 65535 0", " SENSOR 5 -10 215 455 300 2 0",
        " KEYS 7 9 600 5"});
  auto* s = dev<eno_multisensor_device>(37, 5001);
  auto* h = dev<eno_handle_device>(37, 1001);
  ASSERT_NE(s, nullptr);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(s->tempoffset, -15);
  EXPECT_EQ(s->humoffset, 20);
  EXPECT_EQ(h->want_interval, 600);
  EXPECT_EQ(h->want_blink, 5);
  load({"37 05001 HM-Sec-SC", " PARAM '' 16909084 3 65 0", " SENSOR 2150 4950 350 100 -200 980 80",
        "37 01001 HM-Sec-RHS", " PARAM '' 16909080 2683 65535 0", " KEYS 7 9"});
  s = dev<eno_multisensor_device>(37, 5001);
  h = dev<eno_handle_device>(37, 1001);
  ASSERT_NE(s, nullptr);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(s->tempoffset, 0);
  EXPECT_EQ(s->energy, 80);
  EXPECT_EQ(h->want_interval, 0);
  EXPECT_EQ(h->longpresstime1, 9);
}

TEST_F(EnoStore, CommandTextsKeepTheirLastCharacterAndEscapes) {
  load({"33 00001 HM-PB-2-WM", "'' 0 5 -99 0 58368 -1 1 0", " SYSCMD 1 0 ls", " SYSCMD 1 7 echo a~0Ab",
        " SYSCMD 2 0 x\r", " SYSCMD 9 0 never", " SYSCMD 2 1", " UNKNOWN 1 2 3", " SYSCMD one 0 never"});
  auto* d = dev<eno_rps_device>(33, 1);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->cmd_exec_false[0], "ls");
  EXPECT_EQ(d->cmd_exec_true[0], "echo a\nb");
  EXPECT_EQ(d->cmd_exec_false[1], "x");
  EXPECT_EQ(d->cmd_exec_true[1], "");
  // Written back with the escapes, read again the same.
  FILE* f = tmpfile();
  d->_save_paramset(d, f);
  std::rewind(f);
  char buf[512] = {};
  std::string saved;
  while (std::fgets(buf, sizeof buf, f)) saved += buf;
  std::fclose(f);
  EXPECT_EQ(saved, "'' 0 5 -99 0 58368 -1 1 0\n SYSCMD 1 0 ls\n SYSCMD 1 1 echo a~0Ab\n SYSCMD 2 0 x\n");

  // The file's last line without a line end keeps its text whole.
  write_file(dir() + "/root/qovd.ps", "0 0\n2.13.1 0\n33 00001 HM-PB-2-WM\n'' 0 5 -99 0 58368 -1 1 0\n SYSCMD 1 1 ls");
  clear_devices();
  load_current_paramsets();
  ASSERT_NE(dev<eno_rps_device>(33, 1), nullptr);
  EXPECT_EQ(dev<eno_rps_device>(33, 1)->cmd_exec_true[0], "ls");
}

TEST_F(EnoStore, LightSensorProfileAndHistory) {
  const std::vector<std::string> block = {"35 04001 HM-Sen-LI-O", " PARAM '' 1 3 4 0 10", " HIDX 5 3 1",
                                          " HIST 7 8 9 10 11 12 13"};
  load(block, "2.5.4");
  auto* d = dev<eno_light_device>(35, 4001);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->eep, 0) << "profile 4 of files before 2.5.5 is profile 0";
  EXPECT_EQ(d->hist, (std::vector<uint16_t>{7, 8, 9, 10, 11})) << "the ring holds five";
  load(block, "2.5.5");
  EXPECT_EQ(dev<eno_light_device>(35, 4001)->eep, 4);

  struct bound_case {
    const char* hidx;
    int size, count, index;
    size_t ring;
  } cases[] = {{" HIDX 0 5 3", 1, 1, 0, 0},        {" HIDX 300 2 1", 30, 2, 1, 30},
               {" HIDX 30 200 250", 30, 30, 0, 30}, {" HIDX 1 1 0", 1, 1, 0, 0},
               {" HIDX x 3 3", 1, 0, 0, 0}};
  for (const bound_case& c : cases) {
    load({"35 04001 HM-Sen-LI-O", " PARAM '' 1 3 1 0 10", c.hidx, numbers_line(1000)});
    auto* l = dev<eno_light_device>(35, 4001);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->hist_size, c.size) << c.hidx;
    EXPECT_EQ(l->hist_count, c.count) << c.hidx;
    EXPECT_EQ(l->hist_index, c.index) << c.hidx;
    EXPECT_EQ(l->hist.size(), c.ring) << c.hidx;
    read(l, 1, "MEDIAN");  // reads stay inside the ring
  }
}

TEST_F(EnoStore, MeterChannelsHoursAndDivisors) {
  load({"35 09001 HM-EM-CMM", " PARAM '' 1 51 1 0", " CHANNEL 1 5 0 6 0 1.5 30 0 0 0", " CHANNEL 17 1 1 1 1 1 1 1 1 1",
        " CHANNEL 0 1 1 1 1 1 1 1 1 1", " DSUM 2 1 2 3", " DSUM 40 1 2 3"});
  auto* d = dev<eno_meter_device>(35, 9001);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->ch[0].div1, 1);
  EXPECT_EQ(d->ch[0].div2, 1);
  EXPECT_EQ(d->ch[0].hidx, 6) << "hour 30 is hour 6";
  EXPECT_EQ(d->ch[0].meter, 1.5);
  EXPECT_EQ(d->ch[1].dsum[2], 3u);
  EXPECT_EQ(read(d, 1, "POWER"), "6.000");
}

TEST_F(EnoStore, ChannelNumbersAndCountsAreHeldToTheKind) {
  load({"36 00001 HM-LC-Sw1-FM", " PARAM '' 0 112 0", " CHANNEL 0 5 1 0 0 0 0 0 0 0 0 0 0 0 0",
        " CHANNEL 12 9 1 0 0 0 0 0 0 0 0 0 0 0 0", " CHANNEL 3 300 -5 x", "37 04001 HM-LC-Ja1PBU-FM",
        " PARAM '' 0 11 6 0", "37 02001 HM-LC-Sw1-FM", " PARAM '' 0 11 12 0", " CHANNEL 9 1 0 0 0 1",
        "37 03001 HM-LC-Dim1T-FM", " PARAM '' 0 11 -3 0", "37 00001 HM-ES-PMSw1-Pl", " PARAM '' 0 11 1 99"});
  auto* a = dev<eno_actuator_device>(36, 1);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->channels, 8);
  EXPECT_EQ(a->id[0], 5) << "channel 0 fills channel 1";
  EXPECT_EQ(a->id[7], 9) << "channel 12 fills channel 8";
  EXPECT_EQ(a->id[2], 127) << "an offset beyond 127 keeps the seven bits it was sent with";
  EXPECT_EQ(a->state[2], 0) << "a negative level is held to 0";
  EXPECT_EQ(dev<eno_vld_blind_device>(37, 4001)->channels, 4);
  EXPECT_EQ(dev<eno_vld_actuator_device>(37, 2001)->channels, 8);
  EXPECT_EQ(dev<eno_vld_actuator_device>(37, 3001)->channels, 1);
  EXPECT_EQ(dev<eno_vld_switch_device>(37, 1)->id, 30);
  EXPECT_EQ(dev<eno_vld_switch_device>(37, 1)->devtype, 1);
}

TEST_F(EnoStore, InterfaceNamesAndValveLinks) {
  load({"34 00001 HM-Sec-SC", "'ttyUSB0123456789AB' 1 0 3 0", "34 00002 HM-Sec-SC", "'a'b' 1 0 3 0",
        "36 04001 HM-CC-VD", " LINK '' 'ABC0123456:2'", " LINK 'bad;address' ''",
        " LINK 'ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789012345678901234567890123:1' ''", " PARAM '' 0 131168 0 0"});
  EXPECT_STREQ(dev<eno_contact_device>(34, 1)->iface_name, "ttyUSB012345678");
  EXPECT_STREQ(dev<eno_contact_device>(34, 2)->iface_name, "") << "quotes are refused";
  auto* v = dev<eno_valve_device>(36, 4001);
  ASSERT_NE(v, nullptr);
  EXPECT_FALSE(v->hmaddress);
  EXPECT_EQ(v->hmaddress1.value_or("-"), "ABC0123456:2");
  EXPECT_EQ(v->eepfunc, 0x20) << "profile 0 is 4BS-20-01";
  EXPECT_EQ(v->eeptype, 1);
  EXPECT_EQ(v->flags, 131168u);
}

TEST_F(EnoStore, StatisticsFollowTheirFlagAndHoursWrap) {
  load({"35 01001 HM-WS550STH-I", " PARAM '' 1 3 0 0 100 1 0", " SIDX 50", " TMIN 1 2 3", " HMIN 5 5 5",
        "35 02001 HM-WS550STH-I", " PARAM '' 1 3 0 100 200 0 0 0 0", " TMIN 1 2 3", "35 06001 HM-CC-TC",
        " PARAM '' 1 3 0 0 2100 0 0 2000 128 800 0 2 4500 0"});
  auto* t = dev<eno_temp_device>(35, 1001);
  ASSERT_NE(t, nullptr);
  ASSERT_TRUE(t->stat);
  EXPECT_EQ(t->eep, 5) << "an eep of 0 is stored as 5";
  EXPECT_EQ(t->stat->SIDX, 2);
  EXPECT_EQ(t->stat->TMIN[2], 3);
  EXPECT_EQ(t->stat->TMIN[3], WEATHER_NO_MIN);
  EXPECT_FALSE(dev<eno_temphum_device>(35, 2001)->stat) << "no block: its rows are skipped";
  auto* p = dev<eno_panel_device>(35, 6001);
  EXPECT_EQ(p->setpoint_step, 50) << "a step of 0 loads as 50";
  EXPECT_EQ(p->eep, 5);
}

// Stored values beyond what their parameters declare are held to the
// declared range, or take the default where the value names nothing.
TEST_F(EnoStore, StoredValuesAreHeldToTheirDeclarations) {
  struct held_case {
    std::vector<std::string> block;
    int type, serial, channel;
    const char* name;
    const char* want;
  } cases[] = {
      {{"35 01001 HM-WS550STH-I", " PARAM '' 1 3 254 0 100 0 0"}, 35, 1001, -1, "EEP", "4"},
      {{"35 01001 HM-WS550STH-I", " PARAM '' 1 3 3 0 100 0 9999"}, 35, 1001, 1, "TEMP_OFFSET", "50.00"},
      {{"35 03001 HM-Sec-MDIR", " PARAM '' 1 11 3 0 1 20 131 0 0 0 999999 0"}, 35, 3001, 1, "TIMER_SET", "86400"},
      {{"35 03001 HM-Sec-MDIR", " PARAM '' 1 11 3 0 1 20 131 0 0 0 60 0"}, 35, 3001, 1, "EVENT_FILTER_NUMBER", "0"},
      {{"35 04001 HM-Sen-LI-O", " PARAM '' 1 3 9 0 10", " HIDX 200 3 150"}, 35, 4001, 1, "HISTORY_BUFFER", "30"},
      {{"35 04001 HM-Sen-LI-O", " PARAM '' 1 3 9 0 10"}, 35, 4001, -1, "EEP", "0"},
      {{"35 06001 HM-CC-TC", " PARAM '' 1 3 14 0 2100 0 0 2000 128 0 50 9 4500 0"}, 35, 6001, 3, "SETPOINT_RANGE", "1"},
      {{"35 06001 HM-CC-TC", " PARAM '' 1 3 14 0 2100 0 0 2000 128 0 50 9 4500 0"}, 35, 6001, -1, "EEP", "2"},
      {{"35 06001 HM-CC-TC", " PARAM '' 1 3 14 0 2100 0 0 2000 128 0 50 9 4500 0"}, 35, 6001, 3, "SPEED", "7"},
      {{"35 09001 HM-EM-CMM", " PARAM '' 1 19 1 0", " CHANNEL 1 0 1 0 1 -5.5 0 0 0 0"}, 35, 9001, 1, "METER", "0.000"},
      {{"35 10001 HM-WS550STH-I", " PARAM '' 1 11 3 8 0 0 0 130 -1 0"}, 35, 10001, -1, "EEP", "9"},
      {{"36 00001 HM-LC-Sw1-FM", " PARAM '' 0 7 0", " CHANNEL 1 200 0 0 0 0 0 0 0 0 0 0 0 0 0"}, 36, 1, -1, "COMMAND", "0"},
      {{"36 00001 HM-LC-Sw1-FM", " PARAM '' 0 7 0", " CHANNEL 1 200 0 0 0 0 0 0 0 0 0 0 0 0 0"}, 36, 1, 1, "ID", "72"},
      {{"36 01001 HM-LC-Dim1T-FM", " PARAM '' 0 3 0"}, 36, 1001, -1, "COMMAND", "0"},
      {{"36 04001 HM-CC-VD", " PARAM '' 0 131328 32 1", " PARAMA 5 0 0 900 -800 205 130", " PARPI 9000 45 0 0 900 5000"},
       36, 4001, 2, "TN", "5400"},
      {{"36 04001 HM-CC-VD", " PARAM '' 0 131328 32 1", " PARAMA 5 0 0 900 -800 205 130", " PARPI 9000 45 0 0 900 5000"},
       36, 4001, 2, "XP", "30.000"},
      {{"36 04001 HM-CC-VD", " PARAM '' 0 131328 32 1", " PARAMA 5 0 0 900 -800 205 130"}, 36, 4001, 2, "SETPOINT", "40.0"},
      {{"37 00001 HM-ES-PMSw1-Pl", " PARAM '' 1 11 65535 4"}, 37, 1, -1, "TYPE", "0"},
      {{"37 00001 HM-ES-PMSw1-Pl", " PARAM '' 1 59 3 4"}, 37, 1, 1, "POWERUP_ACTION", "0"},
      {{"37 04001 HM-LC-Ja1PBU-FM", " PARAM '' 1 11 1 0", " CHANNEL 1 30 40 100 200 3 9"}, 37, 4001, 1, "DRIVING_MODE", "0"},
      {{"37 04001 HM-LC-Ja1PBU-FM", " PARAM '' 1 11 1 0", " CHANNEL 1 30 40 100 200 3 9"}, 37, 4001, 1,
       "REFERENCE_RUNNING_TIME_BOTTOM_TOP", "5.00"},
      {{"37 06001 HM-RC-P1", " PARAM '' 1 1 10 0", " SENSOR 0"}, 37, 6001, -1, "LOW_BAT_LIMIT", "1"},
  };
  for (const held_case& c : cases) {
    load(c.block);
    device* d = internal_find_device(c.type, c.serial);
    ASSERT_NE(d, nullptr) << c.block[0];
    EXPECT_EQ(read(d, c.channel, c.name), c.want) << c.block[1] << " " << c.name;
  }
  // In range, the values stay as stored.
  load({"35 03001 HM-Sec-MDIR", " PARAM '' 1 11 3 0 1 2 131 0 0 -10 60 0"});
  EXPECT_EQ(read(internal_find_device(35, 3001), 1, "TIMER_SET"), "60");
  EXPECT_EQ(dev<eno_occupancy_device>(35, 3001)->tempoffset, -10);
}

// Every type 36 device sends from offsets of its own after a load: the
// first holder in the list keeps a stored offset, a channel without a
// stored offset keeps the one it was made with unless someone holds it, a
// later holder and a clashing channel get free ones, and a device made
// after the load takes none of them.
TEST_F(EnoStore, SenderOffsetsAreUniqueAfterTheLoad) {
  load({"36 00001 HM-LC-Sw1-FM", " PARAM '' 0 112 0",  // eight channels, no CHANNEL lines
        "36 00002 HM-LC-Sw1-FM", " PARAM '' 0 16 0", " CHANNEL 1 3 0 0 0 0 0 0 0 0 0 0 0 0 0",
        " CHANNEL 2 3 0 0 0 0 0 0 0 0 0 0 0 0 0",  // the same offset twice
        "36 03001 HM-CC-VD", " PARAM '' 0 8", " PARAMA 8 0 0 0 0 0 0 0",  // 8, 9 and 10
        "36 03002 HM-CC-VD", " PARAM '' 0 8", " PARAMA 126 0 0 0 0 0 0 0",  // 126 to 128: no room
        "36 04001 HM-CC-VD", " PARAM '' 0 131328 32 1", " PARAMA 3 0 0 200 0 0 0",
        "36 05001 HM-RC-19", " PARAM '' 0 1048561 200"});
  auto* eight = dev<eno_actuator_device>(36, 1);
  auto* two = dev<eno_actuator_device>(36, 2);
  auto* ac = dev<eno_intesis_device>(36, 3001);
  auto* ac2 = dev<eno_intesis_device>(36, 3002);
  auto* valve = dev<eno_valve_device>(36, 4001);
  auto* sender = dev<eno_sender_device>(36, 5001);
  ASSERT_TRUE(eight && two && ac && ac2 && valve && sender);
  EXPECT_EQ(two->id[0], 3) << "the first holder keeps its offset";
  EXPECT_EQ(ac->id, 8);
  EXPECT_EQ(sender->id, 72) << "200 was sent as 200 & 0x7F";
  std::vector<int> offsets;
  for (int c = 0; c < 8; c++) offsets.push_back(eight->id[c]);
  offsets.insert(offsets.end(), {two->id[0], two->id[1], ac->id, ac->id + 1, ac->id + 2, ac2->id, ac2->id + 1,
                                 ac2->id + 2, valve->id, sender->id});
  EXPECT_EQ(std::vector<int>(eight->id, eight->id + 8), (std::vector<int>{0, 1, 2, 11, 4, 5, 6, 7}))
      << "only the channel whose offset another device stored moves";
  EXPECT_EQ(two->id[1], 12);
  EXPECT_EQ(ac2->id, 13) << "three free offsets in a row";
  EXPECT_EQ(valve->id, 16);
  device* later = create(36, 4002);
  ASSERT_NE(later, nullptr);
  offsets.push_back(as<eno_valve_device>(later)->id);
  std::vector<int> sorted = offsets;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "every offset has one user";
}

// Channels without stored offsets keep the ones they were made with; only
// those that clash with a stored offset move, to the lowest free ones, and
// the device's log line names just them.
TEST_F(EnoStore, ChannelsWithoutStoredOffsetsKeepTheirsUnlessTheyClash) {
  const std::string log = dir() + "/qovd.log";
  set_param(P_LOGFILE, log, 0);
  struct offsets_case {
    std::vector<std::string> store;
    std::vector<int> first, second;
    const char* logged;  // "" when nothing moves
  } cases[] = {
      {{"36 00001 HM-LC-Sw1-FM", " PARAM '' 0 112 0",  // eight channels, made with 0..7
        "36 00002 HM-LC-Sw1-FM", " PARAM '' 0 0 0", " CHANNEL 1 3 0 0 0 0 0 0 0 0 0 0 0 0 0"},
       {0, 1, 2, 8, 4, 5, 6, 7},
       {3},
       "QOV3600001: stored sender ID offsets settled: ID of channel 4 none stored -> 8"},
      {{"36 00001 HM-LC-Sw1-FM", " PARAM '' 0 48 0",  // four channels, made with 0..3
        "36 00002 HM-LC-Sw1-FM", " PARAM '' 0 16 0", " CHANNEL 1 1 0 0 0 0 0 0 0 0 0 0 0 0 0",
        " CHANNEL 2 2 0 0 0 0 0 0 0 0 0 0 0 0 0"},
       {0, 4, 5, 3},
       {1, 2},
       "QOV3600001: stored sender ID offsets settled: ID of channel 2 none stored -> 4, ID of channel 3 none stored "
       "-> 5"},
      {{"36 00001 HM-LC-Sw1-FM", " PARAM '' 0 48 0",  // its own second channel stored the fourth's
        " CHANNEL 2 3 0 0 0 0 0 0 0 0 0 0 0 0 0", "36 00002 HM-LC-Sw1-FM", " PARAM '' 0 0 0",
        " CHANNEL 1 9 0 0 0 0 0 0 0 0 0 0 0 0 0"},
       {0, 3, 2, 1},
       {9},
       "QOV3600001: stored sender ID offsets settled: ID of channel 4 none stored -> 1"},
      {{"36 00001 HM-LC-Sw1-FM", " PARAM '' 0 48 0",  // nobody else: all four stay
        "36 00002 HM-LC-Sw1-FM", " PARAM '' 0 0 0", " CHANNEL 1 9 0 0 0 0 0 0 0 0 0 0 0 0 0"},
       {0, 1, 2, 3},
       {9},
       ""},
  };
  for (const offsets_case& c : cases) {
    SCOPED_TRACE(c.store[1]);
    std::remove(log.c_str());
    load(c.store);
    auto* first = dev<eno_actuator_device>(36, 1);
    auto* second = dev<eno_actuator_device>(36, 2);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(std::vector<int>(first->id, first->id + first->channels), c.first);
    EXPECT_EQ(std::vector<int>(second->id, second->id + second->channels), c.second);
    const std::string text = read_file(log);
    if (*c.logged) {
      EXPECT_NE(text.find(std::string(c.logged) + "\n"), std::string::npos) << text;
    } else {
      EXPECT_EQ(text.find("settled"), std::string::npos) << text;
    }
  }
  set_param(P_LOGFILE, "", 0);
}

// Lines the loader cannot read leave their settings at the defaults: the
// device and each such line are logged once, in one line per device.
TEST_F(EnoStore, UnreadableLinesAreLoggedOncePerDevice) {
  const std::string log = dir() + "/qovd.log";
  set_param(P_LOGFILE, log, 0);
  struct row {
    std::vector<std::string> block;
    std::string logged;  // "" for a block read whole
  } rows[] = {
      {{"35 01001 HM-WS550STH-I", " PARAM '' 1 3 0 0 100 0 0"}, ""},
      {{"35 01002 HM-WS550STH-I", " PARAM '' x 3 0 0 100 0 0"},
       "QOV3501002: 1 store line(s) not read, their settings keep the defaults:  PARAM '' x 3 0 0 100 0 0"},
      {{"35 01003 HM-WS550STH-I", " PARAM '' 1 3 0 0 100 0 0", " NOSUCH 1 2 3", " PARAM '' 1 3 zz"},
       "QOV3501003: 2 store line(s) not read, their settings keep the defaults:  NOSUCH 1 2 3 |  PARAM '' 1 3 zz"},
      {{"36 00001 HM-LC-Sw1-FM", " PARAM '' 0 112 0", " CHANNEL 3 300 -5 x"},
       "QOV3600001: 1 store line(s) not read, their settings keep the defaults:  CHANNEL 3 300 -5 x"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.block[0]);
    std::remove(log.c_str());
    load(r.block);
    const std::string text = read_file(log);
    if (r.logged.empty()) {
      EXPECT_EQ(text.find("not read"), std::string::npos) << text;
    } else {
      EXPECT_NE(text.find("load paramsets: " + r.logged), std::string::npos) << text;
      EXPECT_EQ(text.find("not read"), text.rfind("not read")) << "one line for the device";
    }
  }
  set_param(P_LOGFILE, "", 0);
}

}  // namespace
