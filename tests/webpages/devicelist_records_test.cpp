// The controller's device records as the device lists read them, and the
// line of a device made of its record.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "registry/device.h"
#include "webpages/device_line.h"
#include "webpages/devicelist_records.h"

namespace {

// Calls the record reader and the line maker directly, without a daemon. link_ccu_records takes a
// whole HTTP reply, finds or creates the device each usable address names, and keeps one record
// per device together with the width of the longest; device_line turns such a record into page
// text padded to that width. The last test checks device_details, the part of a line that depends
// on the device's family. The tests share the process-wide device_list, so it has to be emptied
// after each one, and device pointers are good only until then.
class ControllerRecords : public ::testing::Test {
 protected:
  // Deletes the head until the list is empty, which ends only because each call unlinks the device
  // it is given. Left-over devices would be found by the next test, which uses the same types and
  // serials.
  void TearDown() override {
    while (device_list) internal_delete_device(device_list->type, device_list->serial);
  }
  static std::string reply(const std::string& body) { return "HTTP/1.1 200 OK\r\n\r\n" + body; }
};

TEST_F(ControllerRecords, OnlyWellFormedRecordsLinkAndTheLastOfADeviceCounts) {
  // Two devices end up with a record, 28/1 and 99/5. The others fail in one way each: an address
  // two digits short, nothing after the state character, small letters, a blank in place of the
  // tab, and no line end.
  const linked_records r = link_ccu_records(
      reply("QOV2800001\t+ eins\r\nQOV2800001\t+ zwei\r\nQOV28000\t+ kurz\r\nQOV2800002\t+\r\nqov2800003\t+ x\r\n"
            "QOV2800004 + ohne Tab\r\nQOV9900005\t? unbekannter Typ\r\nQOV2800006\t+ ohne Ende"),
      2);
  // Counts devices, not lines: the two records of QOV2800001 share one entry, and the later text
  // replaces the earlier.
  EXPECT_EQ(r.by_device.size(), 2u);
  const device* one = internal_find_device(28, 1);
  ASSERT_NE(one, nullptr);
  ASSERT_NE(r.of(one), nullptr);
  EXPECT_EQ(*r.of(one), "QOV2800001\t+ zwei");
  EXPECT_NE(internal_find_device(28, 2), nullptr) << "found or created, though too short to be listed";
  EXPECT_EQ(r.of(internal_find_device(28, 2)), nullptr);
  EXPECT_NE(internal_find_device(99, 5), nullptr) << "a type without family gets a bare device";
  EXPECT_EQ(internal_find_device(28, 6), nullptr) << "the rest after the last record is not used";
  // The longest kept record sets the width, here 28 characters against 17 for "QOV2800001\t+
  // zwei".
  EXPECT_EQ(r.width, std::string("QOV9900005\t? unbekannter Typ").size());
  // No blank line, or too little after it: nothing.
  EXPECT_TRUE(link_ccu_records("QOV2800001\t+ eins\r\n", 2).by_device.empty());
  // This reply has its blank line, but the body is too short to hold an address.
  EXPECT_TRUE(link_ccu_records(reply("QOV\r\n"), 2).by_device.empty());
}

TEST_F(ControllerRecords, ALineIsPageTextWhateverTheControllerSent) {
  const linked_records r = link_ccu_records(reply("QOV2800001<b>x</b>\r\nQOV2800001\t<\"name\" & <i>\r\n"), 2);
  const device* d = internal_find_device(28, 1);
  ASSERT_NE(r.of(d), nullptr);
  // No &nbsp; padding comes before the bullet, because this record is itself the widest at 24
  // characters. The quote at position 12 is dropped as the separator, while the one after the name
  // is escaped.
  EXPECT_EQ(device_line(d, *r.of(d), r.width), "QOV2800001 (&lt;) name&quot; &amp; &lt;i&gt; &bull;")
      << "the state character at 11, a separator, the name from 13";
}

TEST_F(ControllerRecords, AMillionOddLinesAndOverLongNames) {
  std::string body;
  // Half a million bare addresses alternate with as many junk lines, and none of them gives a
  // record; only the line added after the loop does. The time limit catches work that grows with
  // the square of the input, such as rescanning the reply for each line.
  for (int i = 0; i < 1000000; i++) body += i % 2 ? "x\r\n" : "QOV2800001\r\n";
  body += "QOV2800001\t+ " + std::string(5000, 'n') + "\r\n";
  const auto t0 = std::chrono::steady_clock::now();
  const linked_records r = link_ccu_records(reply(body), 2);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
  ASSERT_EQ(r.by_device.size(), 1u);
  // The last record has 10 + 1 + 2 + 5000 = 5013 characters and is cut, so the width cannot exceed
  // the kept length.
  EXPECT_EQ(r.width, CCU_RECORD_KEPT);
}

}  // namespace

#include <cstring>

#include "enocean/dali_device.h"
#include "enocean/enocean_device.h"
#include "enocean/esp_link.h"
#include "gateways/alpha2_device.h"
#include "gateways/klf200_device.h"
#include "gateways/universal_device.h"
#include "gateways/wmbus_family.h"
#include "logic/system_records.h"
#include "logic/wrapper_device.h"
#include "stick/asksin_records.h"
#include "stick/fs20_records.h"
#include "stick/qov_records.h"
#include "stick/weather_records.h"

namespace {

// What each family tells about its devices on the device lists.
TEST_F(ControllerRecords, EachFamilyShowsItsInterfaceCodeAndKind) {
  // Sets the same interface name on each device, whether or not its family shows one, so an
  // expected text without dev(ttyACM0) proves that the family leaves it out.
  auto make = [](int type, int serial, const char* control = nullptr) {
    device* d = internal_add_device(type, serial, nullptr, 0, control, nullptr);
    EXPECT_NE(d, nullptr) << type;
    if (d) std::strcpy(d->iface_name, "ttyACM0");
    return d;
  };
  device* fs20 = make(2, 1);
  std::strcpy(fs20_codes_of(fs20)->code, "12345A");
  std::strcpy(fs20_codes_of(fs20)->code2, "ABCDEF");
  EXPECT_EQ(device_details(fs20), " dev(ttyACM0) code(12345A,ABCDEF)");
  // The control text is a channel type number which the line shows by name: 5 gives
  // MOTION_DETECTOR here, and 7 gives ROTARY_HANDLE_SENSOR for type 40 below.
  device* sender = make(3, 1, "5");
  EXPECT_EQ(device_details(sender), " dev(ttyACM0) code(000000) MOTION_DETECTOR");
  device* weather = make(1, 1);
  as_weather(weather)->code = -3;
  EXPECT_EQ(device_details(weather), " code(-3)") << "no interface";
  device* hms = make(12, 1);
  std::strcpy(qov_code(hms), "1A2B");
  EXPECT_EQ(device_details(hms), " dev(ttyACM0) code(1A2B)");
  device* esa = make(27, 1);
  as_esa(esa)->flags |= QOV_ESA_SET_DP;
  EXPECT_EQ(device_details(esa), " dev(ttyACM0)") << "values set by the controller: no code";
  EXPECT_EQ(device_details(make(29, 1)), " dev(ttyACM0) code(000000)");
  device* meter = make(25, 1);
  dynamic_cast<wmod_meter*>(meter)->code = 0x1234ABCD;
  EXPECT_EQ(device_details(meter), " dev(ttyACM0) code(1234ABCD)");
  EXPECT_EQ(device_details(make(40, 1, "7")), " dev(ttyACM0) ROTARY_HANDLE_SENSOR");
  device* zone = make(38, 1);
  alpha2_of(zone)->address = "alpha2.local";
  EXPECT_EQ(device_details(zone), " dev(alpha2.local)");
  device* lamp = make(39, 1);
  if (dali_device* l = as_dali(lamp)) {
    l->code = 0x0180ABCD;
    l->id[0] = 5;
    // rfind from position 0 can match only at the start, so the text after the first id is left
    // open.
    EXPECT_EQ(device_details(lamp).rfind(" dev(ttyACM0) code(0180ABCD:5", 0), 0u) << device_details(lamp);
  }
  // Serial 1001 lies in sub-type 1, the command devices, while serial 1 in the next check is a
  // timer and shows nothing.
  EXPECT_EQ(device_details(make(28, 1001, "4")), " VIR-LG-RGBW-DIM-CH");
  EXPECT_EQ(device_details(make(28, 1)), "") << "only command devices show their channel type";
  device* stat = make(90, 3);
  dynamic_cast<wrapper_device*>(stat)->src_address = "ABC0123456:1";
  dynamic_cast<wrapper_device*>(stat)->src_datapoint = "TEMPERATURE";
  EXPECT_EQ(device_details(stat), " dp(ABC0123456:1.TEMPERATURE)");
  dynamic_cast<wrapper_device*>(stat)->flags |= 1;
  EXPECT_EQ(device_details(stat), "") << "values set on the device: no source";
  EXPECT_EQ(device_details(make(91, 1)), "");

  // EnOcean: the ID in hex; actuators with own sender IDs show the gateway
  // base and their offsets.
  device* keys = make(33, 1);
  eno_as<eno_rps_device>(keys, ENO_33)->code = esp_id_of_number(0xFF000001);
  EXPECT_EQ(device_details(keys), " dev(ttyACM0) code(FF000001)");
  device* actuator = make(36, 1);
  auto* a = eno_as<eno_actuator_device>(actuator, ENO_36_0);
  ASSERT_NE(a, nullptr);
  a->id_base = esp_id_of_number(0xFF801280);
  // Bits 4 to 6 hold the number of channels less one. They are cleared before the 1 is set, so the
  // count is two whatever the new device had, and the line lists id[0] and id[1].
  a->flags = (a->flags & ~0x70u) | (1u << 4);  // two channels
  a->id[0] = 5;
  a->id[1] = 6;
  EXPECT_EQ(device_details(actuator), " dev(ttyACM0) code(FF801280:5:6)");
  device* vld = make(37, 1);
  auto* v = eno_as<eno_vld_switch_device>(vld, ENO_37_0);
  ASSERT_NE(v, nullptr);
  v->code = esp_id_of_number(0x01020304);
  // 30 is shown as the word "all". Other channels are stored from 0 but shown from 1, so the 2 set
  // below appears as 3.
  v->id = 30;
  EXPECT_EQ(device_details(vld), " dev(ttyACM0) code(01020304:all)");
  v->id = 2;
  EXPECT_EQ(device_details(vld), " dev(ttyACM0) code(01020304:3)");
  EXPECT_EQ(device_details(make(36, 5001)), " dev(ttyACM0)") << "a command sender shows no code";

  // KLF 200: the gateway nodes, up to the first free entry.
  device* blind = make(19, 1001);
  if (klf200_device* k = as_klf200(blind)) {
    // Only the first entry is filled, so the list in the brackets ends after the 3.
    k->nodes_set[0] = 3;
    EXPECT_EQ(device_details(blind), " dev(ttyACM0) code(3)");
  }
}

}  // namespace
