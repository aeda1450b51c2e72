// RPS key commands run for real through /bin/sh: which event a press or a
// release is, the key pair's short-press bits, the QOVD_ variables and the
// placeholders of each event; and the bit fields of telegram data.
#include <gtest/gtest.h>

#include "tests/enocean/enocean_fixture.h"

namespace {

// Runs the commands of one four-key device and checks the line that the child writes. press() and
// release() set the key's bit and run its command; ran() waits for the child and takes its file,
// so it has to follow the event it checks.
class EnoKeys : public EnoEnv {
 protected:
  void SetUp() override {
    EnoEnv::SetUp();
    d_ = as<eno_rps_device>(create(33, 1, "4"));
    ASSERT_NE(d_, nullptr);
    // The first eight fields come from the environment, the last six are placeholders filled into
    // the command text. The form ${NAME-unset} tells a variable that does not exist from an empty
    // one, while a placeholder without a value shows as two quotes.
    const std::string print = "printf '%s|%s|%s|%s|%s|%s|%s|%s|$CHANNEL$|$KEYPRESSTIME$|$LP$|$SP$|$SP1$|$SP2$' "
                              "\"$QOVD_CHANNEL\" \"$QOVD_KEYPRESSTIME\" \"$QOVD_STATE\" \"$QOVD_DB0\" "
                              "\"${QOVD_LP-unset}\" \"${QOVD_SP-unset}\" \"${QOVD_SP1-unset}\" \"${QOVD_SP2-unset}\" > ";
    for (int k = 0; k < 2; k++) {
      d_->cmd_exec_true[k] = print + dir() + "/true" + std::to_string(k + 1);
      d_->cmd_exec_false[k] = print + dir() + "/false" + std::to_string(k + 1);
    }
  }
  // What the last command of that file wrote (the child is waited for).
  std::string ran(const std::string& file) {
    EXPECT_TRUE(wait_children(5000));
    std::string s = read_file(dir() + "/" + file);
    // Without the removal a later call could read this event's output again; with it, a command
    // that did not run gives an empty string.
    std::remove((dir() + "/" + file).c_str());
    return s;
  }
  void press(int ch, int lp = 0) {
    // The bit has to be set before the call, since it selects the true command: key 3 sets bit 2,
    // the value 4.
    d_->db0_mode = static_cast<uint8_t>(d_->db0_mode | 1 << (ch - 1));
    run_enocean_rps_command(d_, static_cast<int16_t>(ch), static_cast<int16_t>(lp));
  }
  void release(int ch, int tenths) {
    // With the bit cleared the false command runs. The time is in tenths of a second and reaches
    // the command in milliseconds, 3 as 300.
    d_->db0_mode = static_cast<uint8_t>(d_->db0_mode & ~(1 << (ch - 1)));
    d_->keypresstime = tenths;
    run_enocean_rps_command(d_, static_cast<int16_t>(ch), 0);
  }
  eno_rps_device* d_ = nullptr;
};

TEST_F(EnoKeys, PressAndShortReleasesCountPerKeyPair) {
  d_->state = 0x30;
  press(1);
  EXPECT_EQ(ran("true1"), "QOV3300001:1|0|1|48|unset|unset|unset|unset|QOV3300001:1|0|\"\"|\"\"|\"\"|\"\"");
  EXPECT_EQ(child_list.front().description, "QOV3300001:1 EnOcean-RPS.State_1");
  EXPECT_EQ(child_list.front().channel, 1);
  release(1, 3);
  // Keys 1 and 2 share two bits. The first short release of key 1 gives 1 and sets SP1, the second
  // gives 0 and sets SP2; key 2 after key 1 gives 2 and counts as a first press.
  EXPECT_EQ(d_->presscount & 3, 1);
  EXPECT_EQ(ran("false1"), "QOV3300001:1|300|0|48|unset|1|1|unset|QOV3300001:1|300|\"\"|\"1\"|\"1\"|\"\"");
  release(1, 2);
  EXPECT_EQ(d_->presscount & 3, 0) << "second short press";
  EXPECT_EQ(ran("false1"), "QOV3300001:1|200|0|48|unset|1|unset|1|QOV3300001:1|200|\"\"|\"1\"|\"\"|\"1\"");
  release(1, 2);
  release(2, 2);
  EXPECT_EQ(d_->presscount & 3, 2) << "first short press of key 2 after key 1";
  EXPECT_NE(ran("false2").find("|1|1|unset|"), std::string::npos);
}

TEST_F(EnoKeys, LongPressAndLongRelease) {
  press(1, 1);
  EXPECT_EQ(ran("true1").substr(0, 30), "QOV3300001:1|0|1|0|1|unset|uns");
  // Acts as an earlier short press. The release passes no long-press mark, yet its 5 tenths make
  // it long: LP is 1 and both SP variables stay unset.
  d_->presscount = 1;
  release(1, 5);
  EXPECT_EQ(d_->presscount & 3, 0) << "a long release clears the pair";
  const std::string out = ran("false1");
  EXPECT_NE(out.find("|500|0|0|1|unset|unset|unset|"), std::string::npos) << out;
  EXPECT_NE(out.find("|\"1\"|\"\"|\"\"|\"\""), std::string::npos) << out;
}

TEST_F(EnoKeys, OneChannelSensorsAndTheCasesThatRunNothing) {
  auto* smoke = as<eno_rps_device>(create(33, 2, "-4"));
  smoke->state = 0x30;
  smoke->cmd_exec_true[0] = "printf '%s' \"$QOVD_DB0\" > " + dir() + "/smoke";
  run_enocean_rps_command(smoke, 1, 0);
  EXPECT_EQ(ran("smoke"), "48");
  // Ended children stay in the list, so it is emptied before the check that nothing starts.
  child_list.clear();
  enocean_rps_exec(nullptr, 1, 0);
  enocean_rps_exec(d_, 0, 0);
  enocean_rps_exec(d_, 5, 0);   // beyond the keys
  enocean_rps_exec(d_, 9, 0);
  d_->cmd_exec_true[2].clear();
  press(3);                     // no command: nothing starts
  EXPECT_TRUE(child_list.empty());
  release(3, 1);
  // Keys 3 and 4 use the next two bits, hence the shift by 2.
  EXPECT_EQ((d_->presscount >> 2) & 3, 1) << "the bits count without a command";
}

TEST(EnoBitfield, FieldsFromTheMostSignificantBit) {
  const uint8_t data[] = {0x12, 0x34, 0x56, 0x78, 0x9A};
  // Offset 4 with size 8 takes 0x23 out of the bytes 12 34. Size 0, a size above 32 and a field
  // past bit 39 give 0: offset 37 with size 4 would need bit 40.
  struct bit_case {
    uint32_t offset, size, want;
  } cases[] = {{4, 8, 0x23},        {0, 16, 0x1234},     {6, 2, 2},    {0, 1, 0},          {3, 1, 1},
               {0, 32, 0x12345678}, {4, 32, 0x23456789}, {8, 32, 0x3456789A}, {36, 4, 0xA}, {39, 1, 0},
               {37, 4, 0},          {0, 0, 0},           {0, 33, 0},  {40, 1, 0}};
  for (const bit_case& c : cases)
    EXPECT_EQ(get_bitfield(data, sizeof data, c.offset, c.size), c.want) << c.offset << "+" << c.size;
  EXPECT_EQ(get_bitfield(nullptr, 4, 0, 8), 0u);
  EXPECT_EQ(get_bitfield(data, 1, 4, 8), 0u) << "beyond the data";
  EXPECT_EQ(get_bitfield(data, 2, 8, 8), 0x34u);
}

}  // namespace
