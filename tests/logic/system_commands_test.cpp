// Command children of the system devices, run for real through /bin/sh:
// placeholders and QOVD_ variables, the exit callback's events, UNREACH,
// the multi-dimmer and host-watch commands, and getValue of CMD_RETS /
// CMD_RETL answered by the query child.
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <ctime>
#include <string>

#include "core/strutil.h"
#include "logic/system_commands.h"
#include "logic/system_pid.h"
#include "logic/system_subst.h"
#include "registry/rpc_methods.h"
#include "tests/logic/system_test_env.h"
#include "tests/registry/test_family_answers.h"

namespace {

using qovtest::Event;
using qovtest::v_bool;
using qovtest::v_str;

// The tests fill the record's fields directly, start a command and let it write what it received
// into a file. Its exit callback then frees the pid slot, publishes the results and, on success,
// takes the new state over. That callback runs while wait_children waits, so the fields and events
// of a finished command are checked only after it. Indexes into the record count from 0, channel
// addresses from 1.
class SystemCommands : public SystemEnv {
 protected:
  std::string out(const char* name) const { return dir() + "/" + name; }
  // The file a command wrote, without its line end.
  std::string written(const char* name) const {
    // Line feeds and carriage returns at the end are dropped, so that the expected texts need no
    // line end.
    std::string s = read_file(out(name));
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
  }
  static bool is(const Event& e, const char* address, const char* dp) { return e.address == address && e.datapoint == dp; }
  // Runs one channel command and waits for its exit callback; the events of
  // both, in order.
  std::vector<Event> run(device* d, uint16_t idx, const char* dp, int press, const std::string& cmd,
                         param_list* values, uint16_t level, uint16_t old, uint16_t slats = 0) {
    // press selects the slot and the result name: 1 is long and reports CMD_RETL, 0 is short and
    // reports CMD_RETS. The search below compares only the start of the name, so it ends on
    // either.
    run_system_channel_command(d, idx, dp, static_cast<int16_t>(press), cmd.c_str(), values, level, old, slats);
    EXPECT_TRUE(wait_children(5000));
    const std::string ret = system_channel_address(d, idx + 1);
    return events_until([&](const Event& e) { return e.address == ret && e.datapoint.rfind("CMD_RET", 0) == 0; });
  }
};

TEST_F(SystemCommands, ChannelCommandGetsPlaceholdersAndEnvironment) {
  auto* c = as_cmd_rec(create(1001, "1", "CHANNELS=2"));
  // The blank and the & show the difference between the forms: $P1$ delivers this text url-encoded
  // as a+b%26c, while $_C1$ delivers the channel parameter as it stands.
  c->dev_param[0] = "a b&c";
  c->ch_param[1][0] = "raw;text";
  // Two values are announced but only the first is filled, so $2$ must become empty text and not
  // stay in the command.
  c->value_count[1] = 2;
  c->values_long[1] = create_param_list(2);
  c->values_long[1][0] = "v1";
  // The single quotes keep the shell from expanding anything, so what appears there was put in
  // before the shell ran. The double-quoted QOVD_ names are expanded by the shell from its
  // environment. The exit status 3 marks the command as failed.
  const std::string cmd = "printf '%s|%s|%s|%s|%s|%s|%s|%s|%s|%s|%s\\n' '$CHANNEL$' \"$QOVD_CHANNEL\" '$DP$' '$VALUE$' "
                          "\"$QOVD_VALUE\" '$OLDVALUE$' '$MAXVALUE$' '$STOP$' '$P1$' '$_C1$' '$1$$2$' > " +
                          out("env") + "; exit 3";
  const auto evs = run(c, 1, "STATE", 1, cmd, &c->values_long[1], 1, 0);
  EXPECT_EQ(written("env"), "QOV2801001:2|QOV2801001:2|STATE|1|1|0|100|0|a+b%26c|raw;text|v1");
  // find returns the first match, the WORKING sent at the start. The one sent at the end is
  // checked as the last event.
  const Event* working = find(evs, "QOV2801001:2", "WORKING");
  ASSERT_NE(working, nullptr);
  EXPECT_EQ(working->value, v_bool(true));  // while the command runs
  const Event* ret = find(evs, "QOV2801001:2", "CMD_RETL");
  ASSERT_NE(ret, nullptr);
  EXPECT_EQ(ret->value, v_str("3"));
  EXPECT_EQ(evs.back().datapoint, "WORKING");
  EXPECT_EQ(evs.back().value, v_bool(false));
  // A failed command takes no state over.
  EXPECT_EQ(find(evs, "QOV2801001:2", "STATE"), nullptr);
  // The bit of channel 2 stays clear because the status was not 0, but the pid slot is freed all
  // the same.
  EXPECT_FALSE(c->flags & sys_channel_bit(2));
  EXPECT_EQ(c->child_pid[1][SYS_PID_LONG], 0);
}

TEST_F(SystemCommands, ValuesFromOutsideCanBeQuotedFromTheEnvironment) {
  auto* c = as_cmd_rec(create(1001, "1"));
  // The text closes a single quote and would run touch if the shell parsed it as code. The file
  // pwned would be the trace of that.
  const std::string hostile = "'; touch " + out("pwned") + "; echo '";
  c->value_count[0] = 1;
  c->values_short[0] = {hostile};
  c->dev_param[1] = "$(touch " + out("pwned") + ")";
  // ~41 is the hex escape for A, so the variable holds aA.
  c->ch_param[0][8] = "a~41";
  const std::string cmd = "printf '%s|%s|%s|%s\\n' \"$QOVD_PARAMETER_1\" \"$QOVD_PARAM2\" \"$QOVD_CH_PARAM9\" "
                          "'$1$' > " + out("quoted");
  run(c, 0, "PRESS_SHORT", 0, cmd, &c->values_short[0], 0, 0);
  // The shell does not parse an expanded variable again inside double quotes, so the value arrives
  // unchanged. The same value through $1$ arrives url-encoded.
  EXPECT_EQ(written("quoted"), hostile + "|$(touch " + out("pwned") + ")|aA|" + url_encode(hostile.c_str()));
  EXPECT_TRUE(read_file(out("pwned")).empty());
  // touch would create an empty file, which the read above cannot tell from a missing one.
  EXPECT_FALSE(std::filesystem::exists(out("pwned")));
}

TEST_F(SystemCommands, SuccessfulCommandsTakeTheStateOver) {
  auto* c = as_cmd_rec(create(1001, "1"));
  // The command true exits with 0, and only then does the callback set the channel's bit and
  // publish STATE.
  auto evs = run(c, 0, "STATE", 1, "true", nullptr, 1, 0);
  EXPECT_TRUE(c->flags & sys_channel_bit(1));
  const Event* state = find(evs, "QOV2801001:1", "STATE");
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(state->value, v_bool(true));
  EXPECT_EQ(find(evs, "QOV2801001:1", "CMD_RETL")->value, v_str("0"));
  evs = run(c, 0, "STATE", 0, "true", nullptr, 0, 1);
  EXPECT_FALSE(c->flags & sys_channel_bit(1));
  EXPECT_EQ(find(evs, "QOV2801001:1", "STATE")->value, v_bool(false));
  EXPECT_EQ(find(evs, "QOV2801001:1", "CMD_RETS")->value, v_str("0"));

  auto* dim = as_cmd_rec(create(1002, "3"));
  // The level is passed in percent and published as a fraction: 40 becomes 0.4.
  evs = run(dim, 0, "LEVEL", 1, "true", nullptr, 40, 0);
  EXPECT_EQ(dim->level[0], 40);
  ASSERT_NE(find(evs, "QOV2801002:1", "LEVEL"), nullptr);
  EXPECT_NEAR(find(evs, "QOV2801002:1", "LEVEL")->value.d, 0.4, 1e-6);
  EXPECT_NE(find(evs, "QOV2801002:1", "SET_STATE"), nullptr);

  auto* key = as_cmd_rec(create(1003));
  evs = run(key, 0, "PRESS_SHORT", 0, "true", nullptr, 0, 0);
  EXPECT_NE(find(evs, "QOV2801003:1", "PRESS_SHORT"), nullptr);
  EXPECT_EQ(find(evs, "QOV2801003:1", "PRESS_LONG"), nullptr);
}

TEST_F(SystemCommands, BlindsGetDirectionRunTimeAndInvertedValues) {
  auto* c = as_cmd_rec(create(1001, "2"));
  // The run times are given in seconds for the full way, and $RUNTIME$ is the share of it in
  // milliseconds.
  c->rt_bottom_top[0] = 30;
  c->rt_top_bottom[0] = 20;
  const std::string cmd = "echo $QOVD_DIR $DIR$ $RUNTIME$ $VALUE$ $OLDVALUE$ $RTUP$ $RTDOWN$ > " + out("blind");
  // From 0 to 50 is upward, direction 1: half of 30 seconds is 15000.
  run(c, 0, "LEVEL", 1, cmd, nullptr, 50, 0);
  EXPECT_EQ(written("blind"), "1 1 15000 50 0 30 20");
  // From 50 to 10 is downward, direction 2: 40 percent of 20 seconds is 8000.
  run(c, 0, "LEVEL", 1, cmd, nullptr, 10, 50);
  EXPECT_EQ(written("blind"), "2 2 8000 10 50 30 20");
  run(c, 0, "STOP", 0, cmd, nullptr, 10, 10);
  EXPECT_EQ(written("blind"), "0 0 0 10 10 30 20");
  c->flags |= SYS_INVERT;
  // The values handed over are mirrored, 30 to 70 and 100 to 0, but direction and run time follow
  // the stored levels: from 100 down to 30 is 70 percent of 20 seconds, 14000.
  run(c, 0, "LEVEL", 1, cmd, nullptr, 30, 100);
  EXPECT_EQ(written("blind"), "2 2 14000 70 0 30 20");
  // A maximum of 0 gives no run time instead of a division by zero.
  c->max_val[0] = 0;
  run(c, 0, "LEVEL", 1, "echo $RUNTIME$ > " + out("zero"), nullptr, 30, 0);
  EXPECT_EQ(written("zero"), "0");
}

TEST_F(SystemCommands, TypeSpecificPlaceholders) {
  auto* rgbw = as_cmd_rec(create(1001, "4"));
  // The colour is packed with red in the highest byte: FF, 80, 40 and 00 are handed over as
  // 255,128,64,0.
  rgbw->rgbw[0] = 0xFF804000;
  rgbw->white[0] = 3000;
  rgbw->changed[0] = 3;
  run(rgbw, 0, "RGBW", 1, "echo $RGBW$/$WHITE$/$CHANGED$/$QOVD_RGBW > " + out("rgbw"), nullptr, 100, 0);
  EXPECT_EQ(written("rgbw"), "255,128,64,0/3000/3/255,128,64,0");
  auto* sw = as_cmd_rec(create(1002, "1"));
  // On a switch $RGBW$ and $WHITE$ become empty, while $DIR$ and $SLATS$ stay in the text as
  // written. The single quotes keep the shell from expanding those leftovers.
  run(sw, 0, "STATE", 1, "echo '[$RGBW$][$WHITE$][$DIR$][$SLATS$]' > " + out("sw"), nullptr, 1, 0);
  EXPECT_EQ(written("sw"), "[][][$DIR$][$SLATS$]");
  auto* win = as_cmd_rec(create(1003, "5"));
  win->chan_flags[0] |= SYS_CF_LOCK;
  auto* jal = as_cmd_rec(create(1004, "6"));
  run(win, 0, "LEVEL", 1, "echo $LOCK$ > " + out("win"), nullptr, 1, 0);
  // The last argument is the slat position. It reaches the command as 25 and is stored in the
  // record once the command succeeds.
  run(jal, 0, "LEVEL_SLATS", 1, "echo $SLATS$ $QOVD_SLATS > " + out("jal"), nullptr, 1, 0, 25);
  EXPECT_EQ(written("win"), "1");
  EXPECT_EQ(written("jal"), "25 25");
  EXPECT_EQ(jal->slats[0], 25);
}

TEST_F(SystemCommands, HexEscapesAndTimePlaceholders) {
  auto* c = as_cmd_rec(create(1001, "1"));
  run(c, 0, "STATE", 1, "echo ~41~42~7e $TS60$ > " + out("hex"), nullptr, 1, 0);
  const std::string s = written("hex");
  // The clock may move on by a second while the command is prepared, so 59 is accepted as well as
  // 60.
  EXPECT_TRUE(s == "AB~ 60" || s == "AB~ 59") << s;
}

TEST_F(SystemCommands, UnreachFollowsTheExitStatus) {
  auto* c = as_cmd_rec(create(1001, "1"));
  // With -1 the failing status 4 marks the device unreachable and status 0 clears it. With 7, set
  // further down, status 3 is no match and leaves the flag clear.
  c->unreach_code = -1;
  auto evs = run(c, 0, "STATE", 1, "exit 4", nullptr, 1, 0);
  EXPECT_TRUE(c->flags & SYS_UNREACH);
  ASSERT_NE(find(evs, "QOV2801001:0", "UNREACH"), nullptr);
  EXPECT_EQ(find(evs, "QOV2801001:0", "UNREACH")->value, v_bool(true));
  // STICKY_UNREACH needs SYS_STICKY_SETTING, which is set only for the second half.
  EXPECT_EQ(find(evs, "QOV2801001:0", "STICKY_UNREACH"), nullptr);
  evs = run(c, 0, "STATE", 1, "exit 0", nullptr, 1, 0);
  EXPECT_FALSE(c->flags & SYS_UNREACH);
  ASSERT_NE(find(evs, "QOV2801001:0", "UNREACH"), nullptr);
  EXPECT_EQ(find(evs, "QOV2801001:0", "UNREACH")->value, v_bool(false));
  evs = run(c, 0, "STATE", 1, "exit 0", nullptr, 1, 0);
  EXPECT_EQ(find(evs, "QOV2801001:0", "UNREACH"), nullptr);  // no change, no event

  c->unreach_code = 7;
  c->flags |= SYS_STICKY_SETTING;
  evs = run(c, 0, "STATE", 1, "exit 3", nullptr, 1, 0);
  EXPECT_FALSE(c->flags & SYS_UNREACH);
  evs = run(c, 0, "STATE", 1, "exit 7", nullptr, 1, 0);
  EXPECT_TRUE(c->flags & SYS_STICKY_STATE);
  ASSERT_NE(find(evs, "QOV2801001:0", "STICKY_UNREACH"), nullptr);
  EXPECT_EQ(find(evs, "QOV2801001:0", "STICKY_UNREACH")->value, v_bool(true));
}

TEST_F(SystemCommands, ATimedOutCommandReportsStatusOne) {
  auto* c = as_cmd_rec(create(1001, "1"));
  c->exec_timeout[0] = 1;
  const auto t0 = std::chrono::steady_clock::now();
  const auto evs = run(c, 0, "STATE", 0, "sleep 10", nullptr, 0, 1);
  // The bound lies between the timeout of one second and the ten seconds of the sleep, so it shows
  // that the child was ended early.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
  ASSERT_NE(find(evs, "QOV2801001:1", "CMD_RETS"), nullptr);
  EXPECT_EQ(find(evs, "QOV2801001:1", "CMD_RETS")->value, v_str("1"));
}

TEST_F(SystemCommands, ASecondCommandOnTheSameSlotStartsAnyway) {
  auto* c = as_cmd_rec(create(1001, "1"));
  run_system_channel_command(c, 0, "STATE", 1, "sleep 1", nullptr, 1, 0, 0);
  // The slot holds one pid and the second start overwrites it, so the first is saved for the
  // comparison. Both children stay in child_list, and the slot is 0 once both have ended.
  const int first = c->child_pid[0][SYS_PID_LONG];
  run_system_channel_command(c, 0, "STATE", 1, "true", nullptr, 1, 0, 0);
  EXPECT_GT(first, 0);
  EXPECT_NE(c->child_pid[0][SYS_PID_LONG], first);
  EXPECT_EQ(child_list.size(), 2u);
  EXPECT_TRUE(wait_children(5000));
  EXPECT_EQ(c->child_pid[0][SYS_PID_LONG], 0);
}

TEST_F(SystemCommands, EndedChildrenAreMarkedOnTheRightDevice) {
  auto* a = as_cmd_rec(create(1001, "1"));
  auto* b = as_cmd_rec(create(4001));
  // The pids are invented. The same number stands on two devices to show that the search does not
  // stop at the first match.
  a->child_pid[3][SYS_PID_SHORT] = 4242;
  b->child_pid[0][SYS_PID_LONG] = 4242;
  b->dev_pid = 4343;
  a->child_pid[3][SYS_PID_WORKING] = 4242;  // the WORKING word is no process
  delete_system_pid(99999);
  EXPECT_EQ(a->child_pid[3][SYS_PID_SHORT], 4242);
  delete_system_pid(4242);
  // An ended child is marked with -1, which differs from the 0 of a free slot.
  EXPECT_EQ(a->child_pid[3][SYS_PID_SHORT], -1);
  EXPECT_EQ(b->child_pid[0][SYS_PID_LONG], -1);
  EXPECT_EQ(a->child_pid[3][SYS_PID_WORKING], 4242);
  delete_system_pid(4343);
  EXPECT_EQ(b->dev_pid, -1);
}

TEST_F(SystemCommands, MultiDimmerHandsEveryLevelToOneCommand) {
  auto* m = as_mdim_rec(create(2001));
  m->level[0] = 10;
  m->level[1] = 20;
  m->level[2] = 30;
  m->level[3] = 99;  // not visible
  // The placeholders count the levels from 1 and the variables from 2, so $1$ and QOVD_VALUE2 are
  // both 10, and QOVD_MAXVALUE4 is the 255 of the third level. The hidden fourth level gives 0 for
  // $4$ and $m4$, and QOVD_VALUE5 is not set, which the :-none default makes visible.
  m->exec_cmd = "echo $1$ $2$ $3$ $4$ $m1$ $m4$ $QOVD_VALUE2 $QOVD_MAXVALUE4 ${QOVD_VALUE5:-none} $QOVD_DEVICE "
                "$QOVD_TRIGGER_CH > " + out("mdim");
  mdim_system_exec(m, 3);
  ASSERT_EQ(child_list.size(), 1u);
  EXPECT_EQ(child_list.front().description, "QOV2802001 System.Multi-DIM-EXEC");
  EXPECT_TRUE(wait_children(5000));
  EXPECT_EQ(written("mdim"), "10 20 30 0 255 0 10 255 none QOV2802001 3");
  const auto evs = events_until([](const Event& e) { return e.datapoint == "STATE"; });
  EXPECT_NE(find(evs, "QOV2802001:1", "STATE"), nullptr);
  m->exec_cmd = "";
  mdim_system_exec(m, 1);
  EXPECT_TRUE(child_list.empty());
}

TEST_F(SystemCommands, HostWatchRunsTheCommandOfItsState) {
  auto* p = as_ping_rec(create(3001));
  p->cmd_true[1] = "echo up $CHANNEL$ $VALUE$ > " + out("ping");
  p->cmd_false[1] = "echo down $QOVD_CHANNEL $QOVD_VALUE > " + out("ping");
  // $VALUE$ is this counter. Which of the two commands runs is decided by SYS_PING_REACHABLE, not
  // by the count.
  p->unreach_ctr[1] = 4;
  ping_system_exec(p, 1);
  EXPECT_TRUE(wait_children(5000));
  EXPECT_EQ(written("ping"), "down QOV2803001:2 4");
  p->chan_flags[1] |= SYS_PING_REACHABLE;
  p->unreach_ctr[1] = 0;
  ping_system_exec(p, 1);
  EXPECT_TRUE(wait_children(5000));
  EXPECT_EQ(written("ping"), "up QOV2803001:2 0");
  ping_system_exec(p, 2);  // no command
  ping_system_exec(p, 16);
  EXPECT_TRUE(child_list.empty());
}

class SystemQuery : public SystemCommands {
 protected:
  // Reads one whole answer from the capture within the time.
  static std::vector<qovtest::Message> answer(answer_capture& cap, int timeout_ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    std::string bytes;
    for (;;) {
      // The answer can arrive in pieces, so bytes are collected until the frame's own size is
      // reached. At the time limit the loop ends with what is there, and a message that cannot be
      // decoded leaves the result empty.
      bytes += cap.bytes();
      if (auto size = qovtest::frame_size(bytes); size && *size <= bytes.size()) break;
      if (std::chrono::steady_clock::now() > end) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::vector<qovtest::Message> out;
    if (auto m = qovtest::decode_message(bytes)) out.push_back(*m);
    return out;
  }
};

TEST_F(SystemQuery, WithinTheWindowAChildAnswersWithTheOutput) {
  auto* c = as_cmd_rec(create(1001, "1"));
  // The sleep makes the command slower than the 500 milliseconds allowed for the call, so a caller
  // that waited for the output would be noticed.
  c->cmd_short[0] = "sleep 1; echo short $QOVD_CHANNEL $QOVD_VALUE $_1$";
  c->cmd_long[0] = "echo long $QOVD_VALUE";
  c->value_count[0] = 1;
  c->values_short[0] = {"v1"};
  // Five seconds ago is recent enough, and the second query further down still falls within the
  // window.
  c->query_time = static_cast<uint32_t>(time(nullptr)) - 5;
  answer_capture cap;
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(_fget_system_parameter(c, 1, "CMD_RETS"), 1);
  // The daemon goes on at once; the child answers later.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(500));
  ASSERT_EQ(child_list.size(), 1u);
  EXPECT_EQ(child_list.front().description, "QOV2801001:1 System.CMD_RETS");
  auto msgs = answer(cap, 5000);
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(msgs[0].result, v_str("short QOV2801001:1 0 v1\n"));  // the output as it came
  // The STATE change of the read-out stays in the child.
  EXPECT_FALSE(c->flags & sys_channel_bit(1));
  EXPECT_TRUE(wait_children(5000));

  // The long query runs cmd_long with QOVD_VALUE 1, where the short one had 0.
  EXPECT_EQ(_fget_system_parameter(c, 1, "CMD_RETL"), 1);
  msgs = answer(cap, 5000);
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(msgs[0].result, v_str("long 1\n"));
}

TEST_F(SystemQuery, OutsideTheWindowTheRequestFaults) {
  auto* c = as_cmd_rec(create(1001, "1"));
  c->cmd_short[0] = "echo x";
  const uint32_t now = static_cast<uint32_t>(time(nullptr));
  rpc_ccuinit_identifier = "logic";
  // The three times are one never set, one too old and one in the future. None of them may start a
  // child.
  for (uint32_t q : {0u, now - 12, now + 30}) {
    c->query_time = q;
    EXPECT_EQ(_fget_system_parameter(c, 1, "CMD_RETS"), 0) << q;
  }
  rpc_ccuinit_identifier.reset();
  EXPECT_TRUE(child_list.empty());
  // Only command devices answer.
  auto* meter = as_cmd_rec(create(4001));
  // The meter's query time is current, so the refusal comes from the device type and not from the
  // window.
  meter->query_time = now;
  EXPECT_EQ(_fget_system_parameter(meter, 1, "CMD_RETS"), 0);
  EXPECT_EQ(_fget_system_parameter(create(1), 1, "CMD_RETS"), 0);
  EXPECT_TRUE(child_list.empty());
}

}  // namespace
