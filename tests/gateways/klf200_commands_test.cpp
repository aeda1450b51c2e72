// The KLF 200 device commands: level commands with their MP, functional
// parameters, on-times, priorities and locks; product groups, modes,
// limitations, wink, reboot and the scene keys; the NODE selection.
#include "tests/gateways/klf200_fixture.h"

namespace {

using klftest::bytes;
using qovtest::klf_frame;

// Offsets in GW_COMMAND_SEND_REQ's data.
constexpr size_t PRIORITY = 3, FPI1 = 5, FPI2 = 6, VALUES = 7, INDEX_COUNT = 41, LOCK = 62;

// Reads value n of a command request, high byte first: n = 0 is the main parameter, n = 1 to 16
// the functional parameters. The seventeen values take bytes 7 to 40 and end right before the
// index count at 41.
uint16_t value_at(const bytes& d, int n) { return static_cast<uint16_t>(d[VALUES + 2 * n] << 8 | d[VALUES + 2 * n + 1]); }

// Fixture for commands given as parameter writes and checked as the frames that reach the port.
// Every test starts with a blind on node 3 and a second known node, 12, named "Awning". `one`
// takes the single frame of a command and clears what the port still waits for, so that the next
// command is sent at once and not queued.
class KlfCommands : public KlfTest {
 protected:
  klf200_device* blind = nullptr;
  // The base class has to run first, since it prepares the port and the tables that the nodes go
  // into.
  void SetUp() override {
    KlfTest::SetUp();
    blind = blind_on_node_3();
    known_node(12, "Awning");
  }
  // The one frame the command sent; nothing pending afterwards.
  klf_frame one() {
    std::vector<klf_frame> f = sent();
    // No gateway answers here, so the pending request is dropped by hand; otherwise it would hold
    // back the next command.
    clear_klf200_pending(port);
    EXPECT_EQ(f.size(), 1u);
    // The size check above does not stop the test, so an empty frame stands in when nothing was
    // sent.
    return f.empty() ? klf_frame{} : f[0];
  }
};

// The main parameter runs against the level: 0 is fully open or on, 51200 fully closed or off.
// Level 0.25 gives (1 - 0.25) * 51200 = 38400, and inverted 0.25 * 51200 = 12800. Levels beyond 0
// to 1 are held at the nearer end.
TEST_F(KlfCommands, LevelsBecomeMainParameterValues) {
  struct row {
    int serial;
    const char* invert;
    const char* name;
    const char* value;
    uint16_t mp;
  } rows[] = {
      {1001, "0", "LEVEL", "0.25", 38400}, {1001, "1", "LEVEL", "0.25", 12800}, {1001, "0", "LEVEL", "1.5", 0},
      {1001, "0", "LEVEL", "-1", 51200},   {1001, "0", "STOP", "1", 0xD200},    {3001, "0", "STATE", "1", 0},
      {3001, "0", "STATE", "0", 51200},
  };
  for (const row& r : rows) {
    // The blind 1001 exists from the setup and 3001 from its first row on, so a device is made
    // only when it is not found.
    klf200_device* d = as_klf200(internal_find_device(19, r.serial));
    if (!d) d = make(r.serial);
    d->node_id = 3;
    set(d, 1, "INVERT", r.invert);
    EXPECT_EQ(set(d, 1, r.name, r.value), 1) << r.name << " " << r.value;
    const klf_frame f = one();
    EXPECT_EQ(f.command, 0x0300);
    ASSERT_EQ(f.data.size(), 66u);
    EXPECT_EQ(value_at(f.data, 0), r.mp) << r.name << " " << r.value;
    EXPECT_EQ(f.data[2], 8);  // originator
    EXPECT_EQ(f.data[PRIORITY], 5);
    EXPECT_EQ(f.data[INDEX_COUNT], 1);
    EXPECT_EQ(f.data[INDEX_COUNT + 1], 3);
    EXPECT_EQ(bytes(f.data.begin() + LOCK, f.data.end()), bytes({0, 0, 0, 0}));
    // The device keeps the session number of the request in the slot for level commands, which
    // ties later answers to this command.
    EXPECT_EQ(d->session[SLOT_LEVEL - 1], klf200_u16(f.data.data(), 0));
  }
}

TEST_F(KlfCommands, ToggleAndOldLevelUseTheLastLevel) {
  klf200_device* dimmer = make(4001);
  dimmer->node_id = 12;
  // Set by hand, because sending a command does not change the level of a device with a node; that
  // waits for the gateway's report.
  dimmer->mp = 51200;  // off
  set(dimmer, 1, "TOGGLE", "1");
  EXPECT_EQ(value_at(one().data, 0), 0);  // full on
  EXPECT_EQ(dimmer->old_level, 51200);
  dimmer->mp = 0;  // on
  set(dimmer, 1, "TOGGLE", "1");
  EXPECT_EQ(value_at(one().data, 0), 51200);
  set(dimmer, 1, "LEVEL", "0.5");
  one();
  // A level between the ends is remembered when it is sent, (1 - 0.5) * 51200 = 25600, and
  // OLD_LEVEL returns to it.
  EXPECT_EQ(dimmer->old_level, 25600);
  set(dimmer, 1, "OLD_LEVEL", "1");
  EXPECT_EQ(value_at(one().data, 0), 25600);
}

// Fields count by position: the first is the main parameter and has no index bit, the second is
// functional parameter 1 with bit 0x80 of the first index byte. So x1234 in the third field sets
// 0x40.
TEST_F(KlfCommands, SetParameterSetsOnlyThePresentFieldsIndexBits) {
  set(blind, 1, "SET_PARAMETER", "x0000,,x1234");
  klf_frame f = one();
  EXPECT_EQ(value_at(f.data, 0), 0);
  EXPECT_EQ(value_at(f.data, 2), 0x1234);
  EXPECT_EQ(f.data[FPI1], 0x40);
  EXPECT_EQ(f.data[FPI2], 0);
  set(blind, 1, "SET_PARAMETER", " 100, x12 ,junk,,,,,,,,,,,,,,x00FF,99");
  f = one();
  EXPECT_EQ(value_at(f.data, 0), 100);
  EXPECT_EQ(value_at(f.data, 1), 0x12);
  // The seventeenth field is functional parameter 16, whose bit is the lowest of the second index
  // byte. The unreadable "junk" counts as absent, and the 99 after the last position is ignored.
  EXPECT_EQ(value_at(f.data, 16), 0x00FF);
  EXPECT_EQ(f.data[FPI1], 0x80);
  EXPECT_EQ(f.data[FPI2], 0x01);
  // Without an MP field the position stays where it is.
  set(blind, 1, "SET_PARAMETER", ",x0200");
  EXPECT_EQ(value_at(one().data, 0), 0xD400);
}

TEST_F(KlfCommands, SpeedPriorityAndLocksGoIntoTheRequest) {
  set(blind, -1, "SPEED", "2");
  // The setting 2 is stored as a parameter value, half of 51200.
  EXPECT_EQ(blind->speed, 25600u);
  set(blind, 1, "SPEED_PARAMETER", "3");
  set(blind, -1, "PLI", "2,120");
  set(blind, -1, "PRIORITY", "4");
  set(blind, 1, "LEVEL", "0");
  klf_frame f = one();
  // SPEED_PARAMETER 3 puts the speed into functional parameter 3, whose index bit is 0x20.
  EXPECT_EQ(value_at(f.data, 3), 25600);
  EXPECT_EQ(f.data[FPI1], 0x20);
  EXPECT_EQ(f.data[PRIORITY], 4);
  // The last lock byte is the time in steps of 30 s less one: 120 / 30 - 1 = 3. The "u" used
  // further down becomes 255.
  EXPECT_EQ(bytes(f.data.begin() + LOCK, f.data.end()), bytes({1, 0xFF, 0xFE, 3}));
  // One-shot priority and lock serve one command.
  set(blind, 1, "PRIORITY", "1");
  set(blind, 1, "PLI", "x0000,u");
  set(blind, 1, "LEVEL", "0");
  f = one();
  EXPECT_EQ(f.data[PRIORITY], 1);
  EXPECT_EQ(bytes(f.data.begin() + LOCK, f.data.end()), bytes({1, 0, 0, 255}));
  set(blind, 1, "LEVEL", "0");
  f = one();
  // Values written to channel 1 are used up by the command before; those written to the device
  // itself (-1) apply again.
  EXPECT_EQ(f.data[PRIORITY], 4);
  EXPECT_EQ(bytes(f.data.begin() + LOCK, f.data.end()), bytes({1, 0xFF, 0xFE, 3}));
  // STOP and SET_PARAMETER carry no speed.
  set(blind, 1, "STOP", "1");
  EXPECT_EQ(one().data[FPI1], 0);
}

TEST_F(KlfCommands, SelectionsListsAndProductGroups) {
  set(blind, 1, "SET_NODES", "3,12");
  set(blind, 1, "LEVEL", "1");
  klf_frame f = one();
  // A selection on channel 1 replaces the configured node for one command: two indexes, 3 and 12.
  EXPECT_EQ(f.data[INDEX_COUNT], 2);
  EXPECT_EQ(f.data[INDEX_COUNT + 2], 12);
  // The next command has the configured selection again.
  set(blind, 1, "LEVEL", "1");
  EXPECT_EQ(one().data[INDEX_COUNT], 1);
  set(blind, -1, "SET_NODES", "G7");
  blind->speed = 51200;
  set(blind, 1, "LEVEL", "0.5");
  f = one();
  EXPECT_EQ(f.command, 0x0447);
  // A product group has its own, shorter request: after the session come originator 8, priority 5,
  // group 7, parameter 0 and the value 0x6400, which is 25600. The stored speed of 51200 goes out
  // as the 2 behind it.
  EXPECT_EQ(f.data, bytes({0, 3, 8, 5, 7, 0, 0x64, 0x00, 2, 0, 0, 0, 0}));
  // A group-only device takes the value itself: the core reports it.
  klf200_device* group = make(1002);
  set(group, -1, "SET_NODES", "G7");
  // The result 0 tells the caller that the value was stored at once, while a command to a node
  // returns 1 and waits for the report.
  EXPECT_EQ(set(group, 1, "LEVEL", "0.25"), 0);
  EXPECT_EQ(group->mp, 38400);
  EXPECT_EQ(one().command, 0x0447);
  // No node, no list, no group: only the value, nothing sent.
  klf200_device* lone = make(1003);
  EXPECT_EQ(set(lone, 1, "LEVEL", "0.25"), 0);
  EXPECT_EQ(lone->mp, 38400);
  EXPECT_TRUE(sent().empty());
}

TEST_F(KlfCommands, OnTimeIsArmedOnlyForAChange) {
  set(blind, 1, "ON_TIME", "60");
  // Level 0 is 51200 as well, so the command asks for no change and the on-time is not armed, yet
  // it is used up.
  blind->mp = 51200;
  set(blind, 1, "LEVEL", "0");  // already closed, no earlier on-time
  one();
  EXPECT_EQ(blind->ontime_armed, 0u);
  EXPECT_EQ(blind->ontime, 0u);  // ON_TIME serves one command
  set(blind, 1, "ON_TIME", "60");
  set(blind, 1, "ON_TIME_LEVEL", "0.5");
  EXPECT_EQ(blind->ontime_level, 25600);
  set(blind, 1, "LEVEL", "1");
  one();
  EXPECT_EQ(blind->ontime_armed, 0u);  // a return level needs an earlier on-time
  // 0xFFFF means that no return level is set; the command clears it even when it arms nothing.
  EXPECT_EQ(blind->ontime_level, 0xFFFF);
  // A window opening with a return level arms it and returns there.
  klf200_device* window = make(2001);
  window->node_id = 12;
  set(window, 1, "ON_TIME", "30");
  set(window, 1, "ON_TIME_LEVEL", "-40000");
  set(window, 1, "LEVEL", "0.5");
  one();
  EXPECT_EQ(window->ontime_armed, 30u);
  EXPECT_EQ(window->ontime_target, 25600);
  // A negative return level gives the parameter value directly: "-40000" returns to 40000, while
  // the target is 25600 for level 0.5.
  EXPECT_EQ(window->ontime_restore, 40000);
  // A running on-time is aborted by a new level.
  window->ontime_end = klftest::clock_now + 20;
  set(window, 1, "LEVEL", "0");
  one();
  EXPECT_EQ(window->ontime_end, 0);
  EXPECT_TRUE(logged("KLF200(ttyKLF) QOV1902001 new level, abort ON_TIME(20s)"));
  // Return levels outside the range are dropped instead of held at an end: both "2" and "-60000"
  // leave 0xFFFF.
  for (auto [text, level] : {std::pair{"2", 0xFFFF}, {"-60000", 0xFFFF}, {"1", 0}, {"0", 51200}}) {
    set(window, 1, "ON_TIME_LEVEL", text);
    EXPECT_EQ(window->ontime_level, level) << text;
  }
}

TEST_F(KlfCommands, LimitsModesWinkAndReboot) {
  set(blind, 1, "SET_LIMIT", "0,x0000,xC800,u");
  klf_frame f = one();
  EXPECT_EQ(f.command, 0x0310);
  ASSERT_EQ(f.data.size(), 31u);
  // The request ends with the parameter, the minimum, the maximum and the time, where "u" is 253.
  EXPECT_EQ(bytes(f.data.begin() + 25, f.data.end()), bytes({0, 0, 0, 0xC8, 0x00, 253}));
  EXPECT_EQ(blind->session[SLOT_SET_LIMIT - 1], klf200_u16(f.data.data(), 0));
  blind->mp_min = 0x0400;
  set(blind, 1, "SET_LIMIT", "0,keep,51200,3600");
  f = one();
  // "keep" takes the limit the device already has, here 0x0400, and 3600 s become 3600 / 30 - 1 =
  // 119.
  EXPECT_EQ(bytes(f.data.begin() + 25, f.data.end()), bytes({0, 0x04, 0x00, 0xC8, 0x00, 119}));
  // One case for each check: a field too few, a parameter above 255, an unknown time and a
  // parameter that is no number. Each is logged and sends nothing.
  for (const char* bad : {"0,1,2", "300,1,2,u", "0,1,2,q", "x,1,2,u"}) {
    set(blind, 1, "SET_LIMIT", bad);
    EXPECT_TRUE(logged(std::string("KLF200(ttyKLF): QOV1901001:1.SET_LIMIT (") + bad + ") parameter error!")) << bad;
  }
  EXPECT_TRUE(sent().empty());

  set(blind, 1, "GET_LIMIT", "1,2");
  std::vector<klf_frame> g = sent();
  clear_klf200_pending(port);
  ASSERT_EQ(g.size(), 1u);  // the second waits for the first's confirmation
  EXPECT_EQ(g[0].command, 0x0312);
  // Parameter 1, and 0 for the minimum. The list "1,2" asks for both limits, one request each.
  EXPECT_EQ(bytes(g[0].data.begin() + 23, g[0].data.end()), bytes({1, 0}));
  const uint8_t* queued = read_sendbuffer(port);
  ASSERT_NE(queued, nullptr);
  // In the send buffer three bytes, the length and the command, stand before the data, so data
  // byte 24 is at 27.
  EXPECT_EQ(queued[3 + 24], 1);  // the maximum
  // Both requests are under way together, so each needs a session of its own to tell the answers
  // apart.
  EXPECT_NE(blind->session[SLOT_LIMIT_MIN - 1], blind->session[SLOT_LIMIT_MAX - 1]);

  set(blind, 1, "MODE", "x02,7");
  f = one();
  EXPECT_EQ(f.command, 0x0320);
  // The two fields may be hexadecimal with a leading x or decimal, each on its own.
  EXPECT_EQ(f.data[4], 2);
  EXPECT_EQ(f.data[5], 7);
  set(blind, 1, "WINK", "300");
  f = one();
  EXPECT_EQ(f.command, 0x0308);
  // The time of 300 is held at 255, the largest value of its byte.
  EXPECT_EQ(bytes(f.data.begin() + 4, f.data.begin() + 8), bytes({1, 255, 1, 3}));
  set(blind, 1, "INSTALL_TEST", "1");
  EXPECT_EQ(one().data[5], 20);
  set(blind, 1, "REBOOT", "1");
  // The whole frame as it goes over the wire: C0 at both ends, length 3, command 0001, and the
  // checksum 03 ^ 00 ^ 01 = 02.
  EXPECT_EQ(hex(wire()), "C0 00 03 00 01 02 C0");
  EXPECT_EQ(port->cmd_awaited, 0x0001);
  EXPECT_TRUE(logged("KLF200(ttyKLF) GW_REBOOT_REQ from QOV1901001:1.REBOOT"));
}

TEST_F(KlfCommands, WithoutAcceptedPasswordSettingsAreKeptAndNothingIsSent) {
  // Clears the mark of an accepted login; settings must still be taken, but no command may reach
  // the port.
  port->link_flags = 0;
  set(blind, -1, "PRIORITY", "2");
  EXPECT_EQ(set(blind, 1, "LEVEL", "0.5"), 0);
  set(blind, 1, "WINK", "3");
  EXPECT_EQ(blind->priority[0], 2);
  EXPECT_EQ(blind->mp, 0);  // a device with a node waits for the gateway's report
  EXPECT_TRUE(sent().empty());
}

TEST_F(KlfCommands, NodeSelectionIgnoresEmptyListsAndTheValueItReads) {
  events();
  blind->dev_flags |= KLF_UNREACH;
  // The value is a position in the list sorted by name, not a node number: "Awning", node 12, is
  // 0, so node 3 is 1.
  EXPECT_EQ(get(blind, -1, "NODE"), "1");  // node 3 is the second by name
  EXPECT_EQ(set(blind, -1, "NODE", "1"), 0);  // the read-back value: nothing changes
  EXPECT_EQ(blind->node_id, 3);
  EXPECT_EQ(set(blind, -1, "NODE", "0"), 1);
  EXPECT_EQ(blind->node_id, 12);
  // A new node starts afresh: its check is due at once, the return level is cleared and the
  // unreachable mark is taken back with an event.
  EXPECT_EQ(blind->check_time, klftest::clock_now);
  EXPECT_EQ(blind->ontime_level, 0xFFFF);
  EXPECT_EQ(events(), std::vector<std::string>({"0.UNREACH=false"}));
  EXPECT_EQ(set(blind, -1, "NODE", "9"), 1);  // beyond the list
  // 0xFF stands for no node, the result of choosing a position the list does not have.
  EXPECT_EQ(blind->node_id, 0xFF);
  // After a restart the list is empty until the gateway sends it.
  del_sn_list(TTY_NODE_LIST);
  blind->node_id = 3;
  // With an empty list a position cannot be resolved, so the stored node stays; otherwise a
  // restart would lose it.
  EXPECT_EQ(set(blind, -1, "NODE", "0"), 0);
  EXPECT_EQ(blind->node_id, 3);
}

TEST_F(KlfCommands, RemoteKeysActivateAndStopTheirScenes) {
  klf200_device* remote = make(1);
  set(remote, 2, "SCENE", "9");
  set(remote, 2, "SPEED", "2");
  set(remote, 2, "PRIORITY", "12");
  // Priorities end at 7, so 12 is held there. Channel 2 uses index 1 of the arrays, here and for
  // its session below.
  EXPECT_EQ(remote->priority[1], 7);
  EXPECT_EQ(set(remote, 2, "PRESS_SHORT", "1"), 0);
  klf_frame f = one();
  EXPECT_EQ(f.command, 0x0412);
  // Originator 8, priority 7, scene 9 and speed 2; the stop request below has the same start but
  // no speed.
  EXPECT_EQ(bytes(f.data.begin() + 2, f.data.end()), bytes({8, 7, 9, 2}));
  EXPECT_EQ(remote->session[1], klf200_u16(f.data.data(), 0));
  EXPECT_EQ(get(remote, 2, "WORKING"), "1");
  set(remote, 2, "PRESS_LONG", "1");
  f = one();
  EXPECT_EQ(f.command, 0x0415);
  EXPECT_EQ(bytes(f.data.begin() + 2, f.data.end()), bytes({8, 7, 9}));
  set(remote, -1, "DEVICE", "tty/USB 0");
  // The slash and the space become underscores in the stored interface name.
  EXPECT_STREQ(remote->iface_name, "tty_USB_0");
  remote->dev_flags |= KLF_STICKY_UNREACH;
  set(remote, 0, "STICKY_UNREACH", "0");
  EXPECT_EQ(get(remote, 0, "STICKY_UNREACH"), "0");
}

}  // namespace
