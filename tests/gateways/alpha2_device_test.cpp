// Alpha2 devices: construction by sub-model, parameter sets that follow the
// heat area, values written and queued for the controller, the timer, the
// event hook of virtual room units, store lines and status lines.
#include <sys/socket.h>

#include <cstdio>
#include <string>
#include <vector>

#include "gateways/alpha2_controller.h"
#include "gateways/alpha2_device.h"
#include "gateways/gateways.h"
#include "registry/events.h"
#include "tests/gateways/universal_env.h"

namespace {

// Fixture for tests that put a device on a controller record, set values through the parameter
// functions and read back what is queued on that record. `c` is the record of the latest `on_area`
// call, and `pending` reads its lists, so a test calls `on_area` before `pending`. Devices with
// the same address and port share one record.
class Alpha2Device : public GatewayEnv {
 protected:
  // A device on heat area `area` of a known controller with rooms 1 and 4.
  alpha2_device* on_area(int32_t n, int16_t area, const char* address = "10.0.0.1", uint16_t port = 80) {
    alpha2_device* d = alpha2_of(make(ALPHA2_TYPE, n));
    set(d, -1, "IP_DNS_ADR", address);
    d->port = port;
    // Mode 0 finds the entry or creates it, so a second device on the same address and port works
    // on the same lists.
    c = alpha2_adr_hash(address, port, 0);
    c->id = "ID1";
    c->rooms = "*,1: Living,4: Kitchen";
    c->virtual_rooms = "*,4: Kitchen";
    // Set after the address, because a new address puts the heat area back to 0.
    d->heat_area = area;
    // The rows depend on the heat area, so they are built again once it is known; without this the
    // heat-area parameters would be absent.
    _sync_alpha2_paramsets(d, 99, 0);
    return d;
  }
  std::string pending(int16_t area) const {
    std::string out;
    // Area 0 selects the values of the whole controller and a negative area those of the vacation;
    // heat areas count from 1, so area 4 is `area_list[3]`.
    for (const auto& v : area == 0 ? c->controller_list : area < 0 ? c->vacation_list : c->area_list[area - 1])
      out += std::string(v.name) + "=" + v.value + ";";
    return out;
  }
  alpha2_controller* c = nullptr;
};

TEST_F(Alpha2Device, SubModelsAndTheirChannels) {
  EXPECT_EQ(add_alpha2_device(ALPHA2_TYPE, 2000), nullptr);
  EXPECT_EQ(add_alpha2_device(37, 1), nullptr);
  // The sub-model follows from the number: 999 still has four channels, 1000 is a virtual room
  // unit with three.
  device* d0 = make(ALPHA2_TYPE, 999);
  device* d1 = make(ALPHA2_TYPE, 1000);
  EXPECT_EQ(d0->channels, 4);
  EXPECT_EQ(d1->channels, 3);
  EXPECT_EQ(get(d0, -1, "PORT"), "80");
  EXPECT_EQ(get(d0, 2, "SETPOINT"), "20.00");
  EXPECT_EQ(get_device_paramset_rec(d0, 2, "SETPOINT_MIN"), nullptr) << "no heat area, no heat-area rows";
  EXPECT_EQ(param_max(get_device_paramset_rec(d0, -1, "PORT")).i, 65535);
}

TEST_F(Alpha2Device, RoomNameChoosesTheHeatArea) {
  alpha2_device* d = on_area(1, 0);
  set(d, -1, "ROOM_NAME", "2");
  // The value is an index into the room list, not a heat area number: in "*,1: Living,4: Kitchen"
  // index 0 is "*", and index 2 is the entry of heat area 4.
  EXPECT_EQ(d->heat_area, 4);
  EXPECT_EQ(get(d, -1, "ROOM_NAME"), "2");
  EXPECT_NE(get_device_paramset_rec(d, 2, "SETPOINT_MIN"), nullptr);
  EXPECT_NE(get_device_paramset_rec(d, 4, "TEMP_OFFSET"), nullptr);
  // The same address changes nothing; a new one drops the heat area and its rows.
  set(d, -1, "IP_DNS_ADR", "10.0.0.1");
  EXPECT_EQ(d->heat_area, 4);
  set(d, -1, "IP_DNS_ADR", "10.0.0.9;rm -rf");
  // The semicolon and the space each become an underscore, while dots and the hyphen stay.
  EXPECT_EQ(d->address.value_or(""), "10.0.0.9_rm_-rf");
  EXPECT_EQ(d->heat_area, 0);
  EXPECT_EQ(get_device_paramset_rec(d, 2, "SETPOINT_MIN"), nullptr);
  set(d, -1, "PORT", "70000");
  EXPECT_EQ(d->port, 80) << "ports outside 1..65535 are refused";
}

TEST_F(Alpha2Device, ValuesAreQueuedForTheController) {
  alpha2_device* d = on_area(1, 1);
  // Temperatures are held in hundredths of a degree, so 500 equals the "5.0" written below and
  // that write queues nothing.
  d->setpoint_min = 500;
  EXPECT_EQ(_set_alpha2_parameter(d, 2, "SETPOINT", "21.5"), 1);
  EXPECT_EQ(_set_alpha2_parameter(d, 2, "SETPOINT_MIN", "5.0"), 1);
  EXPECT_EQ(_set_alpha2_parameter(d, 2, "INHIBIT", "7"), 1);
  EXPECT_EQ(_set_alpha2_parameter(d, 2, "PRESENCE", "1"), 1);
  // INHIBIT 7 is queued as a plain 1, and PRESENCE brings HEATAREA_MODE=0 along with it.
  EXPECT_EQ(pending(1), "T_TARGET=21.5;ISLOCKED=1;PRESENCE=1;HEATAREA_MODE=0;") << "an unchanged minimum is not sent";
  EXPECT_EQ(_set_alpha2_parameter(d, 3, "MODE", "3"), 1);
  EXPECT_EQ(pending(1), "T_TARGET=21.5;ISLOCKED=1;PRESENCE=1;HEATAREA_MODE=0;PARTY=0;") << "MODE 3 is not passed on";
  _set_alpha2_parameter(d, 2, "PARTY_MODE_SUBMIT", "1.2.23-5.2.23");
  // Day, month and two-digit year become a full date: 5.2.23 is sent as 2023-02-05.
  EXPECT_EQ(pending(-1), "START_DATE=2023-02-01;END_DATE=2023-02-05;");
  // Emptied so that the next check sees only what the following write queues.
  c->vacation_list.clear();
  _set_alpha2_parameter(d, 2, "PARTY_MODE_SUBMIT", "1.2.23-0.2.23");
  // Day 0 makes the end date invalid, and then the valid start date is not queued either.
  EXPECT_EQ(pending(-1), "");
  _set_alpha2_parameter(d, 2, "VACATION_STOP", "1");
  // A vacation is ended by sending zero dates for both ends.
  EXPECT_EQ(pending(-1), "START_DATE=0000-00-00;END_DATE=0000-00-00;");
  _set_alpha2_parameter(d, 2, "TEMPERATUR_VACATION", "17");
  EXPECT_EQ(pending(0), "T_HEAT_VACATION=17;");
  // Without a known id nothing is queued.
  c->id.reset();
  c->area_list[0].clear();
  _set_alpha2_parameter(d, 2, "SETPOINT", "19");
  EXPECT_EQ(pending(1), "");
}

TEST_F(Alpha2Device, TimerQueriesThenMarksUnreachable) {
  // A controller that refuses connections: the query child ends at once.
  const uint16_t closed = qovtest::free_port();
  alpha2_device* d = on_area(1, 1, "127.0.0.1", closed);
  // Same address and port as the first device, so both timers meet the same `next_query`; the
  // first one moves it 60 s ahead and the second starts no child.
  alpha2_device* twin = on_area(2, 2, "127.0.0.1", closed);
  _check_alpha2_timer(d, 0);
  _check_alpha2_timer(twin, 0);
  EXPECT_EQ(child_list.size(), 1u) << "one query per controller and minute";
  EXPECT_EQ(c->next_query, gwtest::fake_now + 60);
  EXPECT_TRUE(wait_children(5000));
  // Puts the device into the state after a good answer, whatever the refused query left behind;
  // the events so far are then dropped.
  d->last_data = gwtest::fake_now;
  d->flags &= ~A2_UNREACH;
  events();
  gwtest::fake_now += 40;
  _check_alpha2_timer(d, 0);
  EXPECT_EQ(d->last_check, gwtest::fake_now - 20);
  gwtest::fake_now += 150;
  // Keeps this check from starting another query, so that only the age of the data counts: 40 +
  // 150 = 190 s without any.
  c->next_query = gwtest::fake_now + 100;
  _check_alpha2_timer(d, 0);
  EXPECT_EQ(events(), std::vector<std::string>{"0.UNREACH=1"});
}

TEST_F(Alpha2Device, ValuesStayPendingWhenTheControllerDoesNotAnswer) {
  alpha2_device* d = on_area(1, 1, "127.0.0.1", qovtest::free_port());
  _set_alpha2_parameter(d, 2, "SETPOINT", "21.5");
  // Values wait 5 s after a change before a child takes them, so the clock has to move first.
  gwtest::fake_now += 5;
  process_alpha2_cmd_values();
  EXPECT_EQ(pending(1), "") << "taken along by the child";
  _set_alpha2_parameter(d, 2, "PARTY", "2");
  ASSERT_TRUE(wait_children(5000));
  // The values of the failed child come back behind those queued meanwhile, so PARTY now stands
  // before T_TARGET.
  EXPECT_EQ(pending(1), "PARTY=2;T_TARGET=21.5;");
  // Three changes a second apart go in one document: nothing is sent within 5 s.
  process_alpha2_cmd_values();
  EXPECT_TRUE(child_list.empty());
}

TEST_F(Alpha2Device, VirtualRoomUnitFollowsOtherDevices) {
  alpha2_device* d = on_area(1001, 4);
  d->source[0].serial = "LEQ0000001:1";
  d->source[1].serial = "LEQ0000002:2";
  d->setpoint = 2000;
  d->temperature_offset = 50;
  _check_alpha2_device(d, "LEQ0000001:1", "ACTUAL_TEMPERATURE", "20.04");
  _check_alpha2_device(d, "LEQ0000002:2", "SET_POINT_TEMPERATURE", "21.13");
  _check_alpha2_device(d, "LEQ0000003:1", "TEMPERATURE", "5");
  // The measured 20.04 plus the offset of 0.50 gives 20.54, sent as 20.5; the target 21.13 goes
  // out as 21.2. The third device is no source of this unit, so its value leaves no trace.
  EXPECT_EQ(pending(4), "T_ACTUAL=20.5;T_TARGET=21.2;");
  EXPECT_EQ(c->wanted_target[3], 2000);
}

TEST_F(Alpha2Device, StoreLinesAndStatusLines) {
  alpha2_device* d = on_area(1001, 4);
  c->mac[5] = 0x32;
  // Markup in the id shows that the listings below escape it.
  c->id = "<b>ID</b>";
  d->flags = A2_NO_HMDATAPT | A2_KEPT;
  d->setpoint = 2150;
  d->source[0].serial = "LEQ0000001:1";
  d->source[0].type = "HM-TC-IT-WM-W-EU";
  const std::string text = saved(d, "38 01002 HM-CC-TC\n");
  // Saving writes the flags first and the setpoint last, then one HMADDR line for the source that
  // is set; the unset second source has none.
  EXPECT_EQ(text, " PARAM 3 0 '10.0.0.1' 80 4 0 0 2150\n HMADDR0 LEQ0000001:1\n38 01002 HM-CC-TC\n");
  std::string line;
  alpha2_device* back = alpha2_of(loaded(ALPHA2_TYPE, 1003, text, &line));
  // Reading stops at the first line that is not the device's own and hands it back, so the next
  // device's header is not lost.
  EXPECT_EQ(line, "38 01002 HM-CC-TC\n");
  EXPECT_EQ(back->address.value_or(""), "10.0.0.1");
  EXPECT_EQ(back->heat_area, 4);
  EXPECT_EQ(back->setpoint, 2150);
  // The stored 3 returns in the low bits; loading itself adds the bits of 0x1004.
  EXPECT_EQ(back->flags, 3u | 0x1004);
  EXPECT_EQ(back->source[0].serial.value_or(""), "LEQ0000001:1");

  EXPECT_EQ(listing(d), "\tADR(10.0.0.1:80) ID(&lt;b&gt;ID&lt;/b&gt;) HEATAREA(4) MAC(00:00:00:00:00:32)"
                       "\n\tQOV3801001:1\tCCU(HM-TC-IT-WM-W-EU,'LEQ0000001:1')\n\tQOV3801001:2\tSET");
  EXPECT_EQ(alpha2_controllers_text(), "  <b>Alpha2-IP</b>(10.0.0.1:80) - ID(&lt;b&gt;ID&lt;/b&gt;) "
                                       "MAC(00:00:00:00:00:32) - <a target='ALPHA2' "
                                       "href='?sid=<!SID!>&alpha2=10.0.0.1:80'>CONFIG</a>\n");
  alpha2_device* bare = alpha2_of(make(ALPHA2_TYPE, 5));
  EXPECT_EQ(listing(bare), "\tADR()");
}

}  // namespace
