// Store lines of the system devices through the registry's save and load:
// the lines of every kind, the round trip into a fresh device list, texts
// with line ends, the older line forms with their fix-ups, and the status
// texts of the device list page.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "core/ini_file.h"
#include "registry/paramset_store.h"
#include "tests/logic/system_test_env.h"

namespace {

// Points the daemon's root at the test's own folder, so that saving and loading use a private
// store file. Tests fill records directly, save, compare lines, then reload and read back through
// the registry or the new record.
class SystemStore : public SystemEnv {
 protected:
  void SetUp() override {
    // The base class creates the folder that dir() returns, so it has to run before rootdir is
    // set.
    SystemEnv::SetUp();
    saved_root_ = rootdir;
    rootdir = dir() + "/";
    working = 1;
    param[P_AUTOSAVE].reset();
  }
  void TearDown() override {
    working = 0;
    // Restored before the base class deletes the folder, so rootdir never names a removed
    // directory.
    rootdir = saved_root_;
    SystemEnv::TearDown();
  }
  std::string store_file() const { return dir() + "/tmp/qovd.ps.sav"; }
  // Returns the whole file, so two saves can be compared as text to prove that a round trip
  // changes nothing.
  std::string save() {
    save_current_paramsets(SAVE_COPY_ALWAYS);
    return read_file(store_file());
  }
  void reload() {
    // Emptying the list first means that whatever is found afterwards came from the file. Record
    // pointers taken before a reload are no longer valid; look the device up again.
    clear_devices();
    load_current_paramsets();
  }
  // The family lines below the header of a device.
  static std::vector<std::string> block(const std::string& store, const std::string& header_start) {
    std::vector<std::string> out;
    std::istringstream in(store);
    std::string line;
    bool inside = false;
    while (std::getline(in, line)) {
      // An empty line is no header; inside a block it is kept, so a stray one makes the comparison
      // fail.
      if (!line.empty() && line[0] != ' ') {
        inside = line.rfind(header_start, 0) == 0;
        continue;
      }
      if (inside) out.push_back(line);
    }
    return out;
  }
  static void write_file_at(const std::string& path, const std::string& text) {
    // The temporary stream closes at the end of the statement, so the text is on disk before a
    // load reads it.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  }
  // An untouched host watch channel: flags 1 (active), alive interval 60, no failures, fail
  // interval 60, no retries, empty host, port 0, and a threshold stored as one less than its
  // value.
  static std::string defaults_line(int ch) {
    return " CHANNEL " + std::to_string(ch) + " 1 60 0 60 0 '' 0 0";
  }

 private:
  std::string saved_root_;
};

TEST_F(SystemStore, TimerDeviceLines) {
  auto* t = as_timer_rec(create(1, nullptr, "CHANNELS=2"));
  t->flags |= sys_channel_bit(2) | SYS_SYSLOG;
  // Two bits per channel: 4 is the value 1 in the bits of channel 2, read back below as EXEC_FUNC
  // 1.
  t->exec_func_bits = 4;
  t->state_bits = 65534;
  t->holdoff_time = 5;
  t->inhibit_bits = 2;
  t->timer_expr[0] = "07:00/22:00";
  // A time in 2033, still ahead when the timer is loaded.
  t->timer_next[0] = 2000000000;
  t->timer_word[0] = 1;
  t->timer_set_time[0] = 1999990000;
  // The line end is written as ~0A; a raw one would split the command over two store lines.
  t->exec_cmd[1] = "echo a\nb";
  t->exec_timeout[1] = 120;
  t->timer_expr[5] = "hidden";  // beyond the visible channels: not stored
  const std::string first = save();
  // The flags add up as 16777216 for syslog, 32 for channel 2 and 1 for the last channel index.
  // Channel 1 has no command and channel 2 no timer, so neither gets a line for it.
  EXPECT_EQ(block(first, "28 00001"), (std::vector<std::string>{" PARA 16777249 4 65534 5 2",
                                                               " TIMERCH 1 2000000000 1 07:00/22:00 1999990000",
                                                               " SYSCMD 2 120 echo a~0Ab"}));
  reload();
  auto* l = as_timer_rec(internal_find_device(SYSTEM_TYPE, 1));
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->exec_cmd[1], "echo a\nb");
  EXPECT_EQ(l->timer_expr[0], "07:00/22:00");
  EXPECT_EQ(l->timer_next[0], 2000000000u);
  EXPECT_EQ(l->timer_set_time[0], 1999990000u);
  EXPECT_EQ(value(l, -1, "CHANNELS"), "2");
  EXPECT_EQ(value(l, 2, "REPEAT"), "1");
  EXPECT_EQ(value(l, 2, "EXEC_FUNC"), "1");
  EXPECT_EQ(value(l, -1, "HOLDOFF_TIME"), "5");
  // Saving the loaded device again must give the same file, header lines included.
  EXPECT_EQ(save(), first);
}

TEST_F(SystemStore, CommandDeviceLines) {
  auto* c = as_cmd_rec(create(1001, "2", "CHANNELS=2"));
  c->flags |= sys_channel_bit(1) | SYS_INVERT;
  c->inhibit_bits = 2;
  c->unreach_code = -1;
  c->dev_param[0] = "p one";
  // The "~0A" here is plain text. Its tilde is stored as ~7E, otherwise the load would turn it
  // into a line end.
  c->cmd_short[0] = "stop ~0A x";
  c->cmd_long[0] = "level\r\n";
  c->value_count[0] = 2;
  // Empty list entries get no line of their own; the stored count of 2 lets the load rebuild the
  // list at full length.
  c->values_short[0] = {"s1", ""};
  c->values_long[0] = {"", "l2"};
  c->max_val[0] = 200;
  c->level[0] = 50;
  c->restore_level[0] = 150;
  c->rt_top_bottom[0] = 20;
  c->rt_bottom_top[0] = 30;
  // Stored together as 5. The load drops the 4 of SYS_CF_KEEP and leaves the 1 of SYS_CF_BIDI.
  c->chan_flags[0] = SYS_CF_BIDI | SYS_CF_KEEP;
  c->timer_next[0] = 2000000000;
  c->timer_expr[0] = "10:00 r30";
  c->timer_cmd[0] = "echo timer";
  c->ch_param[0][2] = "c3";
  // An empty text set here is stored as a key with nothing after it, while the untouched short
  // command of channel 2 gets no line.
  c->cmd_long[1] = "";
  const std::string first = save();
  EXPECT_EQ(block(first, "28 01001"),
            (std::vector<std::string>{" PARA 268435473 2 2 -1 0", " PARAMD 1 1 p one", " SYSCMDS 1 stop ~7E0A x",
                                      " SYSCMDL 1 level~0D~0A", " SYSCMDP 1 3600 2 200 50 150 65535 0 2000 20 30 5 0 0",
                                      " TIMER 1 2000000000 '10:00r30'", " TIMERCMD 1 echo timer", " PARAMC 1 3 c3",
                                      " PARAMS 1 1 s1", " PARAML 1 2 l2", " SYSCMDL 2 ",
                                      " SYSCMDP 2 3600 0 100 0 100 65535 0 2000 0 0 0 0 0"}));
  EXPECT_EQ(c->timer_expr[0], "10:00r30") << "the record keeps the expression as stored";
  reload();
  device* d = internal_find_device(SYSTEM_TYPE, 1001);
  auto* l = as_cmd_rec(d);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->cmd_short[0], "stop ~0A x");
  EXPECT_EQ(l->cmd_long[0], "level\r\n");
  EXPECT_EQ(l->values_short[0], (param_list{"s1", ""}));
  EXPECT_EQ(l->values_long[0], (param_list{"", "l2"}));
  EXPECT_EQ(l->chan_flags[0], SYS_CF_BIDI) << "bit 2 is cleared on load";
  EXPECT_EQ(l->mode, 15) << "a mode of 0 loads as 15";
  EXPECT_EQ(l->timer_cmd[0], "echo timer");
  EXPECT_EQ(l->timer_expr[0], "10:00r30");
  EXPECT_EQ(l->timer_next[0], 2000000000u);
  // The registry converts on reading: level 50 of 200 reads as 0.25000, and inhibit bits of 2 mean
  // channel 2.
  for (const auto& [ch, name, v] : std::vector<std::tuple<int16_t, const char*, const char*>>{
           {-1, "CHANNELS", "2"},  {-1, "INVERT", "1"},        {-1, "UNREACH", "-1"}, {-1, "PARAM1", "p one"},
           {1, "STATE", "1"},      {1, "MAX_VAL", "200"},      {1, "LEVEL", "0.25000"}, {1, "BIDI", "1"},
           {1, "CH_PARAM3", "c3"}, {1, "PARAMETER", "2"},      {2, "INHIBIT", "1"},  {1, "REFERENCE_RUNNING_TIME_BOTTOM_TOP", "30"},
           {2, "CMD_LONG", ""}}) {
    EXPECT_EQ(value(d, ch, name), v) << ch << "." << name;
  }
  // The loaded paramsets hold the value lists.
  EXPECT_NE(get_device_paramset_rec(d, 1, "PARAMETER_L_2"), nullptr);
}

TEST_F(SystemStore, MultiDimmerHostWatchPowerMeterAndStartUpLines) {
  // Creation options are URL-encoded: "echo+%241%24" becomes "echo $1$".
  auto* m = as_mdim_rec(create(2001, nullptr, "CMD_EXEC=echo+%241%24"));
  m->level[0] = 10;
  m->level[1] = 20;
  m->level[2] = 30;
  m->max_val[1] = 100;
  auto* p = as_ping_rec(create(3001));
  p->flags = SYS_SYSLOG;
  p->chan_flags[0] = SYS_PING_ACTIVE | SYS_PING_REACHABLE;
  p->interval_alive[0] = 30;
  p->unreach_ctr[0] = 2;
  p->interval_fail[0] = 20;
  p->max_retry[0] = 3;
  p->host[0] = "127.0.0.1";
  p->port[0] = 8080;
  // The record holds the threshold minus one, so this 2 reads back as THRESHOLD 3.
  p->threshold_m1[0] = 2;
  p->cmd_true[0] = "up";
  p->cmd_false[0] = "down";
  auto* w = as_cmd_rec(create(4001));
  w->flags |= SYS_SET_ENERGY | sys_channel_bit(3);
  // On a power meter these two fields come back as LEVEL_ON and LEVEL_OFF.
  w->white[0] = 100;
  w->slats[0] = 10;
  w->max_energy = 5000;
  auto* b = as_boot_rec(create(5001));
  b->flags = SYS_BOOT_SENT;
  b->offset = 120;
  const std::string first = save();
  // The low four bits of 1048562 are 2, the last index of three channels. All sixteen levels and
  // maxima are written, visible or not.
  EXPECT_EQ(block(first, "28 02001"),
            (std::vector<std::string>{" PAR 1048562 10 20 30 0 0 0 0 0 0 0 0 0 0 0 0 0",
                                      " MAX 255 100 255 255 255 255 255 255 255 255 255 255 255 255 255 255",
                                      " CMD echo $1$"}));
  // The command for a failed probe carries 0 and comes before the one for a reachable host, which
  // carries 1.
  std::vector<std::string> ping = {" PARA 16777216", " CHANNEL 1 3 30 2 20 3 '127.0.0.1' 8080 2", " SYSCMD 1 0 down",
                                   " SYSCMD 1 1 up"};
  // Channels without settings are stored too, each with its default line.
  for (int ch = 2; ch <= 16; ch++) ping.push_back(defaults_line(ch));
  EXPECT_EQ(block(first, "28 03001"), ping);
  // The flags are 536870912 for SYS_SET_ENERGY plus 64 for channel 3; the last SYSCMDP field is
  // the energy maximum.
  EXPECT_EQ(block(first, "28 04001"),
            (std::vector<std::string>{" PARA 536870976 1 0 0 15", " SYSCMDP 1 3600 0 100 0 0 0 0 100 0 0 0 10 5000"}));
  EXPECT_EQ(block(first, "28 05001"), (std::vector<std::string>{" PARA 1 120"}));

  reload();
  device* md = internal_find_device(SYSTEM_TYPE, 2001);
  EXPECT_EQ(value(md, -1, "CMD_EXEC"), "echo $1$");
  EXPECT_EQ(value(md, 3, "MAX_VAL"), "100");
  // Level 20 of the maximum 100 set on this channel; the default of 255 would give another
  // fraction.
  EXPECT_EQ(value(md, 3, "LEVEL"), "0.20000");
  device* pd = internal_find_device(SYSTEM_TYPE, 3001);
  for (const auto& [name, v] : std::vector<std::pair<const char*, const char*>>{
           {"IP_DNS_ADR", "127.0.0.1"}, {"PORT", "8080"}, {"INTERVAL_ALIVE", "30"}, {"INTERVAL_FAIL", "20"},
           {"MAX_RETRY", "3"}, {"THRESHOLD", "3"}, {"UNREACH_CTR", "2"}, {"STATE", "1"}, {"CMD_EXEC_TRUE", "up"},
           {"CMD_EXEC_FALSE", "down"}}) {
    EXPECT_EQ(value(pd, 1, name), v) << name;
  }
  // Sockets are not stored: a loaded channel starts with none open, even if the host was
  // reachable.
  EXPECT_EQ(as_ping_rec(pd)->socket[0], -1);
  device* wd4 = internal_find_device(SYSTEM_TYPE, 4001);
  EXPECT_EQ(value(wd4, 3, "LEVEL_ON"), "100");
  EXPECT_EQ(value(wd4, 3, "LEVEL_OFF"), "10");
  EXPECT_EQ(value(wd4, 2, "MAX_ENERGY_COUNTER"), "5000");
  EXPECT_EQ(value(wd4, 2, "SET_ENERGY"), "1");
  EXPECT_EQ(value(wd4, 3, "STATE"), "1");
  device* bd = internal_find_device(SYSTEM_TYPE, 5001);
  EXPECT_EQ(value(bd, 1, "REBOOT"), "1") << "the start-up signal is given again after every start";
  EXPECT_EQ(value(bd, 1, "OFFSET"), "120");
  const std::string second = save();
  // Loading clears the sent flag, so this block differs from the first save and is left out of the
  // comparison below.
  EXPECT_EQ(block(second, "28 05001"), (std::vector<std::string>{" PARA 0 120"}));
  for (const char* dev : {"28 02001", "28 03001", "28 04001"}) EXPECT_EQ(block(second, dev), block(first, dev)) << dev;
}

TEST_F(SystemStore, MultiDimmerCommandKeepsItsLeadingBlanks) {
  // The command follows its key directly: a blank at its start is its own,
  // and every save and load keeps it.
  as_mdim_rec(create(2001))->exec_cmd = "  echo x";
  const std::string first = save();
  // One blank ends the key and two belong to the command, which makes three.
  EXPECT_EQ(block(first, "28 02001").back(), " CMD   echo x");
  // Two rounds, because a blank lost or added per load would add up with every restart.
  for (int restart = 0; restart < 2; restart++) {
    SCOPED_TRACE(restart);
    reload();
    EXPECT_EQ(value(internal_find_device(SYSTEM_TYPE, 2001), -1, "CMD_EXEC"), "  echo x");
    EXPECT_EQ(save(), first);
  }
}

TEST_F(SystemStore, OlderLinesLoadWithTheirFixUps) {
  // In these forms TIMER, TIMER_NUM and TIMER_SET list the values of several channels side by
  // side, where TIMERCH has one line per channel. A PARA value of 15 is the last index, so sixteen
  // channels.
  write_file_at(store_file(),
                "0 0\n2.13.1 0\n"
                "28 00001 HM-RC-19\n"
                " PARA 15 0 65535 0 0\n"
                " TIMER 2000000000 2000000100\n"
                " TIMER_NUM 1 0\n"
                " TIMER_SET '07:00|22:00' 10:00\n"
                " SYSCMD 1 0 echo x\n"
                "28 01001 HM-RC-19\n"
                " PARA 15 1 0 900 0\n"
                " PAR 0\n"
                " SYSCMDP 3 60 0 0 0 0 0 0 0 0 0 0 0 0\n"
                " SYSCMDP 4 60 250 0 0 0 0 0 0 0 0 0 0 0\n"
                "28 03001 HM-OU-LED16\n"
                " PARA 0\n"
                " CHANNEL 0 1 60 0 60 0 'first' 0 0\n"
                " CHANNEL 20 1 0 0 0 9 last\n"
                "28 04001 HM-ES-PMSw1-Pl\n"
                " PARA 5 6 0 0 0\n"
                " SYSCMDP 3 60 0 0 0 0 0 0 0 0 0 0 0 0\n"
                "28 05001 HM-RC-P1\n"
                " PARA 1 30\n"
                "EOF\n");
  reload();
  auto* t = as_timer_rec(internal_find_device(SYSTEM_TYPE, 1));
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->timer_next[0], 2000000000u);
  EXPECT_EQ(t->timer_next[1], 2000000100u);
  EXPECT_EQ(t->timer_word[0], 1);
  EXPECT_EQ(t->timer_expr[0], "07:00/22:00");
  EXPECT_EQ(t->timer_expr[1], "10:00");
  EXPECT_EQ(t->exec_timeout[0], 60) << "a time limit of 0 would never end the command";
  auto* c = as_cmd_rec(internal_find_device(SYSTEM_TYPE, 1001));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->unreach_code, 127);
  // Channel 1 has no SYSCMDP line here; its time limit loads as 60, not as the 3600 of a newly
  // created device.
  EXPECT_EQ(c->exec_timeout[0], 60);
  // The stored maximum of 0 is replaced by 100, since a level is read as a fraction of it.
  EXPECT_EQ(c->max_val[2], 100);
  EXPECT_TRUE(c->values_short[2].empty());
  // The stored count of 250 is limited to 99, and the value lists are sized to match although the
  // file holds no values.
  EXPECT_EQ(c->value_count[3], 99);
  EXPECT_EQ(c->values_long[3].size(), 99u);
  EXPECT_EQ(c->max_energy, 0u) << "only a power meter gets the default maximum";
  auto* p = as_ping_rec(internal_find_device(SYSTEM_TYPE, 3001));
  ASSERT_NE(p, nullptr);
  // Channel numbers are brought into 1 to 16: the line for 0 fills the first channel and the one
  // for 20 the last. The host may be quoted or bare.
  EXPECT_EQ(p->host[0], "first");
  EXPECT_EQ(p->host[15], "last");
  EXPECT_EQ(p->interval_alive[15], 15) << "missing and 0 intervals keep to their range";
  EXPECT_EQ(p->max_retry[15], 5);
  auto* w = as_cmd_rec(internal_find_device(SYSTEM_TYPE, 4001));
  ASSERT_NE(w, nullptr);
  // The stored maximum is 0 here as well, but on a power meter it turns into this default.
  EXPECT_EQ(w->max_energy, 999999999u);
  EXPECT_EQ(w->max_val[2], 100);
  // The 5 in PARA would mean six channels; the load forces the index to 0.
  EXPECT_EQ(sys_last_index(w->flags), 0) << "a power meter keeps its one switch channel";
  EXPECT_EQ(w->channel_type, SYS_CT_SWITCH);
  auto* b = as_boot_rec(internal_find_device(SYSTEM_TYPE, 5001));
  ASSERT_NE(b, nullptr);
  // The stored 1 is dropped, so the start-up signal is due again.
  EXPECT_EQ(b->flags & SYS_BOOT_SENT, 0u);
  EXPECT_EQ(b->offset, 30);
}

TEST_F(SystemStore, StatusTexts) {
  auto* t = as_timer_rec(create(1, nullptr, "CHANNELS=2"));
  t->timer_expr[0] = "07:00";
  t->timer_word[0] = 1;
  t->holdoff_time = 5;
  t->exec_cmd[1] = "echo x";
  t->exec_timeout[1] = 120;
  // Function 2 in the bits of channel 2, shown in the text as CMD.process.
  t->exec_func_bits = 2u << 2;
  t->filter_event[1] = 0x21;
  t->inhibit_bits = 2;
  t->flags |= sys_channel_bit(2);
  t->state_bits = 1;
  // The first row begins with the bare channel number and the next with the full address. The
  // filter mask is printed in hex, so 0x21 shows as f(21), and parts without a setting are left
  // out.
  EXPECT_EQ(system_status_text(t),
            "1\tstate(1) timer(0s) holdoff(5s) set(07:00):1\n\tQOV2800001:2\tstate(0) timer(0s) holdoff(5s)"
            " <span style='color:red'>inhibit</span> repeat f(21) CMD.process(120s,echo x)");

  auto* c = as_cmd_rec(create(1001, "3", "CHANNELS=2"));
  c->cmd_long[0] = "on";
  // A made-up process id; it appears in front of the long command, the slot it is stored under.
  c->child_pid[0][SYS_PID_LONG] = 77;
  c->unreach_code = 5;
  c->chan_flags[1] = SYS_CF_BIDI;
  c->inhibit_bits = 2;
  c->timer_cmd[1] = "tick";
  // The unreach code belongs to the device and is repeated in both channel rows, while BiDi,
  // inhibit and the timer command appear just for channel 2.
  EXPECT_EQ(system_status_text(c),
            "1\trmax(65535) max(100) unreach(5) t(3600s) p(0)\n\t\t\tDIMMER-OLDLEVEL CMD_SHORT()\n\t\t\t"
            "pid(77) DIMMER-LEVEL CMD_LONG(on)\n\tQOV2801001:2\trmax(65535) max(100) unreach(5) t(3600s) p(0) BiDi"
            "\n\t\t\tDIMMER-OLDLEVEL <span style='color:red'>inhibit</span> CMD_SHORT()\n\t\t\t"
            "DIMMER-LEVEL <span style='color:red'>inhibit</span> CMD_LONG()\n\t\t\tCMD_TIMER(tick)");

  auto* m = as_mdim_rec(create(2001, nullptr, "CMD_EXEC=x"));
  EXPECT_EQ(system_status_text(m), "\tch(3) CMD(x)");
  auto* p = as_ping_rec(create(3001));
  // Channels that are not active get no row, which keeps the expected text to channels 1 and 2.
  for (int i = 2; i < 16; i++) p->chan_flags[i] = 0;
  p->host[0] = "a";
  p->host[1] = "b";
  p->port[1] = 22;
  p->cmd_true[1] = "up";
  // Port and command are printed where they are set, so channel 1 shows neither. The threshold of
  // 1 is a stored 0 plus one.
  EXPECT_EQ(system_status_text(p),
            "1\thost:'a' int-alive:60s int-fail:60s max-retry:0 threshold:1\n\tQOV2803001:2\thost:'b' port:22"
            " int-alive:60s int-fail:60s max-retry:0 threshold:1\n\t\t\tCMD-true(up)");
  EXPECT_EQ(system_status_text(create(5001)), "\treboot(1) offset(0)");
}

}  // namespace
