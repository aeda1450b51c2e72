// Settings and actions of command devices and power meters through the
// registry's set path: device and channel settings with their limits, value
// lists, the command timer, TOGGLE, CMD_EXEC, CMD_KILL, WRITE_FILE, LOGIT
// and POSTIT.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "logic/system_family.h"
#include "tests/logic/system_test_env.h"

namespace {

using qovtest::Event;
using qovtest::v_bool;
using qovtest::v_str;

// A watching device: records every value offered to it.
struct watcher : device {
  // Static because the callback is a plain function without a record of its own to write to. It
  // outlives a single test, so a test clears it before use.
  static std::vector<std::string> seen;
};
std::vector<std::string> watcher::seen;

void watch(device*, const char* address, const char* datapoint, const char* value) {
  watcher::seen.push_back(std::string(address) + "|" + datapoint + "|" + value);
}

class SystemSetCommand : public SystemEnv {
 protected:
  void TearDown() override {
    // The parameter table is global. A log file name left in it would carry over into the tests
    // that run afterwards.
    param[P_DEVLOGFILE].reset();
    SystemEnv::TearDown();
  }
  std::string tmp(const std::string& name) const { return dir() + "/tmp/" + name; }
  // Tells whether the channel currently has a description for this name. The tests use it to see
  // descriptions come and go with the channel count and the value lists.
  static bool has_record(device* d, int ch, const char* name) { return get_device_paramset_rec(d, static_cast<int16_t>(ch), name); }
};

TEST_F(SystemSetCommand, SwitchRunsItsLongCommandAndReportsTheResult) {
  device* d = create(1001, "1", "CHANNELS=2");
  ASSERT_EQ(put_master(d, 1, "CMD_LONG", "echo on >> " + tmp("sw") + "; exit 0"), 0);
  // A result of 1 means the device publishes the change itself; with 0 that is left to the caller,
  // as further down.
  EXPECT_EQ(set_value(d, 1, "STATE", "1"), 1);
  ASSERT_TRUE(wait_children(5000));
  const auto evs = events_until([](const Event& e) { return e.datapoint == "CMD_RETL"; });
  std::vector<std::string> order;
  for (const auto& e : evs) order.push_back(e.datapoint);
  // WORKING brackets the run: true when the command starts, false after its exit code has been
  // reported in CMD_RETL.
  EXPECT_EQ(order, (std::vector<std::string>{"WORKING", "STATE", "CMD_RETL", "WORKING"}));
  EXPECT_EQ(evs[0].value, v_bool(true));
  EXPECT_EQ(evs[1].value, v_bool(true));
  EXPECT_EQ(evs[2].value, v_str("0"));
  EXPECT_EQ(evs[3].value, v_bool(false));
  EXPECT_EQ(read_file(tmp("sw")), "on\n");
  EXPECT_EQ(value(d, 1, "STATE"), "1");
  // Without CMD_SHORT the state is taken over at once and the caller
  // publishes it.
  EXPECT_EQ(set_value(d, 1, "STATE", "0"), 0);
  EXPECT_TRUE(child_list.empty());
  EXPECT_EQ(value(d, 1, "STATE"), "0");
}

TEST_F(SystemSetCommand, DeviceSettings) {
  device* d = create(1001, "2", "CHANNELS=4");
  auto* c = as_cmd_rec(d);
  // Any non-empty text will do. The device clears it when its descriptions change, which is what
  // the checks on firmware look for.
  d->firmware = "2.11";
  EXPECT_TRUE(has_record(d, 4, "CMD_SHORT"));
  put_master(d, -1, "CHANNELS", "2");
  EXPECT_EQ(value(d, -1, "CHANNELS"), "2");
  EXPECT_FALSE(has_record(d, 3, "CMD_SHORT"));
  EXPECT_EQ(d->firmware, "") << "the controller is to fetch the description again";
  // CHANNELS is limited to 1..16 (the slot itself sees any number).
  d->_set_parameter(d, -1, "CHANNELS", "0");
  // The index counts from 0, so one channel gives 0 and sixteen give 15.
  EXPECT_EQ(sys_last_index(c->flags), 0);
  d->_set_parameter(d, -1, "CHANNELS", "20");
  EXPECT_EQ(sys_last_index(c->flags), 15);
  EXPECT_TRUE(d->meta_flags & DEV_RGBW_UNFETCHED) << "more channels: descriptions to fetch";
  EXPECT_TRUE(has_record(d, 16, "CMD_SHORT"));

  put_master(d, -1, "INVERT", "1");
  put_master(d, -1, "SYSLOG", "1");
  put_master(d, -1, "PARAM3", "dev three");
  EXPECT_TRUE(c->flags & SYS_INVERT);
  EXPECT_TRUE(c->flags & SYS_SYSLOG);
  EXPECT_EQ(value(d, -1, "PARAM3"), "dev three");

  // UNREACH: limited to -1..127; a change clears the state and is published.
  c->flags |= SYS_UNREACH;
  EXPECT_EQ(put_master(d, -1, "UNREACH", "500"), 1);
  EXPECT_EQ(c->unreach_code, 127);
  EXPECT_FALSE(c->flags & SYS_UNREACH);
  auto evs = events_until([](const Event& e) { return e.datapoint == "UNREACH"; });
  ASSERT_NE(find(evs, "QOV2801001:0", "UNREACH"), nullptr);
  EXPECT_EQ(find(evs, "QOV2801001:0", "UNREACH")->value, v_bool(false));
  EXPECT_EQ(d->_set_parameter(d, -1, "UNREACH", "127"), 0) << "unchanged";
  d->_set_parameter(d, -1, "UNREACH", "-9");
  EXPECT_EQ(c->unreach_code, -1);

  put_master(d, -1, "STICKY_UNREACH", "1");
  // The setting and the state are separate flags. A write to channel 0 clears the state and keeps
  // the setting, while switching the setting off on the device clears both.
  c->flags |= SYS_STICKY_STATE;
  set_value(d, 0, "STICKY_UNREACH", "1");  // any value on channel 0 clears the state
  EXPECT_FALSE(c->flags & SYS_STICKY_STATE);
  EXPECT_TRUE(c->flags & SYS_STICKY_SETTING);
  c->flags |= SYS_STICKY_STATE;
  put_master(d, -1, "STICKY_UNREACH", "0");
  EXPECT_FALSE(c->flags & (SYS_STICKY_SETTING | SYS_STICKY_STATE));
}

TEST_F(SystemSetCommand, ModeChangesAreDeclaredByTheNextTimerCall) {
  device* d = create(1001, "4");
  auto* c = as_cmd_rec(d);
  d->firmware = "2.11";
  ASSERT_EQ(param_flags(get_device_paramset_rec(d, 1, "RGBW")), 1);
  // The new mode is stored at once together with the REDECLARE mark. The parameter description
  // keeps its old flags until the timer call, which rebuilds it, removes the mark and clears the
  // firmware.
  put_master(d, -1, "RGBW", "0");
  EXPECT_EQ(c->mode, SYS_MODE_REDECLARE | SYS_MODE_LEVEL | SYS_MODE_WHITE);
  EXPECT_EQ(param_flags(get_device_paramset_rec(d, 1, "RGBW")), 1) << "not before the timer work";
  d->_check_timer(d, 0);
  EXPECT_EQ(c->mode, SYS_MODE_LEVEL | SYS_MODE_WHITE);
  EXPECT_EQ(param_flags(get_device_paramset_rec(d, 1, "RGBW")), 2);
  EXPECT_EQ(d->firmware, "");
  put_master(d, -1, "RGBW", "0");  // no change, no mark
  EXPECT_EQ(c->mode, SYS_MODE_LEVEL | SYS_MODE_WHITE);
}

TEST_F(SystemSetCommand, ChannelSettingsKeepToTheirRanges) {
  device* d = create(1001, "2", "CHANNELS=3");
  auto* c = as_cmd_rec(d);
  // A value outside its range is moved to the nearest limit, not refused. The order of the rows
  // matters, because the checks after the loop rely on the last value written for MAX_VAL and
  // EXEC_TIMEOUT.
  struct row {
    const char* name;
    const char* value;
    const char* read_back;
  } rows[] = {
      {"MAX_VAL", "0", "1"},
      {"MAX_VAL", "70000", "65535"},
      {"MAX_VAL", "250", "250"},
      {"EXEC_TIMEOUT", "0", "1"},
      {"EXEC_TIMEOUT", "5000", "999"},
      {"EXEC_TIMEOUT", "2", "2"},
      {"REFERENCE_RUNNING_TIME_TOP_BOTTOM", "300", "255"},
      {"REFERENCE_RUNNING_TIME_BOTTOM_TOP", "-4", "0"},
      {"BIDI", "1", "1"},
      {"CH_PARAM3", "a b", "a b"},
      {"CMD_TIMER", "echo t", "echo t"},
  };
  for (const row& r : rows) {
    put_master(d, 2, r.name, r.value);
    EXPECT_EQ(value(d, 2, r.name), r.read_back) << r.name << "=" << r.value;
  }
  EXPECT_EQ(c->restore_level[1], 250) << "MAX_VAL is also the level OLD_LEVEL restores";
  // EXEC_TIMEOUT is set in minutes and kept in seconds, so the last row's 2 is stored as 2 * 60 =
  // 120.
  EXPECT_EQ(c->exec_timeout[1], 120);
  // CMD_SETS and CMD_SETL are the runtime way to change the commands. They write to the same texts
  // that CMD_SHORT and CMD_LONG read.
  set_value(d, 2, "CMD_SETS", "short");
  set_value(d, 2, "CMD_SETL", "long");
  EXPECT_EQ(value(d, 2, "CMD_SHORT"), "short");
  EXPECT_EQ(value(d, 2, "CMD_LONG"), "long");
  set_value(d, 2, "RAND", "500");
  set_value(d, 2, "RAND", "0");  // ignored
  EXPECT_EQ(c->rand_max[1], 500u);
  set_value(d, 2, "INHIBIT", "1");
  // One bit per channel, starting with bit 0 for channel 1, so channel 2 alone gives 2.
  EXPECT_EQ(c->inhibit_bits, 2);
  // A channel beyond the visible ones takes nothing.
  d->_set_parameter(d, 5, "MAX_VAL", "7");
  EXPECT_EQ(c->max_val[4], 100);
}

TEST_F(SystemSetCommand, ValueListsFollowParameter) {
  device* d = create(1001, "1", "CHANNELS=2");
  auto* c = as_cmd_rec(d);
  d->firmware = "2.11";
  // The count sizes the short and the long list together and declares one parameter per entry. The
  // controller has to learn of these, so the firmware is cleared.
  put_master(d, 1, "PARAMETER", "3");
  EXPECT_EQ(c->values_short[0].size(), 3u);
  EXPECT_TRUE(has_record(d, 1, "PARAMETER_L_3"));
  EXPECT_EQ(d->firmware, "");
  // Entries are numbered from 1, so PARAMETER_S_2 fills index 1. Number 0 and numbers above the
  // count change nothing.
  set_value(d, 1, "PARAMETER_S_2", "two");
  set_value(d, 1, "PARAMETER_L_3", "three");
  d->_set_parameter(d, 1, "PARAMETERS1", "one");  // the underscores may be left out
  d->_set_parameter(d, 1, "PARAMETER_L_4", "four");  // beyond the list
  d->_set_parameter(d, 1, "PARAMETER_S_0", "zero");
  EXPECT_EQ(c->values_short[0], (param_list{"one", "two", ""}));
  EXPECT_EQ(c->values_long[0], (param_list{"", "", "three"}));
  d->_set_parameter(d, 1, "PARAMETER_", "3");  // the same count keeps the texts
  EXPECT_EQ(c->values_short[0][1], "two");
  // The count is limited to 99, so 150 declares entries up to PARAMETER_S_99.
  put_master(d, 1, "PARAMETER", "150");
  EXPECT_EQ(c->value_count[0], 99);
  EXPECT_TRUE(has_record(d, 1, "PARAMETER_S_99"));
  put_master(d, 1, "PARAMETER", "1");
  EXPECT_EQ(c->values_short[0], (param_list{""})) << "a new count starts with empty texts";
  EXPECT_FALSE(has_record(d, 1, "PARAMETER_S_2"));
}

TEST_F(SystemSetCommand, CommandTimerPreset) {
  device* d = create(1001, "1");
  auto* c = as_cmd_rec(d);
  // Taken before the device reads the clock itself, which is why the first check allows two
  // seconds of difference.
  const uint32_t now = static_cast<uint32_t>(time(nullptr));
  // A relative expression arms the timer once and is not kept.
  put_master(d, 1, "TIMER_PRESET", " + 60");
  EXPECT_NEAR(c->timer_next[0], now + 60, 2);
  EXPECT_FALSE(c->timer_expr[0]);
  // An absolute one is kept; a relative one then moves the armed time on.
  put_master(d, 1, "TIMER_PRESET", "T" + std::to_string(now + 3600));
  EXPECT_EQ(c->timer_next[0], now + 3600);
  EXPECT_EQ(c->timer_expr[0], "T" + std::to_string(now + 3600));
  put_master(d, 1, "TIMER_PRESET", "+60");
  EXPECT_EQ(c->timer_next[0], now + 3660);
  EXPECT_EQ(c->timer_expr[0], "T" + std::to_string(now + 3600));
  // The stored expression again changes nothing.
  c->timer_next[0] = 12345;
  put_master(d, 1, "TIMER_PRESET", "T" + std::to_string(now + 3600));
  EXPECT_EQ(c->timer_next[0], 12345u);
  // The random part is written out; an expression without a time ends the timer.
  put_master(d, 1, "TIMER_PRESET", "10:00 r30");
  EXPECT_EQ(c->timer_expr[0], "10:00r30*1");
  put_master(d, 1, "TIMER_PRESET", "10:00r0*5");
  EXPECT_EQ(c->timer_expr[0], "10:00");
  // As an epoch time this is long past, so no next run results. Both the armed time and the stored
  // expression are cleared.
  put_master(d, 1, "TIMER_PRESET", "T1");
  EXPECT_EQ(c->timer_next[0], 0u);
  EXPECT_FALSE(c->timer_expr[0]);
}

TEST_F(SystemSetCommand, ToggleInvertsTheChannel) {
  device* dim = create(1001, "3");
  auto* c = as_cmd_rec(dim);
  // The level TOGGLE returns to. Going from 0 to 40 uses it, and going back from 40 to 0 saves 40
  // again, so repeated toggling keeps the brightness.
  c->restore_level[0] = 40;
  EXPECT_EQ(set_value(dim, 1, "TOGGLE", "1"), 1);
  EXPECT_EQ(c->level[0], 40) << "at level 0 TOGGLE restores the old level";
  auto evs = events_until([](const Event& e) { return e.datapoint == "LEVEL"; });
  EXPECT_NE(find(evs, "QOV2801001:1", "OLD_LEVEL"), nullptr);
  set_value(dim, 1, "TOGGLE", "1");
  EXPECT_EQ(c->level[0], 0);
  EXPECT_EQ(c->restore_level[0], 40);
  events();

  // A switch has no level, so TOGGLE inverts STATE by writing to it internally.
  device* sw = create(1002, "1");
  set_value(sw, 1, "TOGGLE", "1");
  EXPECT_EQ(value(sw, 1, "STATE"), "1");
  evs = events_until([](const Event& e) { return e.datapoint == "STATE"; });
  ASSERT_NE(find(evs, "QOV2801002:1", "STATE"), nullptr) << "the inner write left the event to TOGGLE";
  EXPECT_EQ(find(evs, "QOV2801002:1", "STATE")->value, v_bool(true));
  set_value(sw, 1, "TOGGLE", "1");
  EXPECT_EQ(value(sw, 1, "STATE"), "0");
}

TEST_F(SystemSetCommand, CmdExecRunsTheValueWithTheChannelParameters) {
  device* d = create(1001, "1", "CHANNELS=2");
  // The & would end the command early in the shell. It is therefore inserted as %26, which is how
  // it shows up in the output.
  put_master(d, 2, "CH_PARAM1", "a&b");
  put_master(d, -1, "PARAM2", "dev");
  put_master(d, 2, "EXEC_TIMEOUT", "1");
  // Covers the kinds of replacement side by side: $CHANNEL$ gives the channel address, $C1$ its
  // CH_PARAM1 and $_P2$ the device's PARAM2. $QOVD_CHANNEL has no closing $ and is expanded by the
  // shell from the environment. ~41 is a character given by its hex code, here A.
  EXPECT_EQ(set_value(d, 2, "CMD_EXEC", "echo $CHANNEL$ $C1$ $_P2$ $QOVD_CHANNEL ~41 > " + tmp("exec")), 1);
  ASSERT_EQ(child_list.size(), 1u);
  // rfind with position 0 can match at the start alone, so this checks the beginning of the
  // description and leaves the rest of the command open.
  EXPECT_EQ(child_list.front().description.rfind("QOV2801001:2 System.CMD_EXEC echo", 0), 0u);
  ASSERT_TRUE(wait_children(5000));
  EXPECT_EQ(read_file(tmp("exec")), "QOV2801001:2 a%26b dev QOV2801001:2 A\n");
  EXPECT_EQ(set_value(d, 2, "CMD_EXEC", ""), 1) << "an empty command runs nothing";
  EXPECT_TRUE(child_list.empty());
}

TEST_F(SystemSetCommand, CmdKillEndsTheRunningCommand) {
  device* d = create(1001, "1");
  auto* c = as_cmd_rec(d);
  // Sleeps far longer than the four seconds allowed below, so an early end can only come from
  // CMD_KILL.
  put_master(d, 1, "CMD_LONG", "sleep 20");
  set_value(d, 1, "STATE", "1");
  ASSERT_GT(c->child_pid[0][SYS_PID_LONG], 0);
  // Give the child the moment it needs to take its own process group.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto t0 = std::chrono::steady_clock::now();
  // The value selects the command to end, 0 for the short one and 1 for the long one. The child
  // must still be running after the first write, so wait_children has to report false.
  set_value(d, 1, "CMD_KILL", "0");  // the short command: none runs
  EXPECT_FALSE(wait_children(200));
  set_value(d, 1, "CMD_KILL", "1");
  ASSERT_TRUE(wait_children(5000));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(4));
  EXPECT_EQ(c->child_pid[0][SYS_PID_LONG], 0);
}

TEST_F(SystemSetCommand, WriteFileModes) {
  device* d = create(1001, "1");
  const std::string abs = dir() + "/abs.txt";
  // Matched against the whole file, so any text left from an earlier write makes the check fail.
  const std::regex stamped(R"(\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d t\n)");
  // The value has the form mode:name:text. Mode 1 appends the text with a line end, mode 3 appends
  // it bare. A name without a leading slash is placed in the tmp directory.
  set_value(d, 1, "WRITE_FILE", "1:log.txt:hello");
  set_value(d, 1, "WRITE_FILE", "1:log.txt:again");
  EXPECT_EQ(read_file(tmp("log.txt")), "hello\nagain\n");
  set_value(d, 1, "WRITE_FILE", "3:log:t");
  set_value(d, 1, "WRITE_FILE", "3:log:u");
  EXPECT_EQ(read_file(tmp("log")), "tu");
  set_value(d, 1, "WRITE_FILE", "1:" + abs + ":old");
  // Mode 4 replaces the content and puts date and time before the text, so the "old" written just
  // before is gone. An empty mode writes a stamped line as well.
  set_value(d, 1, "WRITE_FILE", "4:" + abs + ":t");
  EXPECT_TRUE(std::regex_match(read_file(abs), stamped)) << read_file(abs);
  set_value(d, 1, "WRITE_FILE", ":plain:t");
  EXPECT_TRUE(std::regex_match(read_file(tmp("plain")), stamped));
  // In turn: a mode that is no number, an empty name, a missing text, a mode alone, nothing at
  // all, and names that climb out of the directory with "..", including one that does so from a
  // subdirectory.
  for (const char* bad : {"x:none:t", "1::t", "1:none", "1", "", "1:..:t", "1:../escape:t", "1:a/../../escape:t"})
    set_value(d, 1, "WRITE_FILE", bad);
  EXPECT_FALSE(std::filesystem::exists(tmp("none")));
  EXPECT_FALSE(std::filesystem::exists(dir() + "/escape"));
  // Names below /tmp never follow a symbolic link, neither at the file nor
  // on the way to it.
  std::filesystem::create_directories(tmp("sub"));
  // The links lead to the absolute file from above. Its content must still be the stamped line
  // afterwards, whether the link is the file itself or a directory before it. A "." in the path
  // does no harm, so the last write succeeds.
  std::filesystem::create_symlink(abs, tmp("link"));
  std::filesystem::create_directory_symlink(dir(), tmp("dirlink"));
  set_value(d, 1, "WRITE_FILE", "1:link:evil");
  set_value(d, 1, "WRITE_FILE", "1:dirlink/abs.txt:evil");
  set_value(d, 1, "WRITE_FILE", "1:sub/./in.txt:fine");
  EXPECT_TRUE(std::regex_match(read_file(abs), stamped));
  EXPECT_EQ(read_file(tmp("sub/in.txt")), "fine\n");
}

TEST_F(SystemSetCommand, LogitAndPostit) {
  device* d = create(1001, "1");
  const std::string log = dir() + "/dev.log";
  param[P_DEVLOGFILE] = log;
  // Name and value are separated by the first ";". The space in the name becomes an underscore and
  // those before the value are dropped, so the two stay apart in the log line. The word true is
  // logged as 1.
  set_value(d, 1, "LOGIT", "temp 1;  21.5");
  set_value(d, 1, "LOGIT", "door;true");
  const std::string text = read_file(log);
  EXPECT_NE(text.find(" temp_1 21.5"), std::string::npos) << text;
  EXPECT_NE(text.find(" door 1"), std::string::npos) << text;

  auto* w = new watcher();
  // With this callback set, a value posted to the registry is handed to the listed device, which
  // is how POSTIT is observed without a real receiver.
  w->_check_device = watch;
  internal_list_device(w, 17, 1);
  watcher::seen.clear();
  // The form is address.datapoint;value. The address may be empty, and true arrives as 1. The "."
  // has to come before the ";", so the one in 0.5 belongs to the value.
  set_value(d, 1, "POSTIT", "QOV28001001:1.STATE;true");
  set_value(d, 1, "POSTIT", ".LEVEL;0.5");
  set_value(d, 1, "POSTIT", "STATE;1");       // no "."
  set_value(d, 1, "POSTIT", "A;B.STATE;1");   // ";" before the "."
  set_value(d, 1, "POSTIT", "QOV1.STATE");    // no ";"
  EXPECT_EQ(watcher::seen, (std::vector<std::string>{"QOV28001001:1|STATE|1", "|LEVEL|0.5"}));
}

TEST_F(SystemSetCommand, MeterSettingsOfAPowerMeter) {
  device* d = create(4001);
  auto* c = as_cmd_rec(d);
  d->firmware = "2.13";
  put_master(d, 3, "LEVEL_ON", "100");
  put_master(d, 3, "LEVEL_OFF", "20000");
  EXPECT_EQ(value(d, 3, "LEVEL_ON"), "100");
  EXPECT_EQ(value(d, 3, "LEVEL_OFF"), "9999");
  put_master(d, 2, "SET_ENERGY", "1");
  put_master(d, 2, "SET_CURRENT", "1");
  EXPECT_TRUE(c->flags & SYS_SET_ENERGY);
  EXPECT_TRUE(c->flags & SYS_SET_CURRENT);
  // The setting is also the upper limit in the description of ENERGY_COUNTER. A change therefore
  // alters what the controller has fetched, and the firmware is cleared. The smallest value taken
  // is 1.
  put_master(d, 2, "MAX_ENERGY_COUNTER", "5000");
  EXPECT_EQ(c->max_energy, 5000u);
  EXPECT_FLOAT_EQ(param_max(get_device_paramset_rec(d, 2, "ENERGY_COUNTER")).f, 5000.0f);
  EXPECT_EQ(d->firmware, "");
  put_master(d, 2, "MAX_ENERGY_COUNTER", "0");
  EXPECT_EQ(c->max_energy, 1u);
  // A power meter keeps its one switch channel.
  d->_set_parameter(d, -1, "CHANNELS", "5");
  EXPECT_EQ(sys_last_index(c->flags), 0);
}

}  // namespace
