// Command children of the EnOcean devices, run for real through /bin/sh:
// QOVD_ variables and $NAME$ placeholders, "~XX" escapes, the records in the
// child list with their exit codes, and the cases that start no child.
#include <gtest/gtest.h>

#include "tests/enocean/enocean_fixture.h"

namespace {

class EnoExec : public EnoEnv {
 protected:
  std::string out(const char* name) const { return dir() + "/" + name; }
  std::string written(const char* name) const {
    std::string s = read_file(out(name));
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
  }
  // The one child record of the parent, once it ended.
  const child_process* ended_child() {
    EXPECT_TRUE(wait_children(5000));
    EXPECT_EQ(child_list.size(), 1u);
    return child_list.empty() ? nullptr : &child_list.front();
  }
};

TEST_F(EnoExec, GenericCommandGetsDeviceVariablesAndEscapes) {
  device* d = create(37, 5001);
  d->serial = 5;  // the address QOV3700005 of the example
  const std::string cmd = "echo ~22$DEVICE$~22 \"$QOVD_DEVICE\" \"$QOVD_VALUE\" '$VALUE$' \"${QOVD_LOCK-unset}\" "
                          "'$LOCK$' '$MOTION$' > " + out("env") + "; exit 7";
  enocean_exec(d, cmd.c_str(), 180, "VALUE", "1", "LOCK", nullptr, "MOTION", "0");
  const child_process* c = ended_child();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->status, 7) << "the command's exit code";
  EXPECT_EQ(c->type, 37);
  EXPECT_EQ(c->channel, 0);
  EXPECT_EQ(c->description, ("QOV3700005 EnOcean-Exec(" + cmd + ")").substr(0, 149)) << "cut as the child list keeps it";
  EXPECT_EQ(written("env"), "QOV3700005 QOV3700005 1 1 unset $LOCK$ 0");
}

TEST_F(EnoExec, NothingStartsWithoutACommand) {
  device* d = create(37, 1);
  enocean_exec(d, "", 180, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  enocean_exec(d, nullptr, 180, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  enocean_exec(nullptr, "true", 180, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  enocean_bidi_sw_exec(d);  // its command is empty
  enocean_tracker_exec(d);  // not a tracker
  EXPECT_TRUE(child_list.empty());
}

TEST_F(EnoExec, TrackerFiresAPressStateOnlyAfterALongPress) {
  auto* t = as<eno_tracker_device>(create(35, 1));
  t->cmd_exec_false = "printf '%s %s %s' \"$QOVD_KEYPRESSTIME\" \"$QOVD_STATE\" '$STATE$' > " + out("false");
  t->cmd_exec_true = "printf '%s %s' \"$QOVD_STATE\" '$KEYPRESSTIME$' > " + out("true");
  t->state = 15;  // bit 2 set
  t->longpresstime = 10;
  t->keypresstime = 8;
  enocean_tracker_exec(t);
  EXPECT_TRUE(child_list.empty());
  t->keypresstime = 12;
  enocean_tracker_exec(t);
  const child_process* c = ended_child();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->description, "QOV3500001 EnOcean-Tracker.State_0");
  EXPECT_EQ(written("false"), "1200 0 0");
  child_list.clear();
  t->state = 11;  // bit 2 clear: the key is held
  t->keypresstime = 3;
  enocean_tracker_exec(t);
  ASSERT_NE(ended_child(), nullptr);
  EXPECT_EQ(written("true"), "1 300");
}

TEST_F(EnoExec, MeteringSwitchReportsItsOutput) {
  auto* s = as<eno_vld_switch_device>(create(37, 2));
  s->cmd_exec = "printf '%s %s' \"$QOVD_VALUE\" '$DEVICE$' > " + out("sw");
  s->flags |= 1u << 14;
  enocean_bidi_sw_exec(s);
  const child_process* c = ended_child();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->description, "QOV3700002 EnOcean.BiDi.Switch");
  EXPECT_EQ(c->status, 0);
  EXPECT_EQ(written("sw"), "1 QOV3700002");
}

}  // namespace
