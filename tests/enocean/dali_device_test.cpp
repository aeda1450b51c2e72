// DALI lamp devices: construction by sub-type, descriptions, values, the
// level curve both ways, addresses, the store lines and the listing.
#include <sys/socket.h>

#include <cmath>
#include <cstdio>

#include "registry/paramset_store.h"
#include "tests/enocean/dali_fixture.h"

namespace {

using qovtest::read_file;
using qovtest::write_file;

// Checks a DALI lamp device from its construction to its deletion, mostly without bus traffic. The
// tests build lamps through the factory, set or read their fields directly, and compare parameter
// text, store lines and listings with fixed strings. Frames and addresses share one numbering: 0
// to 63 is a ballast, 64 to 79 a group, 127 the broadcast. Lamps and gateway records meet through
// the gateway code, so making, loading or deleting a lamp can also change the global bus list. The
// fixture empties that list around each test.
class DaliDevice : public DaliTest {
 protected:
  // What a listing function writes to a socket.
  template <class Fn>
  std::string listed(Fn fn) {
    int sv[2];
    // The same thread writes first and reads afterwards, so a listing has to fit into the socket
    // buffer; a larger one would block in fn. Closing sv[0] before the drain lets the reader meet
    // the end of the stream. The read end goes into peers and is not closed here.
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return "";
    fn(sv[0]);
    close(sv[0]);
    peers.push_back(sv[1]);
    return drain(sv[1], 100);
  }
};

// Percents are rounded points of DALI's logarithmic curve: level 229 lies near 50.5 but shows as
// 50. The rounding must stay fine enough at the dark end to keep neighbouring levels apart, or the
// round trip over 1 to 254 would fail. Level 255 reads as 100, and on the way back 150 is held at
// 254 and -3 at 0.
TEST_F(DaliDevice, LevelsAndPercentBothWays) {
  const struct {
    int level;
    float percent;
  } curve[] = {{1, 0.1f}, {43, 0.31f}, {85, 1}, {100, 1.49f}, {198, 22}, {199, 22.5f}, {229, 50}, {235, 60}, {254, 100}};
  for (const auto& c : curve) EXPECT_NEAR(dali_level_to_percent(c.level), c.percent, 1e-4) << c.level;
  EXPECT_EQ(DALIstate2power(0), 0);
  EXPECT_EQ(DALIstate2power(254), 100);
  EXPECT_EQ(DALIstate2power(255), 100);
  const struct {
    double percent;
    int level;
  } back[] = {{22, 198}, {28, 208}, {34, 215}, {0.31, 43}, {100, 254}, {150, 254}, {0, 0}, {-3, 0}, {50, 229}, {1, 85}};
  for (const auto& b : back) EXPECT_EQ(DALIpower2state(b.percent), b.level) << b.percent;
  // Every level comes back from the percent it shows.
  for (int level = 1; level <= 254; level++)
    EXPECT_EQ(DALIpower2state(DALIstate2power(level)), level) << level;
}

// Numbers are cut to their range by masking, not refused: 70 & 63 is 6, and G19 gives 64 + (19 &
// 15) = 67. Negative numbers become 0, so G-1 is group 0, which is 64. Text without a number also
// counts as 0.
TEST_F(DaliDevice, AddressesParse) {
  const struct {
    const char* text;
    int address;
  } cases[] = {{"12", 12}, {" 70", 6}, {"G3", 67}, {"g19", 67}, {"G-1", 64}, {"B", 127}, {"b", 127},
               {"x5", 5},  {"-4", 0},  {"", 0},    {"G", 64}};
  for (const auto& c : cases) EXPECT_EQ(ParseID(c.text), c.address) << c.text;
}

// The low two flag bits hold the channels in use less one, while the channels field is what the
// sub-type can have. CHANNELS=7 is therefore held at four (0x83) and CHANNELS=0 at one (0x80). The
// key panel 2001 comes without the 0x80 that the lamps carry.
TEST_F(DaliDevice, ConstructionBySubtype) {
  const struct {
    int32_t number;
    const char* options;
    bool made;
    uint32_t flags;
    int channels;
  } cases[] = {
      {1, "CHANNELS=7", true, 0x83, 4},  {2, nullptr, true, 0x80, 4},   {1001, "CHANNELS=0", true, 0x80, 4},
      {2001, "CHANNELS=2", true, 0x03, 4}, {3001, nullptr, true, 0x80, 1}, {4001, nullptr, false, 0, 0},
  };
  for (const auto& c : cases) {
    dali_device* d = as_dali(internal_add_device(39, c.number, nullptr, 0, nullptr, c.options));
    ASSERT_EQ(d != nullptr, c.made) << c.number;
    if (!d) continue;
    EXPECT_EQ(d->flags, c.flags) << c.number;
    EXPECT_EQ(d->channels, c.channels) << c.number;
    EXPECT_STREQ(d->version, "2.8");
  }
  EXPECT_EQ(as_dali(internal_find_device(39, 3001))->meta_flags, DEV_RGBW_FETCHED);
  EXPECT_EQ(internal_find_device(39, 4001), nullptr);
}

TEST_F(DaliDevice, ANewLampTakesTheKnownGatewayAndRestartsTheDiscovery) {
  get_dalibus(gw(), "ttyE0");
  // 40 seconds back is beyond the 31-second limit, so creating the lamp may restart the discovery,
  // seen as block_query going to 0 and dev_created being set.
  block_query = static_cast<int32_t>(time(nullptr)) - 40;
  dali_device* d = as_dali(internal_add_device(39, 1005, nullptr, 0, nullptr, "CHANNELS=1"));
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(esp_id_number(d->code), GATEWAY);
  EXPECT_EQ(log_count("syslog: DALI QOV3901005 set CODE to DEUTA(01020304)"), 1u);
  EXPECT_EQ(block_query, 0);
  EXPECT_TRUE(dev_created);
  // Within 31 s of the last discovery nothing restarts.
  block_query = static_cast<int32_t>(time(nullptr)) - 10;
  dev_created = false;
  internal_add_device(39, 1006, nullptr, 0, nullptr, "CHANNELS=1");
  EXPECT_NE(block_query, 0);
  EXPECT_FALSE(dev_created);
}

TEST_F(DaliDevice, ParametersFollowTheSubtypeAndTheChannelsInUse) {
  // Flags 0x81 mean two channels in use, so channel 3 has no parameters although the sub-type
  // allows four. Channel -1 addresses the device itself and 0 its maintenance channel.
  dali_device* dimmer = lamp(1001, 0x81, {3, 4});
  EXPECT_NE(get_device_paramset_rec(dimmer, 2, "LEVEL"), nullptr);
  EXPECT_EQ(get_device_paramset_rec(dimmer, 3, "LEVEL"), nullptr) << "channel 3 is not in use";
  EXPECT_EQ(get_device_paramset_rec(dimmer, 1, "STATE"), nullptr);
  EXPECT_NE(get_device_paramset_rec(dimmer, -1, "CYCLIC_INFO_MSG"), nullptr);
  EXPECT_NE(get_device_paramset_rec(dimmer, 0, "STICKY_UNREACH"), nullptr);
  dali_device* key = lamp(2001, 3, {10, 11, 12, 13});
  EXPECT_NE(get_device_paramset_rec(key, 4, "PRESS_LONG"), nullptr);
  EXPECT_NE(get_device_paramset_rec(key, 1, "SCENE_SHORT"), nullptr);
  EXPECT_EQ(get_device_paramset_rec(key, -1, "BIDI"), nullptr);
  const param_rec* dapc = get_device_paramset_rec(key, 1, "DAPC_LEVEL");
  ASSERT_NE(dapc, nullptr);
  EXPECT_EQ(dapc->bits & (OP_READ | OP_EVENT), 0) << "a key panel's DAPC_LEVEL is write only";
  dali_device* colour = lamp(3001, 0x80, {5});
  EXPECT_NE(get_device_paramset_rec(colour, 1, "RGBW"), nullptr);
  EXPECT_EQ(get_device_paramset_rec(colour, -1, "CHANNELS"), nullptr);
  // Fewer channels: the ones left over go.
  _set_dali_parameter(dimmer, -1, "CHANNELS", "1");
  EXPECT_EQ(get_device_paramset_rec(dimmer, 2, "LEVEL"), nullptr);
  EXPECT_EQ(get_device_paramset_rec(dimmer, 2, "ID"), nullptr);
  EXPECT_TRUE(update_dalibus);
}

TEST_F(DaliDevice, ValuesRead) {
  dali_device* d = lamp(1001, 0xA1, {12, 127});
  // A channel can send commands to one address and be queried at another. Command address 67 with
  // ballast 12 reads as G3:12, while a plain 127 reads as B.
  d->alt_address[0] = DALI_ALT_SET | 67;
  d->state[0] = 254;
  d->state[1] = 229;
  d->status[1] = DALI_WORKING;
  EXPECT_EQ(value(d, -1, "CHANNELS"), "2");
  EXPECT_EQ(value(d, -1, "CODE"), "01020304");
  EXPECT_EQ(value(d, -1, "CYCLIC_INFO_MSG"), "1");
  EXPECT_EQ(value(d, 0, "UNREACH"), "0");
  EXPECT_EQ(value(d, 1, "ID"), "G3:12");
  EXPECT_EQ(value(d, 2, "ID"), "B");
  EXPECT_EQ(value(d, 1, "LEVEL"), "1.000");
  EXPECT_EQ(value(d, 2, "LEVEL"), "0.500");
  EXPECT_EQ(value(d, 2, "DAPC_LEVEL"), "229");
  EXPECT_EQ(value(d, 2, "WORKING"), "1");
  dali_device* c = lamp(3001, 0x80, {5});
  // The colour is packed as R, G, B, W from the top byte down: FF, 00, 0A, 80 reads as 255, 0, 10,
  // 128.
  c->rgbw = 0xFF000A80;
  EXPECT_EQ(value(c, 1, "RGBW"), "rgb(255,0,10,128)");
  EXPECT_EQ(value(c, 9, "ID"), "5") << "channels above the count read as the last";
}

TEST_F(DaliDevice, StoreLinesReadBackAndAreWrittenTheSame) {
  dali_device* d = lamp(1002, 0, {});
  // The numbers are decimal: 4278190080 is the gateway code 0xFF000000, and 161 is 0xA1, whose low
  // bits say two channels. In channel 1, 195 is 128 + 67, a command address of group 3. A line
  // that doesn't start with a blank belongs to the next device.
  const std::string path = root + "/store.txt";
  const std::string lines = " PARAM 'ttyE0' 4278190080 161\n"
                            " CHANNEL 1 12 229 229 128 0 0 0 195 4278190335\n"
                            " CHANNEL 2 40 0 120 0 1700000000 0 0 0 4278190335\n"
                            " CHANNEL 3 41 0 0 0 0 0 0 0 0\n"
                            "39 01003 HM-LC-Dim1T-FM\n";
  write_file(path, lines);
  FILE* f = std::fopen(path.c_str(), "r");
  std::string line;
  _load_dali_paramset(d, f, &line, "2.13.1");
  std::fclose(f);
  EXPECT_EQ(line, "39 01003 HM-LC-Dim1T-FM\n") << "the next device's line goes back";
  EXPECT_EQ(esp_id_number(d->code), 0xFF000000u);
  EXPECT_EQ(d->flags & ~DALI_UNREACH, 0xA1u);
  EXPECT_TRUE(d->flags & DALI_UNREACH) << "a loaded lamp waits for its gateway";
  EXPECT_STREQ(d->iface_name, "ttyE0");
  EXPECT_EQ(d->id[0], 12);
  EXPECT_EQ(d->alt_address[0], 195);
  EXPECT_EQ(d->timer[1], 1700000000);
  EXPECT_EQ(d->id[2], 0) << "channel 3 of a lamp with two is ignored";
  const dali_bus* bus = find_dalibus(d->code);
  ASSERT_NE(bus, nullptr);
  // Ballasts reach 63, so the sets need 64 bits. In a 32-bit set whose shift wraps, ballast 40
  // would land on bit 8. Loading also queues a status query for both ballasts in use.
  EXPECT_EQ(bus->known_ballasts, ballast_bit(12) | ballast_bit(40));
  EXPECT_EQ(bus->status_query, ballast_bit(12) | ballast_bit(40));
  EXPECT_NE(bus->known_ballasts & (uint64_t{1} << 40), uint64_t{1} << 8) << "bit 40 is not bit 8";

  FILE* out = std::fopen(path.c_str(), "w");
  _save_dali_paramset(d, out);
  std::fclose(out);
  // DALI_UNREACH, set by loading, must not reach the file: the flags are written as 161 again.
  // Channel 3 is left out because it's not in use.
  EXPECT_EQ(read_file(path), lines.substr(0, lines.find(" CHANNEL 3")));
}

TEST_F(DaliDevice, StoreLinesAtTheirLimitsAreTakenApartSafely) {
  dali_device* d = lamp(1002, 0, {});
  const std::string path = root + "/store.txt";
  write_file(path, " PARAM '" + std::string(300, 'x') + "' 99999999999 4294967295\n"
                   " CHANNEL 9 1 2 3 4 5 6 7 8 9\n"
                   " CHANNEL 1 999 -5 x\n"
                   " CHANNEL 1 300 400 500 600 99999999999999 700 800 900 99999999999\n"
                   " UNKNOWN 1 2 3\n");
  FILE* f = std::fopen(path.c_str(), "r");
  // Starts as "x" so that the empty result proves the loader cleared it at the end of the file.
  // The UNKNOWN line begins with a blank and is consumed, not handed back.
  std::string line = "x";
  _load_dali_paramset(d, f, &line, "2.13.1");
  std::fclose(f);
  EXPECT_EQ(line, "");
  EXPECT_LE(std::strlen(d->iface_name), 15u);
  EXPECT_LE(dali_channels_in_use(d), 4);
  // Reads one channel past the highest on purpose. The results aren't compared; the calls only
  // have to stay within the arrays and the buffer after such a load.
  char text[64];
  for (int16_t ch = -1; ch <= 5; ch++)
    for (const char* n : {"ID", "LEVEL", "RGBW", "CHANNELS", "STATE"}) _get_dali_parameter(d, ch, n, text, sizeof text);
}

TEST_F(DaliDevice, ListingsOfTheLampAndTheGateways) {
  dali_device* key = lamp(2001, 0x01, {3, 67});
  key->scene0[0] = 4;
  key->scene1[0] = 5;
  EXPECT_EQ(listed([&](int fd) { _list_dali_paramset(key, fd); }),
            "\tdev('ttyE0') code('01020304') ch(2)\n\tQOV3902001:1\tid(3) SCENE_SHORT(4) SCENE_LONG(5)"
            "\n\tQOV3902001:2\tid(G3) SCENE_SHORT(0) SCENE_LONG(0)");
  // A gateway with a port shows its name and the seconds since its last answer. The one made
  // without a port shows (*) and no age.
  dali_bus* b = get_dalibus(gw(), "ttyE0");
  b->last_answer = static_cast<int32_t>(time(nullptr));
  get_dalibus(esp_id_of_number(0x00AA0000), "");
  EXPECT_EQ(listed(list_dali_devices),
            "  <b>DALI-DEUTA</b>(*) id(00AA0000)\n  <b>DALI-DEUTA</b>(ttyE0) {0s} id(01020304)\n");
}

TEST_F(DaliDevice, BusRecordsAreBoundedAndDeletingALampLeavesNoPointerBehind) {
  for (uint32_t i = 1; i <= DALI_MAX_BUSES; i++) ASSERT_NE(get_dalibus(esp_id_of_number(i), ""), nullptr);
  EXPECT_EQ(get_dalibus(esp_id_of_number(0xFFFF), ""), nullptr);
  EXPECT_EQ(log_count("DALI bus (0000FFFF) refused"), 1u);
  // Empties the full list, as the next get_dalibus would otherwise be refused.
  reset_dali();
  dali_device* d = lamp(1, 0x80, {3});
  dali_bus* b = get_dalibus(gw(), "ttyE0");
  // The ring keeps a pointer to the lamp beside the frame. Deletion has to clear it, or handling
  // the answer later would use freed memory.
  queue_dali_packet(b, d, 0x0705);
  internal_delete_device(39, 1);
  EXPECT_EQ(b->frame_device[0], nullptr);
}

}  // namespace
