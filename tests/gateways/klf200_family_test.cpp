// Device type 19: construction per sub-type, channel descriptions and
// parameters, the reader, the paramset store lines and the status text.
#include <sys/socket.h>

#include <cstdio>
#include <thread>

#include "registry/descriptions.h"
#include "registry/paramset_store.h"
#include "tests/gateways/klf200_fixture.h"
#include "tests/support/store_lines.h"

namespace {

using klftest::bytes;
using qovtest::fake_klf200;

// The helpers call the device through its function pointers, as the daemon would, so a test sees
// the same text the store file and the status page get.
class KlfFamily : public KlfTest {
 protected:
  static std::string saved(device* d) { return store_lines::save(d); }
  // Loads the lines into the device; the first line that is not its own.
  std::string load(device* d, const std::string& lines) {
    // The stream reads straight from the string's own memory, so lines must outlive f. Mode "r"
    // means nothing is written through the const_cast.
    FILE* f = fmemopen(const_cast<char*>(lines.data()), lines.size(), "r");
    std::string line;
    d->_load_paramset(d, f, &line, "2.13.1");
    std::fclose(f);
    return line;
  }
  std::string status_text(device* d) {
    int sv[2];
    socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
    d->_list_paramset(d, sv[0]);
    // The writing end has to be closed before the read: a device that prints nothing then gives
    // end of file and an empty string, where an open end would block the test. The text must fit
    // the socket's buffer, since nobody reads while it is written.
    close(sv[0]);
    char buf[1024];
    const ssize_t n = read(sv[1], buf, sizeof buf);
    close(sv[1]);
    return std::string(buf, n > 0 ? static_cast<size_t>(n) : 0);
  }
  static std::vector<std::string> names_on(device* d, int channel) {
    std::vector<std::string> out;
    // Channels are stored unsigned, so the device's own channel -1 is compared as 65535. The names
    // keep the order of the parameter list, which the CHANNELS check below relies on.
    for (const param_rec* p = d->params; p; p = p->next)
      if (p->channel == static_cast<uint16_t>(channel)) out.push_back(param_name(p));
    return out;
  }
};

TEST_F(KlfFamily, SubTypesGetTheirRecordChannelsAndParameters) {
  klf200_device* remote = make(1);
  klf200_device* blind = make(1002);
  klf200_device* window = make(2001);
  klf200_device* sw = make(3001);
  klf200_device* dimmer = make(4001);
  ASSERT_TRUE(remote && blind && window && sw && dimmer);
  EXPECT_STREQ(remote->version, "2.8");
  EXPECT_STREQ(blind->version, "2.12");
  EXPECT_EQ(remote->channels, 16);
  EXPECT_EQ(blind->channels, 1);
  // The record always has room for 16 keys, while CHANNELS says how many are in use and starts at
  // 8.
  EXPECT_EQ(get(remote, -1, "CHANNELS"), "8");
  EXPECT_EQ(remote->priority[15], 5);
  EXPECT_EQ(blind->node_id, 0xFF);
  EXPECT_EQ(blind->dev_flags, 0x120u);
  EXPECT_EQ(blind->klf_flags, 0x70);
  EXPECT_EQ(blind->mp, 0);
  // 51200 is 0xC800, the far end of the position range, so a new window starts opposite to a new
  // blind at 0.
  EXPECT_EQ(window->mp, 51200);
  EXPECT_EQ(blind->fp_max[3], 0xF7FF);
  EXPECT_EQ(blind->contact_time, klftest::clock_now);
  // A sub-type above 4 gets the slots, none of the values.
  device* odd = internal_add_device(19, 5001, nullptr, 0, nullptr, nullptr);
  ASSERT_NE(odd, nullptr);
  // The thousands of the serial number choose the sub-type: 5001 is sub-type 5. Its node id stays
  // 0, unlike the 0xFF that marks a blind without a node.
  EXPECT_EQ(as_klf200(odd)->node_id, 0);
  EXPECT_NE(odd->_set_parameter, nullptr);
  // Sub-type 6 is still constructed but gets no parameter list, so code that walks params must
  // accept null here.
  EXPECT_EQ(internal_add_device(19, 6001, nullptr, 0, nullptr, nullptr)->params, nullptr);
  EXPECT_EQ(add_klf200_device(20, 1), nullptr);

  // Only the switch has STATE and no SPEED; only blinds and windows DIRECTION.
  EXPECT_NE(get_device_paramset_rec(sw, 1, "STATE"), nullptr);
  EXPECT_EQ(get_device_paramset_rec(sw, -1, "SPEED"), nullptr);
  EXPECT_EQ(get_device_paramset_rec(sw, 1, "DIRECTION"), nullptr);
  EXPECT_STREQ(param_control(get_device_paramset_rec(window, 1, "LEVEL")), "WINDOW.LEVEL");
  EXPECT_STREQ(param_control(get_device_paramset_rec(dimmer, 1, "LEVEL")), "DIMMER.LEVEL");
  EXPECT_NE(get_device_paramset_rec(window, -1, "POLL_MP_MIN"), nullptr);
  EXPECT_EQ(get_device_paramset_rec(blind, -1, "POLL_MP_MIN"), nullptr);
  EXPECT_EQ(param_flags(get_device_paramset_rec(blind, 0, "STICKY_UNREACH")), 25);

  // CHANNELS 4: channels 5 to 16 lose their parameters, the description is renewed.
  remote->firmware = "2.8";
  EXPECT_EQ(set(remote, -1, "CHANNELS", "4"), 0);
  EXPECT_EQ(get(remote, -1, "CHANNELS"), "4");
  EXPECT_EQ(names_on(remote, 4), std::vector<std::string>({"SCENE", "SPEED", "PRIORITY", "PRESS_SHORT", "PRESS_LONG",
                                                           "WORKING", "STATUS"}));
  EXPECT_TRUE(names_on(remote, 5).empty());
  EXPECT_TRUE(names_on(remote, 16).empty());
  // Either no value or an empty one will do, as long as the 2.8 set above is gone.
  EXPECT_TRUE(!remote->firmware || remote->firmware->empty());
  for (int ch = 1; ch <= 4; ch++) set(remote, static_cast<int16_t>(ch), "SCENE", std::to_string(ch * 2));
  EXPECT_EQ(status_text(remote), "\tid(2,4,6,8)");
}

TEST_F(KlfFamily, ReaderTurnsPositionsIntoLevelsStatesAndDirections) {
  klf200_device* blind = make(1001);
  klf200_device* sw = make(3001);
  blind->mp = 12800;
  // The level counts down as the position goes up: 1 - 12800/51200 = 0.750. With INVERT it is the
  // plain quotient, 0.250.
  EXPECT_EQ(get(blind, 1, "LEVEL"), "0.750");
  set(blind, 1, "INVERT", "1");
  EXPECT_EQ(get(blind, 1, "LEVEL"), "0.250");
  blind->pos_from = 100;
  blind->pos_to = 200;
  EXPECT_EQ(get(blind, 1, "DIRECTION"), "1");  // down, swapped by INVERT
  set(blind, 1, "INVERT", "0");
  // Going from 100 to 200 raises the position and so lowers the level, which is 2 without INVERT.
  // Equal ends mean no movement, 0.
  EXPECT_EQ(get(blind, 1, "DIRECTION"), "2");
  blind->pos_to = 100;
  EXPECT_EQ(get(blind, 1, "DIRECTION"), "0");
  EXPECT_EQ(get(sw, 1, "STATE"), "1");
  set(sw, 1, "INVERT", "1");
  EXPECT_EQ(get(sw, 1, "STATE"), "0");

  EXPECT_EQ(get(blind, -1, "PLI"), "33333333,30");
  set(blind, -1, "PLI", "2,120");
  // The lock word holds eight levels of two bits each, the last digit in the lowest bits. Seven
  // times 3 and a final 2 give binary 1111111111111110, 0xFFFE.
  EXPECT_EQ(blind->pli[0], 0xFFFE);
  // The lock time is kept in steps of 30 seconds, less one: 120/30 - 1 = 3, and the default 30 is
  // stored as 0.
  EXPECT_EQ(blind->lock_time[0], 3);
  EXPECT_EQ(get(blind, -1, "PLI"), "33333332,120");
  set(blind, -1, "PLI", "x1b00,u");
  // After an x the word is taken as hex: 0x1B00 is 00 01 10 11 followed by zeros, read out as
  // 01230000.
  EXPECT_EQ(get(blind, -1, "PLI"), "01230000,u");
  set(blind, 1, "PRIORITY", "2");
  EXPECT_EQ(get(blind, 1, "PRIORITY"), "2");
  set(blind, 1, "PRIORITY", "-1");
  EXPECT_EQ(get(blind, 1, "PRIORITY"), "5");
  // Four stored speeds have an index of their own; another value such as 777 is shown as 4.
  for (auto [stored, shown] : {std::pair{0u, "0"}, {1u, "1"}, {25600u, "2"}, {51200u, "3"}, {777u, "4"}}) {
    blind->speed = stored;
    EXPECT_EQ(get(blind, -1, "SPEED"), shown);
  }
  EXPECT_EQ(get(blind, 1, "MP_MIN"), "63487");
  EXPECT_EQ(get(blind, 1, "FP3_MAX"), "63487");
  EXPECT_EQ(get(blind, 1, "MP"), "12800");
  EXPECT_EQ(blind->mp_read_time, klftest::clock_now);
  // An unknown name yields an empty string and not a missing value, which get() would have turned
  // into "?".
  EXPECT_EQ(get(blind, 1, "NOT_THERE"), "");
  // GET_PARAMETER without a node is empty, without a gateway "invalid".
  EXPECT_EQ(get(blind, 1, "GET_PARAMETER"), "");
  blind->node_id = 3;
  // The fixture's port exists but has not logged in, so there is no gateway to ask.
  EXPECT_EQ(get(blind, 1, "GET_PARAMETER"), "invalid");
}

TEST_F(KlfFamily, GetParameterAsksTheNodeAndListsItsParametersInOrder) {
  logged_in();
  klf200_device* blind = make(1001);
  blind->node_id = 3;
  // Outside an RPC call nobody waits: the read asks the node and answers
  // with the last answer that came, none yet.
  EXPECT_EQ(get(blind, 1, "GET_PARAMETER"), "invalid");
  std::vector<qovtest::klf_frame> req = fake_klf200::decode(wire(), nullptr, nullptr);
  ASSERT_EQ(req.size(), 1u);
  EXPECT_EQ(req[0].command, 0x0305);
  // Two bytes of session number, one node in the list, then node 3. The node list is padded to 20
  // places, which ends it at byte 23.
  bytes expect = {0, 1, 1, 3};
  expect.resize(23, 0);
  expect.insert(expect.end(), {1, 0xFF, 0xFF});
  EXPECT_EQ(req[0].data, expect);
  EXPECT_EQ(blind->session[SLOT_STATUS - 1], 1);
  // The answer: parameter 0 = 51200 and 2 = 0, the gap left empty.
  bytes answer = {0, 1, 0, 3, 0, 1, 1, 2, 0, 0xC8, 0x00, 2, 0, 0};
  // The full length is 8 bytes plus 17 entries of 3. The padding looks like more entries for
  // parameter 0, so the reader must stop at the count of 2 or the 51200 would be overwritten.
  answer.resize(59, 0);
  feed(fake_klf200::encode(0x0307, answer));
  EXPECT_EQ(get(blind, 1, "GET_PARAMETER"), "51200,,0");
  // An answer for another node is no answer for this one.
  answer[3] = 4;
  answer[1] = 2;
  feed(fake_klf200::encode(0x0307, answer));
  // Session and node have both moved on, and the earlier 51200,,0 is no longer handed out.
  EXPECT_EQ(get(blind, 1, "GET_PARAMETER"), "invalid");
}

TEST_F(KlfFamily, StoreLinesKeepTheSettingsAndReadBackTheSame) {
  klf200_device* blind = make(1001);
  blind->node_id = 3;
  set(blind, -1, "PLI", "2,120");
  set(blind, -1, "SET_NODES", "4,9");
  set(blind, 1, "INVERT", "1");
  blind->speed = 25600;
  blind->mp = 12800;
  blind->old_level = 40000;
  blind->ontime_end = klftest::clock_now + 50;
  blind->ontime_target = 0;
  blind->ontime_restore = 51200;
  const std::string lines = saved(blind);
  // The first PARAM number is the node id, in the place where a remote keeps its first scene.
  // After the 16 ids come flags, speed, position, lock word 0xFFFE as 65534, lock time 3, the poll
  // interval, the old level and the three on-time fields. Unused node places are 255.
  EXPECT_EQ(lines,
            " PARAM '' 3 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 416 25600 12800 65534 3 0 40000 1717243250 0 51200\n"
            " PRIO 5 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n"
            " NODES -1 4 9 255 255 255 255 255 255 255 255 255 255 255 255 255 255 255 255 255 255\n");
  // The lines carry no serial number, so another blind can take them over.
  klf200_device* copy = make(1002);
  // The loader reads until it meets a line it does not know and hands that back, here the header
  // of the next device, so the caller can go on from there.
  EXPECT_EQ(load(copy, lines + "19 01003 HM-LC-Bl1-FM\n"), "19 01003 HM-LC-Bl1-FM\n");
  EXPECT_EQ(copy->node_id, 3);
  EXPECT_EQ(copy->dev_flags, blind->dev_flags);
  EXPECT_EQ(copy->mp, 12800);
  EXPECT_EQ(copy->pli[0], 0xFFFE);
  EXPECT_EQ(copy->ontime_end, blind->ontime_end);
  EXPECT_EQ(get_nodes(copy, 1), "4,9");  // the next command's selection too
  EXPECT_EQ(saved(copy), lines);

  // A remote keeps its 16 scene ids; a short line leaves the rest.
  klf200_device* remote = make(1);
  load(remote, " PARAM 'ttyUSB0' 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 3\n PRIO 1 2 3\n");
  EXPECT_STREQ(remote->iface_name, "ttyUSB0");
  EXPECT_EQ(remote->scene[15], 16);
  // The number after the 16 scene ids is 3, and CHANNELS reads one more than that.
  EXPECT_EQ(get(remote, -1, "CHANNELS"), "4");
  EXPECT_EQ(remote->priority[2], 3);
  EXPECT_EQ(remote->priority[3], 5);
  EXPECT_EQ(remote->mp, 0);

  // A window with POLL_MP_MIN polls at once; for others it is dropped.
  klf200_device* window = make(2001);
  load(window, " PARAM '' 5 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 288 0 51200 65535 0 120 0 0 0 0\n");
  EXPECT_EQ(window->poll_mp, 120);
  // The last poll is dated a whole interval of 120 seconds back, which makes the next one due now.
  EXPECT_EQ(window->mp_poll_time, klftest::clock_now - 120);
  load(copy, " PARAM '' 5 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 288 0 51200 65535 0 120 0 0 0 0\n");
  EXPECT_EQ(copy->poll_mp, 0);
  // Garbage never crashes and leaves the fields.
  load(copy, " PARAM 'unterminated\n PRIO x y\n NODES\n PARAM\n");
  // The 5 comes from the valid line loaded just before, not from the broken ones.
  EXPECT_EQ(copy->node_id, 5);

  // The finishing call builds the value lists from the empty lists.
  set(remote, 1, "SCENE", "3");
  // A null file asks for the finishing step after the store has been read, with no lines to parse.
  remote->_load_paramset(remote, nullptr, nullptr, nullptr);
  EXPECT_EQ(TTY_NODE_OPTIONLIST, "|invalid node");
  // Scenes 5 to 16 of the remote do not count, because their channels lie beyond CHANNELS.
  EXPECT_EQ(TTY_SCENE_OPTIONLIST, "|0|1|2|3|4");  // channel 4 of 4 has scene 4
}

TEST_F(KlfFamily, StatusTextOfANodeDevice) {
  klf200_device* blind = make(1001);
  EXPECT_EQ(status_text(blind), "\tid() PRIORITY(5) CHECK");
  blind->node_id = 3;
  set(blind, -1, "SET_NODES", "4,9");
  set(blind, -1, "PLI", "2,120");
  set(blind, 1, "INVERT", "1");
  blind->speed = 25600;
  blind->ontime_end = klftest::clock_now + 42;
  blind->ontime_restore = 0xC800;
  blind->status_time = klftest::clock_now - 7;
  // Slots are numbered from 1, the session array from 0.
  blind->session[SLOT_LEVEL - 1] = 9;
  blind->session[SLOT_STATUS - 1] = 10;
  // Times are shown relative to the clock: 42 seconds still to run, 7 since the last status. The
  // restore value 0xC800 is printed in hex.
  EXPECT_EQ(status_text(blind),
            "\tid(3:4,9) INVERT PRIORITY(5) PLI(33333332,120s) SPEED(1:25600) ontime(42s:C800) CHECK last(7s) S17");
  set(blind, -1, "PLI", "x,u");
  EXPECT_EQ(status_text(blind).find("PLI"), std::string::npos);  // 'x' alone is no lock word
  EXPECT_EQ(get(blind, -1, "PLI"), "33333333,u");
}

TEST_F(KlfFamily, DescriptionsNameTheChannelTypes) {
  struct row {
    int32_t serial;
    const char* type;
    uint32_t count;
  } rows[] = {{1, "KEY", 16}, {1001, "BLIND", 1}, {2001, "WINMATIC", 1}, {3001, "SWITCH", 1}, {4001, "DIMMER", 1}};
  for (const row& r : rows) {
    klf200_device* d = make(r.serial);
    // The counter runs on across devices, so only the difference belongs to this row. A remote
    // describes 16 keys even though CHANNELS is 8.
    const uint32_t before = descriptions_written();
    d->_generate_description(d, 99, klf200_address(d).c_str(), "");
    EXPECT_EQ(descriptions_written() - before, r.count) << r.type;
  }
}

}  // namespace
