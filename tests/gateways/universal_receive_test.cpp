// Received lines against universal channels: the prefix form and regular
// expressions, the outcomes and their events by kind, the device filters,
// replies on a stick and commands run with the received line.
#include <string>
#include <vector>

#include "gateways/gateways.h"
#include "gateways/universal_device.h"
#include "gateways/universal_match.h"
#include "registry/receive_routing.h"
#include "tests/gateways/universal_env.h"

namespace {

using strings = std::vector<std::string>;

// Feeds lines through the common receive routing and compares the events that come out, so device
// filters and event order are tested together.
class UniversalReceive : public GatewayEnv {
 protected:
  void SetUp() override {
    GatewayEnv::SetUp();
    // Added after the base set-up, which makes this port ports[0]. It joins the port list, and the
    // base TearDown deletes it from there.
    port = add_port("ttyU0", IFACE_NONE);
  }
  universal_device* dev(int32_t n, const char* control, const char* options = "CHANNELS=1") {
    universal_device* d = universal_of(make(UNIV_TYPE, n, control, options));
    // Drops the events of the device's creation, so that the next feed() returns only what its own
    // line caused.
    events();
    return d;
  }
  // Returns the events of all devices together, without their addresses. Tests that move on to
  // another kind therefore delete the previous device first.
  strings feed(const char* line) {
    EXPECT_EQ(process_received(line, port), 0) << "a universal device never consumes a line";
    return events();
  }
  serial_interface* port = nullptr;
};

TEST(UniversalMatch, PrefixAndRegularExpressionForms) {
  struct Case {
    const char* pattern;
    const char* line;
    // A question mark stands for exactly one character, a blank included. The pattern has to fit
    // the start of the line only, so P1QRS matches, while PX is too short. An empty pattern
    // matches nothing.
    bool prefix;
  } prefix_cases[] = {{"P?Q", "PXQ", true}, {"P?Q", "P1QRS", true}, {"P?Q", "P Q", true},
                      {"P?Q", "PX", false}, {"P?Q", "PXR", false}, {"", "PXQ", false}};
  for (const Case& c : prefix_cases)
    EXPECT_EQ(universal_prefix_match(c.pattern, c.line), c.prefix) << c.pattern << " " << c.line;

  struct RCase {
    const char* pattern;
    const char* line;
    // The search may hit anywhere unless anchored. The syntax is the basic one, where counted
    // repetitions are written with escaped braces.
    bool match;
  } regex_cases[] = {{"ON", "LIGHT ON", true}, {"^ON", "LIGHT ON", false}, {"ON$", "ON AIR", false},
                     {"a\\{3\\}", "xaaax", true}};
  for (const RCase& c : regex_cases) {
    regex_t re;
    ASSERT_EQ(universal_compile(&re, c.pattern), 0) << c.pattern;
    EXPECT_EQ(universal_regex_match(&re, c.line), c.match) << c.pattern << " " << c.line;
    regfree(&re);
  }
  // Used again without regfree between the calls, because the two refused patterns leave nothing
  // to free.
  regex_t re;
  EXPECT_NE(universal_compile(&re, "a\\{1000\\}"), 0) << "counted repetitions are bounded";
  EXPECT_NE(universal_compile(&re, std::string(256, 'a').c_str()), 0) << "patterns are bounded";
  // Only the first 1023 characters of a line are searched.
  ASSERT_EQ(universal_compile(&re, "END"), 0);
  // Here END starts at offset 1023, just past the searched part. With 1020 characters in front it
  // ends exactly at the limit and is found.
  EXPECT_FALSE(universal_regex_match(&re, (std::string(1023, 'x') + "END").c_str()));
  EXPECT_TRUE(universal_regex_match(&re, (std::string(1020, 'x') + "END").c_str()));
  regfree(&re);
}

TEST_F(UniversalReceive, KeyPressesWithTheReceivedLine) {
  universal_device* d = dev(1, "0");
  ASSERT_EQ(set(d, 1, "RCV_SHORT", "P?Q"), 0);
  EXPECT_EQ(feed("PXQ"), (strings{"1.PRESS_SHORT=1", "1.RCVS=PXQ"}));
  EXPECT_EQ(feed("PX"), strings{});
  set(d, 1, "RCV_LONG", "PXQ");
  // Both patterns fit: the short events first, then the long ones.
  EXPECT_EQ(feed("PXQ"), (strings{"1.PRESS_SHORT=1", "1.RCVS=PXQ", "1.PRESS_LONG=1"}));
  // The long pattern is handled last, so its state, on at level 1000, is the one that remains.
  EXPECT_TRUE(d->chan[0].flags & UCH_STATE);
  EXPECT_EQ(d->chan[0].state_level, 1000);
}

TEST_F(UniversalReceive, RegularExpressionsSearchTheLine) {
  universal_device* d = dev(1, "1");
  set(d, 1, "REG_MATCH", "1");
  set(d, 1, "RCV_LONG", "^ON");
  EXPECT_EQ(feed("LIGHT ON"), strings{});
  set(d, 1, "RCV_LONG", "ON");
  EXPECT_EQ(feed("LIGHT ON"), (strings{"1.STATE=1"}));
  // A pattern that does not compile never matches, not even as a prefix.
  set(d, 1, "RCV_SHORT", "OFF\\(");
  // The group is left open, so compiling fails. The line contains no ON either, which keeps the
  // long pattern silent.
  EXPECT_EQ(feed("OFF("), strings{});
  EXPECT_EQ(d->chan[0].pattern_state & UPAT_SHORT, 0);
}

TEST_F(UniversalReceive, ThirdPatternAndKindEvents) {
  universal_device* lock = dev(1, "8");
  set(lock, 1, "RCV_SHORT", "S");
  set(lock, 1, "RCV_LONG", "L");
  set(lock, 1, "RCV_2", "U");
  // The third pattern sets level 2000, which a lock reports as uncertain along with STATE 0. The
  // next clear result takes the uncertain mark back.
  EXPECT_EQ(feed("U"), (strings{"1.STATE_UNCERTAIN=1", "1.STATE=0"}));
  EXPECT_EQ(lock->chan[0].state_level, 2000);
  EXPECT_EQ(feed("L"), (strings{"1.STATE_UNCERTAIN=0", "1.STATE=1"}));
  // Without this the lock would also answer the S and L lines meant for the handle.
  internal_delete_device(UNIV_TYPE, 1);

  universal_device* handle = dev(2, "7");
  set(handle, 1, "RCV_SHORT", "S");
  set(handle, 1, "RCV_LONG", "L");
  set(handle, 1, "RCV_2", "T");
  // RCVS comes with the short pattern only; the long and third patterns report just the state.
  EXPECT_EQ(feed("S"), (strings{"1.STATE=0", "1.RCVS=S"}));
  EXPECT_EQ(feed("L"), (strings{"1.STATE=1"}));
  EXPECT_EQ(feed("T"), (strings{"1.STATE=2"}));
  internal_delete_device(UNIV_TYPE, 2);

  universal_device* sw = dev(3, "1");
  set(sw, 1, "RCV_2", "T");  // kinds 0 to 6 never look at the third pattern
  set(sw, 1, "RCV_SHORT", "S");
  set(sw, 1, "CMD_SHORT", "X");
  EXPECT_EQ(feed("T"), strings{});
  EXPECT_EQ(feed("S"), (strings{"1.STATE=0", "1.RCVS=S"}));
  // CMD_SHORT is set on this switch too, yet nothing may be written to the port the line came
  // from.
  EXPECT_TRUE(ports[0]->bytes().empty()) << "only keys answer with a reply";
}

TEST_F(UniversalReceive, FiltersByInterfaceAndActiveChannel) {
  universal_device* d = dev(1, "0", "CHANNELS=2");
  set(d, 1, "RCV_SHORT", "A");
  set(d, 2, "RCV_SHORT", "A");
  set(d, 2, "ACTIVE", "0");
  // Channel 2 has the same pattern but is inactive, so only channel 1 reports.
  EXPECT_EQ(feed("A"), (strings{"1.PRESS_SHORT=1", "1.RCVS=A"}));
  set(d, -1, "DEVICE", "ttyOther");
  EXPECT_EQ(feed("A"), strings{});
  set(d, -1, "DEVICE", "ttyU0");
  universal_device* twin = dev(2, "0");
  set(twin, 1, "RCV_SHORT", "A");
  // No device consumes the line, so both get it and each sends its own pair of events.
  EXPECT_EQ(feed("A"), (strings{"1.PRESS_SHORT=1", "1.RCVS=A", "1.PRESS_SHORT=1", "1.RCVS=A"}));
}

TEST_F(UniversalReceive, KeyRepliesOnAStickWithRepetitions) {
  qovtest::pty_stick* stick = nullptr;
  add_port("ttyQ0", IFACE_QOV, &stick);
  universal_device* d = dev(1, "0");
  set(d, 1, "RCV_SHORT", "GO");
  set(d, 1, "CMD_SHORT", "F1234 F5678");
  set(d, 1, "REPEAT", "2");
  set(d, 1, "DEVICE", "ttyQ0");
  // The line arrives on ttyU0 but the reply leaves on ttyQ0, the port named by the channel's own
  // DEVICE.
  feed("GO");
  ASSERT_TRUE(stick->wait_for("F5678", 3000, 3));
  // The blank separates two commands. REPEAT 2 means two more sends after the first, and one
  // command finishes its three sends before the next begins.
  EXPECT_EQ(stick->lines(), (strings{"F1234", "F1234", "F1234", "F5678", "F5678", "F5678"}));
}

TEST_F(UniversalReceive, CommandGetsTheLineAsOneShellWord) {
  universal_device* d = dev(1, "1");
  const std::string out = path("value.txt");
  set(d, 1, "RCV_SHORT", "it");
  set(d, 1, "CMD_EXEC", "1");
  set(d, 1, "CMD_SHORT", "printf %s $VALUE$ > " + out + "; printf '|%s|%s|%s|%s' \"$QOVD_VALUE\" $TRX$ $DP$ "
                         "'$FS20TIMER$' >> " + out);
  // Contains both quote characters and a command substitution, so any gap in the quoting would
  // change the output or run id.
  const std::string line = "it's \"x\" $(id)";
  EXPECT_EQ(feed(line.c_str()), strings{}) << "a command channel keeps its state and events";
  // The first copy comes from $VALUE$, the second from the environment. $FS20TIMER$ is not
  // replaced and reaches the file as written.
  EXPECT_EQ(wait_file(out), line + "|" + line + "|0|NONE|$FS20TIMER$");
  EXPECT_EQ(d->chan[0].state_level, 0);
}

TEST_F(UniversalReceive, HostileLinesAndPatternsNeverStall) {
  universal_device* d = dev(1, "0");
  set(d, 1, "REG_MATCH", "1");
  set(d, 1, "RCV_SHORT", "\\(a*\\)*b");
  set(d, 1, "RCV_LONG", std::string(600, 'x'));
  // An overlong pattern is cut to the limit when it is set, not refused.
  EXPECT_EQ(d->chan[0].rcv_long.size(), UNIV_PATTERN_MAX);
  // With no b in the line, the nested repetition above can never succeed, which is the slowest
  // case for a backtracking matcher.
  const std::string line(5000, 'a');
  const auto t0 = std::chrono::steady_clock::now();
  feed(line.c_str());
  feed(std::string("\xff\x01\x80", 3).c_str());
  // The bound covers both feeds, the second being three bytes outside printable ASCII.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
}

}  // namespace
