// SEND of Celvano messages and command channels: the add-on's arguments,
// the child's events and what the logs show.
#include <gtest/gtest.h>

#include "logic/celvano_records.h"
#include "logic/celvano_send.h"
#include "core/strutil.h"
#include "tests/logic/celvano_fixture.h"

namespace {

using celvano_test::CelvanoEnv;
using strings = std::vector<std::string>;

// Setting SEND starts a child that runs the recording script, and the tests compare the arguments
// found in that script's log.
class CelvanoSend : public CelvanoEnv {
 protected:
  // Presses SEND and waits for the child; the add-on's arguments.
  strings send(device* d, int16_t channel = 1) {
    set(d, channel, "SEND", "1");
    // The child writes the log on its own time; reading before it has ended could find no entry or
    // half of one.
    wait_children();
    const auto all = calls("celvano");
    // The log grows with each call within a test, so the newest call is the last entry.
    return all.empty() ? strings{} : all.back();
  }
};

TEST_F(CelvanoSend, ArgumentsOfEachKind) {
  auto* mail = add(1);
  set(mail, 1, "P_TEMPLATEID", "2");
  set(mail, 1, "P_TYPE", "1");
  set(mail, 1, "P_TEXT", "a b");
  // The first argument is the kind. The itp triple is template 2, type 1 and the untouched
  // priority 1; the space in the text becomes "+", and empty fields give no argument.
  EXPECT_EQ(send(mail), (strings{"1", "itp=2,1,1", "p1=a+b"}));

  auto* sms = add(1001);
  set(sms, 1, "P_PHONE", "0049 123");
  set(sms, 1, "P_TEXT", "Hi");
  // Arguments follow the field numbers and not the order of setting: the text is p1 and comes
  // before the phone number, p2.
  EXPECT_EQ(send(sms), (strings{"2", "itp=0,0,1", "p1=Hi", "p2=0049+123"}));

  auto* push = add(2001);
  set(push, 1, "P_APIKEY", "k&y");
  set(push, 1, "P_PRIORITY", "3");
  set(push, 1, "P_OPTION_2", "x");
  // Unset options are left out without renumbering, so option 2 alone is sent as o2.
  EXPECT_EQ(send(push), (strings{"3", "itp=0,0,3", "p2=k%26y", "o2=x"}));
}

TEST_F(CelvanoSend, CommandChannelHandsItsOwnFields) {
  auto* d = add(3001);
  set(d, -1, "CHANNELS", "3");
  set(d, 1, "P_TEMPLATEID", "11");
  set(d, 2, "P_TEMPLATEID", "12");
  set(d, 2, "P_TYPE", "5");
  set(d, 2, "P_OPTION_3", "on");
  set(d, 1, "P_OPTION_1", "not this");
  EXPECT_EQ(send(d, 2), (strings{"4", "itp=12,5,0", "o3=on"}));
  EXPECT_EQ(get_device_paramset_rec(d, 4, "SEND"), nullptr) << "channel 4 is not declared";
  ASSERT_FALSE(child_list.empty());
  // The child has already ended here; its entry stays in the list and can still be inspected.
  EXPECT_EQ(child_list.front().channel, 2);
  EXPECT_EQ(child_list.front().description, "QOV9103001:2 Celvano(cloud)");
}

TEST_F(CelvanoSend, EscapesAreDecodedAndEveryValueStaysOneArgument) {
  auto* d = add(1);
  set(d, 1, "P_OPTION_1", "~22");
  set(d, 1, "P_TEXT", "~27~3B touch " + base + "/pwned ~3B~27");
  set(d, 1, "P_SUBJECT", "x ~24(touch " + base + "/pwned2) ~60id~60");
  const strings args = send(d);
  ASSERT_EQ(args.size(), 5u);
  const std::string where = url_encode(base.c_str());
  // Escapes are decoded after the URL encoding. "~27" and "~3B" therefore arrive as a bare quote
  // and semicolon, while a "(" typed directly arrives as %28. Shell quoting has to hold for the
  // bare ones.
  EXPECT_EQ(args[2], "p1=';+touch+" + where + "%2Fpwned+;'");
  EXPECT_EQ(args[3], "p4=x+$%28touch+" + where + "%2Fpwned2%29+`id`");
  EXPECT_EQ(args[4], "o1=\"");
  // Either file would exist if a shell had run part of the text as a command.
  EXPECT_FALSE(exists(base + "/pwned"));
  EXPECT_FALSE(exists(base + "/pwned2"));
}

// Two forms come from one message. The shown line keeps the "~20" as typed and masks the key; the
// run line decodes it, quotes the text and names an environment variable in place of the key,
// whose value travels in secret.
TEST_F(CelvanoSend, CommandLineAsTracedAndAsRun) {
  opt_text cmd = std::string("/bin/x~20y");
  opt_text text = std::string("it's"), key = std::string("secret");
  celvano_message m;
  m.kind = CELVANO_PUSH;
  m.cmd_exec = &cmd;
  m.itp[2] = 1;
  m.params[0] = &text;
  m.params[1] = &key;
  const celvano_command_line line = build_celvano_command_line(m);
  EXPECT_EQ(line.shown, "/bin/x~20y 3 itp=0,0,1 p1=it%27s p2=********");
  EXPECT_EQ(line.run, "/bin/x y 3 itp=0,0,1 p1='it%27s' p2=\"$QOVD_CELVANO_APIKEY\"");
  EXPECT_EQ(line.secret, "secret");
}

TEST_F(CelvanoSend, ChildReportsWorkingThenSendWorkingAndReturn) {
  auto& ccu = receiver();
  // Makes the recording script exit with 3, the number expected in the RETURN event.
  write(root + "celvano.exit", "3");
  auto* d = add(1001);
  set(d, 1, "P_TEXT", "t");
  send(d);
  // Events reach the receiver separately from the end of the child, so all four are awaited before
  // the comparison.
  ASSERT_TRUE(ccu.wait_events(4));
  EXPECT_EQ(received(), (strings{"QOV9101001:1.WORKING=1", "QOV9101001:1.SEND=1", "QOV9101001:1.WORKING=0",
                                 "QOV9101001:1.RETURN=3"}));
  EXPECT_EQ(get(d, 1, "RETURN"), "0") << "RETURN is only an event";
}

TEST_F(CelvanoSend, ApiKeyIsNeitherTracedNorInTheChildsDescription) {
  param[P_LOGLEVEL] = "5";
  param[P_LOGFILE] = base + "/qovd.log";
  auto* d = add(2001);
  set(d, 1, "P_APIKEY", "TOPSECRETKEY");
  set(d, 1, "APIKEY", "TOPSECRETKEY");
  set(d, 1, "P_TEXT", "hello");
  const strings args = send(d);
  EXPECT_EQ(args.back(), "p2=TOPSECRETKEY") << "the add-on gets the real key";
  const std::string log = read(base + "/qovd.log");
  // Proves that the send was logged at all; the search for the key would also succeed on an empty
  // log.
  EXPECT_NE(log.find("send("), std::string::npos);
  EXPECT_EQ(log.find("TOPSECRETKEY"), std::string::npos);
}

TEST_F(CelvanoSend, EmptyCommandStartsNothing) {
  auto* d = add(3001);
  set(d, -1, "CMD_EXEC", "");
  set(d, 1, "SEND", "1");
  EXPECT_TRUE(child_list.empty());
  EXPECT_TRUE(calls("celvano").empty());
}

TEST_F(CelvanoSend, LongTextReadsBackAndIsSentWhole) {
  auto* d = add(1);
  const std::string text(60, 'x');
  set(d, 1, "P_TEXT", text);
  // Sixty characters are more than the 50 to which values can be cut elsewhere, and the text is
  // read back under its other name, TEXT.
  EXPECT_EQ(get(d, 1, "TEXT"), text);
  EXPECT_EQ(send(d).back(), "p1=" + text);
}

}  // namespace
