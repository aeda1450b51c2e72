// Input that is not the family's: store-line-like texts with unknown keys,
// channels and indexes out of range and over-long texts, and setValue-like
// writes on channels and names that do not apply. None of it may crash the
// family's slots or change what the device reports.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "tests/logic/system_test_env.h"

namespace {

class SystemBadInput : public SystemEnv {
 protected:
  void SetUp() override {
    SystemEnv::SetUp();
    for (int n : {1, 1001, 1002, 2001, 3001, 4001, 5001}) create(n, n == 1002 ? "6" : nullptr, "CHANNELS=3");
  }

  // Every readable value of the device that does not move with the clock or
  // the random generator.
  static std::map<std::string, std::string> snapshot(device* d) {
    std::map<std::string, std::string> out;
    for (param_rec* p = d->params; p; p = p->next) {
      const std::string name = param_name(p) ? param_name(p) : "";
      if (name == "RAND" || name == "TIMER_GET" || name == "TIMER_SEC" || param_fget(p)) continue;
      const int16_t ch = static_cast<int16_t>(p->channel);
      out[std::to_string(ch) + "." + name] = value(d, ch, param_name(p));
    }
    return out;
  }
  static size_t records(device* d) {
    size_t n = 0;
    for (param_rec* p = d->params; p; p = p->next) n++;
    return n;
  }

  // The device's loader over these family lines (followed by the store's
  // end line); the lines it leaves for the store reader.
  static std::string load(device* d, const std::string& lines) {
    FILE* f = tmpfile();
    if (!f) return "<no file>";
    std::fputs(lines.c_str(), f);
    std::fputs("EOF\n", f);
    std::rewind(f);
    std::string line;
    d->_load_paramset(d, f, &line, "2.13.1");
    std::fclose(f);
    d->_load_paramset(d, nullptr, nullptr, nullptr);  // the store reader's closing call
    return line;
  }
};

TEST_F(SystemBadInput, StoreLinesWithUnknownKeysAndOutOfRangeFieldsChangeNothing) {
  const std::string bad =
      " NOSUCHKEY 1 2 3\n"
      " \n"
      " TIMERCH 0 1 0 10:00 0\n"
      " TIMERCH 17 1 0 10:00 0\n"
      " SYSCMD 99 60 echo x\n"
      " SYSCMDS 0 echo x\n"
      " SYSCMDS 17 echo x\n"
      " SYSCMDL -1 echo x\n"
      " SYSCMDP 40 1 2 3 4 5 6 7 8 9 10 11 12 13\n"
      " TIMER 100 5 'x'\n"
      " TIMERCMD 1000 echo x\n"
      " PARAMC 1 0 x\n"
      " PARAMC 1 10 x\n"
      " PARAMC 20 1 x\n"
      " PARAMS 1 1 x\n"
      " PARAMS 1 100 x\n"
      " PARAML 1 -1 x\n"
      " PARAMD 1 0 x\n"
      " PARAMD 1 10 x\n"
      " SYSCMD 0 1 x\n"
      " SYSCMD 17 0 x\n"
      " CMD\n"
      " ~\n";
  for (device* d = device_list; d; d = d->next) {
    const auto before = snapshot(d);
    const std::string left = load(d, bad);
    EXPECT_TRUE(left.empty() || left == "EOF\n") << d->serial << ": " << left;
    d->_sync_paramsets(d, 99, 0);
    // Every line above is refused as a whole: no command or parameter text
    // of the device changes.
    const auto after = snapshot(d);
    for (const auto& [key, v] : before) {
      if (key.find("CMD") == std::string::npos && key.find("PARAM") == std::string::npos) continue;
      EXPECT_EQ(after.count(key) ? after.at(key) : "<gone>", v) << d->serial << " " << key;
    }
  }
}

TEST_F(SystemBadInput, OverLongStoreTextsAreReadWithoutHarm) {
  const std::string huge(200000, 'x');
  std::string lines;
  for (const char* key : {" SYSCMDS 1 ", " SYSCMDL 1 ", " TIMERCMD 1 ", " PARAMC 1 1 ", " PARAMD 1 1 ", " SYSCMD 1 60 ",
                          " TIMERCH 1 0 0 ", " CHANNEL 1 1 60 0 60 0 '", " CMD ", " TIMER_SET "})
    lines += key + huge + "\n";
  lines += " " + huge + "\n" + std::string(1, ' ') + std::string(100000, ' ') + "\n";
  for (device* d = device_list; d; d = d->next) {
    const std::string left = load(d, lines);
    EXPECT_TRUE(left.empty() || left == "EOF\n") << d->serial;
    d->_sync_paramsets(d, 99, 0);
    char buffer[51];
    for (param_rec* p = d->params; p; p = p->next)
      if (!param_fget(p)) d->_get_parameter(d, static_cast<int16_t>(p->channel), param_name(p), buffer, 50);
  }
}

TEST_F(SystemBadInput, WritesOnChannelsAndNamesThatDoNotApplyChangeNothing) {
  const std::string long_text(100000, 'z');
  const char* names[] = {"NOSUCH",     "",           "CMD_SHORT", "CMD_LONG",    "PARAMETER",   "PARAMETER_S_1",
                         "CH_PARAM1",  "CH_PARAM10", "MAX_VAL",   "TIMER_PRESET", "LEVEL",       "STATE",
                         "TIMER_SET",  "IP_DNS_ADR", "ACTIVE",    "OFFSET",      "INHIBIT",     "PARAM10",
                         "PARAMETER_S_200", long_text.c_str()};
  const char* values[] = {"", "1", "-1", "99999999999", "abc", "1e309", long_text.c_str()};
  for (device* d = device_list; d; d = d->next) {
    const auto before = snapshot(d);
    const size_t count = records(d);
    for (int16_t ch : {-32768, -2, 17, 18, 99, 1000, 32767})
      for (const char* name : names)
        for (const char* v : values) d->_set_parameter(d, ch, name, v);
    EXPECT_EQ(snapshot(d), before) << d->serial;
    EXPECT_EQ(records(d), count) << d->serial;
    EXPECT_TRUE(child_list.empty()) << d->serial;
  }
  // Unknown names on the device's own channels change nothing either.
  for (device* d = device_list; d; d = d->next) {
    const auto before = snapshot(d);
    for (int16_t ch : {-1, 0, 1, 2, 3})
      for (const char* name : {"NOSUCH", "", "PARAM10", "CH_PARAM0", "PARAMETER_S_0", long_text.c_str()})
        for (const char* v : values) d->_set_parameter(d, ch, name, v);
    EXPECT_EQ(snapshot(d), before) << d->serial;
  }
}

TEST_F(SystemBadInput, SlotsTakeNoDeviceOfAnotherFamily) {
  device other;
  other.type = SYSTEM_TYPE;
  for (int32_t serial : {1, 1001, 2001, 3001, 4001, 5001}) {
    other.serial = serial;
    _sync_system_paramsets(&other, 99, 0);
    _generate_system_description(&other, 99, "QOV", "");
    _delete_system_device(&other);
    EXPECT_EQ(other.params, nullptr);
  }
}

}  // namespace
