// The settings listing of the EnOcean devices as the status page gets it
// over a socket: the items of each kind, partner ages, command lines, and
// texts escaped for the page.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <ctime>
#include <functional>

#include "tests/enocean/enocean_fixture.h"

namespace {

// Compares whole listings character by character, so spaces, tabs and the order of the items count
// as much as the values.
class EnoList : public EnoEnv {
 protected:
  static std::string listed(device* d) {
    int fds[2];
    // The listing is written in full before anything is read, so it has to fit into the socket's
    // buffer.
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    d->_list_paramset(d, fds[0]);
    // Closing the writing end lets the read loop below see the end of the data; left open, read()
    // would block after the last byte.
    close(fds[0]);
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[1], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    close(fds[1]);
    return out;
  }
  // Lists with times set relative to one second; again when the clock moved on.
  template <class F>
  static std::string listed_at(device* d, F set_times) {
    // An age is the current time minus the stored one, so a second that passes between setting and
    // listing could turn 30s into 31s. Such a round is thrown away and the times are set afresh,
    // which means set_times must bear being called again.
    for (;;) {
      const time_t now = time(nullptr);
      set_times(static_cast<int32_t>(now));
      std::string out = listed(d);
      if (time(nullptr) == now) return out;
    }
  }
};

TEST_F(EnoList, KeySwitches) {
  auto* keys = as<eno_rps_device>(create(33, 1, "2"));
  keys->code = esp_id_of_number(0xFF000001);
  // This replaces the default flags instead of adding to them; the listing then ends in ELP and
  // has no LRN.
  keys->flags = 0xE500;
  keys->cmd_exec_true[0] = "echo on";
  keys->cmd_exec_false[0] = "echo off";
  // Key 2 has just a false command, so its line starts with that one, and the angle brackets come
  // out as entities.
  keys->cmd_exec_false[1] = "echo <b>";
  EXPECT_EQ(listed(keys),
            "\tdev('') code('FF000001') LONGPRESS_TIME(0.5s) ch(2) ELP"
            "\n\tQOV3300001:1\tCMD-true-->(echo on)\n\t\t\tCMD-false-->(echo off)"
            "\n\tQOV3300001:2\tCMD-false-->(echo &lt;b&gt;)");
  auto* one = as<eno_rps_device>(create(33, 2));
  one->db0 = 0x30;
  // With bit 6 set the command is shown with the arrow -X-> instead of -->.
  one->flags |= 1u << 6;
  one->cmd_exec_true[0] = "x";
  std::snprintf(one->iface_name, sizeof one->iface_name, "tty'<>");
  EXPECT_EQ(listed(one), "\tdev('tty&#39;&lt;&gt;') code('00000000') LONGPRESS_TIME(0.5s) ch(1) DB0(30) LRN"
                         "\n\tQOV3300002:1\tCMD-true-X->(x)");
  auto* contact = as<eno_rps_device>(create(33, 3, "-2"));
  contact->flags |= 8;
  EXPECT_EQ(listed(contact), "\tdev('') code('00000000') INV LRN");
  EXPECT_EQ(listed(create(34, 1)), "\tdev('') code('00000000') CHECK LRN");
}

TEST_F(EnoList, SensorProfilesAndCommands) {
  // The serial selects the kind of record behind type 35, for example 1001 for temperature and
  // 4001 for light. The cast in set is not checked at run time, so serial and record type of a row
  // must agree.
  struct list_case {
    int serial;
    std::function<void(device*)> set;
    const char* want;
  } cases[] = {
      {1, [](device*) {}, "\tdev('') code('00000000') away(90s) LONGPRESS_TIME(1.0s)  LRN"},
      {1001, [](device* d) { as<eno_temp_device>(d)->eep = 25; }, "\tdev('') code('00000000') eep:4BS-02-30 CHECK LRN"},
      {1002, [](device* d) { as<eno_temp_device>(d)->eep = 12; }, "\tdev('') code('00000000') eep:4BS-02-10 CHECK LRN"},
      {2001, [](device* d) { as<eno_temphum_device>(d)->eep = 1; }, "\tdev('') code('00000000') eep:4BS-04-02 CHECK LRN"},
      {3001, [](device* d) { as<eno_occupancy_device>(d)->timer_set = 30; },
       "\tdev('') code('00000000') eep:4BS-08-02 CHECK TIMER_SET(30) LRN"},
      {3002, [](device* d) { as<eno_occupancy_device>(d)->eep = 6; }, "\tdev('') code('00000000') eep:4BS-07-02 CHECK LRN"},
      {4001, [](device* d) { as<eno_light_device>(d)->eep = 0; }, "\tdev('') code('00000000') eep:4BS-06-01-FAH60 CHECK LRN"},
      {4002, [](device* d) { as<eno_light_device>(d)->hist_size = 5; }, "\tdev('') code('00000000') eep:4BS-06-01 CHECK H(5) LRN"},
      {6001, [](device* d) { as<eno_panel_device>(d)->cmd_exec_false = "c"; },
       "\tdev('') code('00000000') eep:4BS-10-03 CHECK STEP(0.50) LRN\n\t\t\tCMD-false-->(c)"},
      {7001,
       [](device* d) {
         // The field holds an index, not the profile's own number: 9 is listed as 4BS-14-0A here,
         // and 25 as 4BS-02-30 for the temperature sensor.
         as<eno_multi_device>(d)->eep = 9;
         as<eno_multi_device>(d)->cmd_exec = "m";
       },
       "\tdev('') code('00000000') eep:4BS-14-0A SC MOTION CHECK LRN\n\t\t\tCMD-->(m)"},
      {9001, [](device*) {}, "\tdev('') code('00000000') eep:4BS-12-00 CHECK LRN"},
      {10001, [](device* d) { as<eno_gas_device>(d)->valuefilter = 7; }, "\tdev('') code('00000000') eep:4BS-09-0C CHECK VOC:7 LRN"},
  };
  for (const list_case& c : cases) {
    device* d = create(35, c.serial);
    ASSERT_NE(d, nullptr);
    c.set(d);
    EXPECT_EQ(listed(d), c.want) << c.serial;
  }
}

TEST_F(EnoList, ActuatorChannelsWithPartnersAndAges) {
  auto* sw = as<eno_actuator_device>(create(36, 1, "6"));
  sw->id_base = esp_id_of_number(0xFF800000);
  sw->flags |= 1u << 25 | 1u << 9 | 8;  // channel 2 inverted and teaching, LOCK
  // ack and inhibit hold a bit for each channel: bit 0 goes with the question mark in id1, and 4
  // is bit 2, which puts INHIBIT before id3.
  sw->ack = 1;
  sw->inhibit = 4;
  // Five of the six channels get a partner; id6 has none and shows its ID alone.
  for (int k = 0; k < 5; k++) sw->code[k] = esp_id_of_number(0x01000000u + static_cast<uint32_t>(k));
  // func and eeptype together name the profile: 0x38 with 8 gives 4BS-38-08, while func 0 with 2
  // gives RPS-B.
  sw->func[0] = 0x38;
  sw->eeptype[0] = 8;
  sw->func[1] = 0;
  sw->eeptype[1] = 2;
  sw->eeptype[2] = 6;
  const std::string got = listed_at(sw, [&](int32_t now) {
    // Ages are cut to whole units: 90 s is 1m and 7200 s is 2h. The limits belong to the smaller
    // unit, so 60 s stays 60s, and 3659 s is 60 whole minutes and not yet 1h.
    const int ages[] = {90, 30, 7200, 60, 3659};
    for (int k = 0; k < 5; k++) sw->lastts[k] = now - ages[k];
  });
  EXPECT_EQ(got,
            "\tdev('') baseid('FF800000') LOCK 4BS-38-08"
            " id1(0:?:01000000:4BS-38-08:1m) !id2(T:1:01000001:RPS-B:30s) INHIBIT id3(2:01000002:!RPS-B:2h)"
            " id4(3:01000003:60s) id5(4:01000004:60m) id6(5)");
  auto* blind = as<eno_actuator_device>(create(36, 2001));
  EXPECT_EQ(listed(blind), "\tdev('') baseid('00000000') 4BS-38-08  id1(6)");
  auto* valve = as<eno_valve_device>(create(36, 4001));
  // With these bits set, L: stands before the code and a CCU line follows, built from link1_type
  // and hmaddress. The listing's own bold tags stay markup, while its arrow is escaped.
  valve->flags |= 1u << 9 | 1u << 5;
  valve->hmaddress = "ABC0123456:1";
  valve->link1_type = "HM-CC-TC";
  EXPECT_EQ(listed(valve),
            "\tdev('') baseid('00000000') CHECK mode(0) id(7) code(L:00000000) 4BS-20-01"
            " <b>pi</b>(xp:2.00 tn:1500s tz:0s -&gt; i:0.00)\n\tQOV3604001:1\tCCU(HM-CC-TC,'ABC0123456:1')");
  EXPECT_EQ(listed(create(36, 5001)), "\tdev('') baseid('00000000') id(T:8)");
  EXPECT_EQ(listed(create(36, 3001)), "\tdev('') baseid('00000000') id(9) code(00000000:00000000:00000000)");
}

TEST_F(EnoList, VldDevices) {
  auto* sw = as<eno_vld_switch_device>(create(37, 1, "0"));
  sw->cmd_exec = "p";
  EXPECT_EQ(listed(sw), "\tdev('') code('00000000') id(all) (Schalter+Messfunktion) Wh BIDI CHECK LRN\n\t\t\tCMD(p)");
  // The ID is stored from 0 and shown from 1, so 0 is listed as id(1).
  sw->id = 0;
  sw->devtype = 0;
  sw->cmd_exec.clear();
  EXPECT_EQ(listed(sw), "\tdev('') code('00000000') id(1) (Schalter) BIDI CHECK LRN");
  auto* act = as<eno_vld_actuator_device>(create(37, 2001, "3"));
  // The map is listed as stored, without adding 1: output 2 now shows 7 between the unchanged 1
  // and 3.
  act->iomap[1] = 7;
  EXPECT_EQ(listed(act), "\tdev('') code('00000000') ID(1,7,3) BIDI CHECK LRN");
  auto* handle = as<eno_handle_device>(create(37, 1001));
  EXPECT_EQ(listed_at(handle, [&](int32_t now) { handle->lastts = now - 42; }), "\tdev('') code('00000000') CHECK last:42s wait_for_transmit LRN");
  EXPECT_EQ(listed(create(37, 5001)), "\tdev('') code('00000000') EEP(D2-14-41) CHECK LRN");
  auto* client = as<eno_smartack_device>(create(37, 7001));
  client->postmaster = esp_id_of_number(0x0A0B0C0D);
  EXPECT_EQ(listed(client), "\tdev('') code('00000000') postmaster('0A0B0C0D') SEND_CMD CHECK LRN");
}

}  // namespace
