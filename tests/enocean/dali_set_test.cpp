// Writing DALI parameters: the frames each command builds, the address
// forms, ramps and fades, colours, raw frames, the LEVEL filter, the
// settings of the device, and the channel timer.
#include "tests/enocean/dali_fixture.h"

namespace {

// Writes parameters through _set_dali_parameter and compares the 16-bit frames they leave in the
// gateway's ring. A frame is the address << 9, plus 0x100 for a command, plus the low byte;
// without the 0x100 that byte is a direct level. SetUp stops sending, so frames wait in the ring
// until a test empties it. Later tests run the channel timer by hand to release held levels,
// switch lamps back, send pending events and drop unused gateways. The return value tells a
// refused command from an accepted one.
class DaliSet : public DaliTest {
 protected:
  dali_bus* bus = nullptr;

  void SetUp() override {
    DaliTest::SetUp();
    ring_port(IFACE_ESP3, "ttyE0");
    bus = get_dalibus(gw(), "ttyE0");
    dali_send_free = false;  // the frames stay in the ring to be looked at
  }
  // The frames a write queued.
  std::vector<uint16_t> frames(dali_device* d, int16_t ch, const char* name, const char* value, int* result = nullptr) {
    // Drops what earlier writes left, so the result holds this write's frames alone.
    bus->rd = bus->wr;
    const int r = _set_dali_parameter(d, ch, name, value);
    if (result) *result = r;
    return ring(bus);
  }
  using F = std::vector<uint16_t>;
};

TEST_F(DaliSet, OneFrameCommands) {
  dali_device* d = lamp(1, 0x01, {9, 5});
  int r = 0;
  EXPECT_EQ(frames(d, 2, "STATE", "1", &r), F{0x0B05});
  EXPECT_EQ(r, 1);
  EXPECT_EQ(frames(d, 2, "STATE", "false"), F{0x0B00});
  // Levels keep their low eight bits: 300 - 256 = 44. Scenes keep four: 19 & 15 = 3, sent as
  // 0x113.
  EXPECT_EQ(frames(d, 2, "DAPC_LEVEL", "300"), F{0x0A00 | 44});
  EXPECT_EQ(frames(d, 2, "GOTO_SCENE", "19"), F{0x0A00 | 0x113});
  EXPECT_EQ(frames(d, 2, "RESET", "1"), F{0x0A00 | 0x120});
  EXPECT_EQ(frames(d, 2, "RESET", "0"), F{});
  EXPECT_EQ(frames(d, 1, "SEND_CMD", "144"), F{9 << 9 | 0x190});
  // 65 is group 1. From here commands of channel 1 go to the group, while its id stays 9: 9 << 9 |
  // 0x190 = 0x1390.
  d->alt_address[0] = DALI_ALT_SET | 65;
  EXPECT_EQ(frames(d, 1, "SEND_CMD", "-144"), F{0x1390}) << "a negative command goes to the channel's own ballast";
  EXPECT_EQ(frames(d, 1, "STATE", "1"), F{65 << 9 | 0x105});
  // The last channel means the fourth the sub-type has, not the second one in use, whose id 5
  // would give 0x0B05.
  EXPECT_EQ(frames(d, 7, "STATE", "1"), F{0x0105}) << "channels above the count are the last (id 0)";
  EXPECT_EQ(frames(d, 1, "NO_SUCH", "1", &r), F{});
  EXPECT_EQ(r, 0);
}

TEST_F(DaliSet, AnIdWithCommandAddressAndBallast) {
  dali_device* d = lamp(1, 0x80, {0});
  bus->known_ballasts = 0;
  int r = 0;
  // The part before the colon is where commands go, the part after it the ballast that is queried.
  // Only ballast 7 joins the known set; a group can't answer for one lamp.
  frames(d, 1, "ID", "G2:7", &r);
  EXPECT_EQ(r, 1);
  EXPECT_EQ(d->id[0], 7);
  EXPECT_EQ(d->alt_address[0], DALI_ALT_SET | 66);
  EXPECT_EQ(value(d, 1, "ID"), "G2:7");
  EXPECT_EQ(bus->known_ballasts, ballast_bit(7));
  EXPECT_TRUE(update_dalibus);
  EXPECT_EQ(frames(d, 1, "STATE", "1"), F{0x8505}) << "commands to group 2";
  EXPECT_EQ(value(d, 1, "WORKING"), "1") << "a command to another address: the channel waits for its answer";
  // A lone B goes into the id, and the separate command address is cleared, or commands would
  // still go to group 2.
  frames(d, 1, "ID", "B");
  EXPECT_EQ(value(d, 1, "ID"), "B");
  EXPECT_EQ(d->alt_address[0], 0);
}

TEST_F(DaliSet, FadesRampsAndDtrFrames) {
  dali_device* d = lamp(1001, 0x80, {3});
  // The value travels in two frames: 0xA3xx loads the data register, then 0x12E stores it as the
  // fade time. Reversed, the lamp would store the register's old content.
  const uint16_t store_fade_time = 3 << 9 | 0x12E;
  const struct {
    // Seconds are mapped to the codes 0 to 15 of DALI's fade table. The change from 8 to 9 lies
    // between 10.6 and 10.7, and 900 stays at 15.
    const char* seconds;
    int code;
  } ramps[] = {{"0", 0}, {"0.5", 1}, {"0.8", 1}, {"2.0", 4}, {"10.6", 8}, {"10.7", 9}, {"90", 15}, {"900", 15}, {"-1", 0}};
  for (const auto& c : ramps)
    EXPECT_EQ(frames(d, 1, "RAMP_TIME", c.seconds), (F{static_cast<uint16_t>(0xA300 + c.code), store_fade_time}))
        << c.seconds;
  // FADE_TIME takes the code itself and is held at 15, not masked; 20 & 15 would be 4. The rate
  // starts at 1, so 0 becomes 1, and -2 ends at 15.
  EXPECT_EQ(frames(d, 1, "FADE_TIME", "20"), (F{0xA30F, store_fade_time}));
  EXPECT_EQ(frames(d, 1, "FADE_RATE", "0"), (F{0xA301, 3 << 9 | 0x12F}));
  EXPECT_EQ(frames(d, 1, "FADE_RATE", "-2"), (F{0xA30F, 3 << 9 | 0x12F}));
}

TEST_F(DaliSet, ColourFramesInOrder) {
  dali_device* d = lamp(3001, 0x80, {5});
  d->rgbw = 0x11223344;
  const uint16_t a = 5 << 9;
  int r = 0;
  // Three registers take R, G and B, with 255 sent as 254 because 255 means no change in DALI.
  // 0x1EB takes them over as a temporary colour and 0x1E2 activates it. 0xC108 selects the colour
  // device type for just the next command, so it comes before both.
  EXPECT_EQ(frames(d, 1, "RGBW", "rgb(255,0,10)", &r),
            (F{0xA300 + 254, 0xC300 + 0, 0xC500 + 10, 0xC108, static_cast<uint16_t>(a | 0x1EB), 0xC108,
               static_cast<uint16_t>(a | 0x1E2)}));
  EXPECT_EQ(r, 1);
  EXPECT_EQ(d->rgbw, 0xFF000A44u) << "R stored as 255, W kept";
  // With R, G and B at -1 no RGB frames are built and their stored bytes stay. W, A and F use
  // 0x1EC instead; 300 is held at 255, and 20 becomes the low byte 0x14.
  EXPECT_EQ(frames(d, 1, "COLOR", "rgbw(-1,-1,-1,20,300,3)"),
            (F{0xA300 + 20, 0xC300 + 255, 0xC500 + 3, 0xC108, static_cast<uint16_t>(a | 0x1EC), 0xC108,
               static_cast<uint16_t>(a | 0x1E2)}));
  EXPECT_EQ(d->rgbw, 0xFF000A14u);
  EXPECT_EQ(frames(d, 1, "RGBW", "nothing"), F{});
}

TEST_F(DaliSet, RawFramesAndTheirErrors) {
  dali_device* d = lamp(1, 0x80, {3});
  // Groups of four hex digits are frames. The number after the colon is a set of ballasts to query
  // afterwards: its bits 63 and 3 are set.
  EXPECT_EQ(frames(d, 1, "SEND", "0705, 0790 FF00:8000000000000008"), (F{0x0705, 0x0790, 0xFF00}));
  EXPECT_EQ(bus->status_query, ballast_bit(3) | ballast_bit(63));
  // Frames ahead of the faulty group stay queued. The log shows the text from the fault on,
  // including the valid 0790 that was not sent.
  EXPECT_EQ(frames(d, 1, "SEND", "0705 123 0790"), F{0x0705});
  EXPECT_EQ(log_count("syslog: DALI QOV3900001:1 SEND (123 0790) error!"), 1u);
  EXPECT_EQ(frames(d, 1, "SEND", "07zz"), F{});
}

TEST_F(DaliSet, NothingGoesWithoutGatewayOrPort) {
  dali_device* none = lamp(1, 0x80, {3});
  none->code = 0;
  int r = 0;
  EXPECT_EQ(frames(none, 1, "STATE", "1", &r), F{});
  EXPECT_EQ(r, SET_REFUSED) << "a command with no gateway is no success";
  dali_device* elsewhere = lamp(2, 0x80, {3}, "ttyGone");
  EXPECT_EQ(frames(elsewhere, 1, "FADE_TIME", "2", &r), F{});
  EXPECT_EQ(r, SET_REFUSED);
  // ON_TIME is kept in the device and needs no port, so it succeeds where FADE_TIME was refused.
  EXPECT_EQ(frames(elsewhere, 1, "ON_TIME", "30", &r), F{});
  EXPECT_EQ(r, 0) << "a setting is no command";
}

TEST_F(DaliSet, TheLevelFilterHoldsAnEchoedLevelBack) {
  set_param(P_LEVELFILTER, "1", 0);
  dali_device* d = lamp(1001, 0x00, {3});
  d->state[0] = 0;
  EXPECT_EQ(frames(d, 1, "LEVEL", "0"), F{0x0600}) << "a fresh lamp has no level recorded";
  d->state[0] = 229;
  EXPECT_EQ(frames(d, 1, "LEVEL", "1.0"), F{0x0600 | 254});
  // The level before the command is recorded, as that is the value a controller may echo back.
  EXPECT_EQ(d->levelset[0], 229);
  // The lamp reports its new level; the controller's echo of the old one
  // within the block time is not sent.
  d->status[0] |= 1;
  int r = 0;
  EXPECT_EQ(frames(d, 1, "LEVEL", "0.5", &r), F{});
  // A held level still reports 1, so the caller sees no error.
  EXPECT_EQ(r, 1);
  // No time passes between these calls: the hold counts timer runs, not the clock.
  for (int i = 0; i < 3; i++) _check_dali_timer(d, 1);
  EXPECT_EQ(d->levelset[0], DALI_NO_LEVELSET) << "released after about three seconds";
  EXPECT_EQ(frames(d, 1, "LEVEL", "0.5"), F{0x0600 | 229});
  // Put back so that the filter doesn't act on later writes.
  set_param(P_LEVELFILTER, "0", 0);
}

TEST_F(DaliSet, OnTimeSwitchesBackOnce) {
  dali_device* d = lamp(1, 0x00, {5});
  _set_dali_parameter(d, 1, "ON_TIME", "30");
  const time_t now = time(nullptr);
  EXPECT_EQ(frames(d, 1, "STATE", "1"), F{0x0B05});
  // The second may change between reading the clock and the command, hence one second either way.
  EXPECT_GE(d->timer[0], now + 29);
  EXPECT_LE(d->timer[0], now + 31);
  EXPECT_EQ(d->on_time[0], 0) << "ON_TIME is for one switching command";
  EXPECT_EQ(frames(d, 1, "STATE", "1"), F{0x0B05});
  EXPECT_EQ(d->timer[0], 0) << "a switching command without ON_TIME clears the timer";

  _set_dali_parameter(d, 1, "ON_TIME", "30");
  frames(d, 1, "STATE", "1");
  // No echo arrives in this test, so the lit state is set by hand. The expired timer toggles by
  // state; at 0 it would switch the lamp on.
  d->state[0] = 254;
  d->timer[0] = static_cast<int32_t>(time(nullptr)) - 1;
  bus->rd = bus->wr;
  _check_dali_timer(d, 1);
  EXPECT_EQ(ring(bus), F{0x0B00}) << "the timer toggles the lamp off";
  EXPECT_EQ(d->timer[0], 0);
}

TEST_F(DaliSet, DeviceSettingsAndTheUnreachEvents) {
  dali_device* d = lamp(1, 0x00, {5});
  EXPECT_EQ(_set_dali_parameter(d, -1, "CODE", "0A0B0C0D"), 0);
  EXPECT_EQ(esp_id_number(d->code), 0x0A0B0C0Du);
  EXPECT_NE(find_dalibus(d->code), nullptr);
  EXPECT_TRUE(update_dalibus);
  // A refused name leaves the old one in place. Slashes are replaced by underscores, so the name
  // can't lead out of a directory.
  EXPECT_EQ(_set_dali_parameter(d, -1, "DEVICE", "tty/../x y"), SET_REFUSED) << "a blank: no port name";
  EXPECT_STREQ(d->iface_name, "ttyE0");
  EXPECT_EQ(_set_dali_parameter(d, -1, "DEVICE", "tty/../x"), 0);
  EXPECT_STREQ(d->iface_name, "tty_.._x");
  _set_dali_parameter(d, -1, "BIDI", "true");
  EXPECT_TRUE(d->flags & DALI_BIDI);
  _set_dali_parameter(d, 0, "STICKY_UNREACH", "0");
  // The pending UNREACH goes out with the next timer run.
  _check_dali_timer(d, 1);
  ASSERT_TRUE(wait_events(2));
  EXPECT_EQ(events(), (std::vector<std::string>{"QOV3900001:0.UNREACH=false", "QOV3900001:0.STICKY_UNREACH=false"}));
  EXPECT_FALSE(d->flags & DALI_UNREACH_PENDING);
  // The bus of the old gateway goes at the next configuration update, as no lamp uses it.
  update_dalibus = true;
  _check_dali_timer(d, 1);
  EXPECT_EQ(find_dalibus(gw()), nullptr);
  EXPECT_NE(find_dalibus(d->code), nullptr);
}

// A full ring: a level for a lamp takes the place of its waiting levels,
// any other command is refused whole, a sequence too (never half queued),
// and a command that fits again is taken.
TEST_F(DaliSet, AFullRingRefusesAllButALampsNewLevel) {
  dali_device* d = lamp(1, 0x01, {9, 5});
  // Starts at a known index with room for 63 frames: one of the 64 slots stays empty, as rd == wr
  // means an empty ring. Three levels and 60 scenes fill it.
  bus->rd = bus->wr = 0;
  bus->attempts = 1;  // the frame at rd went out, its answer awaited
  EXPECT_EQ(_set_dali_parameter(d, 1, "DAPC_LEVEL", "10"), 1);  // in flight: stays
  EXPECT_EQ(_set_dali_parameter(d, 1, "DAPC_LEVEL", "20"), 1);
  EXPECT_EQ(_set_dali_parameter(d, 2, "STATE", "1"), 1);  // another lamp's level
  for (int i = 0; i < 60; i++) EXPECT_EQ(_set_dali_parameter(d, 1, "GOTO_SCENE", "2"), 0);
  EXPECT_EQ(dali_ring_room(bus), 0);
  EXPECT_EQ(_set_dali_parameter(d, 1, "GOTO_SCENE", "3"), SET_REFUSED);
  EXPECT_EQ(_set_dali_parameter(d, 1, "FADE_TIME", "3"), SET_REFUSED);
  EXPECT_EQ(_set_dali_parameter(d, 1, "RGBW", "rgb(1,2,3)"), SET_REFUSED);
  EXPECT_EQ(_set_dali_parameter(d, 1, "SEND", "A301 0B05"), SET_REFUSED);
  EXPECT_EQ(_set_dali_parameter(d, 1, "STATE", "0"), 1) << "OFF is a level: it replaces the waiting 20";
  EXPECT_EQ(_set_dali_parameter(d, 1, "DAPC_LEVEL", "30"), 1) << "and the level the OFF that waits";
  // The level 10 survives because it was already sent, and the other lamp's frame is untouched.
  // The replacing level goes to the end, not into the old slot, so it still acts after the scenes
  // queued before it.
  std::vector<uint16_t> want = {9 << 9 | 10, 5 << 9 | 0x105};
  for (int i = 0; i < 60; i++) want.push_back(9 << 9 | 0x112);
  want.push_back(9 << 9 | 30);
  EXPECT_EQ(ring(bus), want);
  bus->rd = (bus->rd + 1) & (DALI_RING - 1);  // the answer came: room for one
  bus->attempts = 0;
  EXPECT_EQ(_set_dali_parameter(d, 1, "FADE_TIME", "3"), SET_REFUSED) << "two frames, room for one";
  EXPECT_EQ(_set_dali_parameter(d, 1, "GOTO_SCENE", "3"), 0);
}

}  // namespace
