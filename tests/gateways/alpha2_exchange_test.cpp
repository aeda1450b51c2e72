// The Alpha2 exchange: the controller table, pending values and the change
// document, the compact lines of a query answer, and a result applied to the
// controller and its devices.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "gateways/alpha2_controller.h"
#include "gateways/alpha2_device.h"
#include "tests/gateways/universal_env.h"
#include "tests/harness/fake_alpha2.h"

namespace {

using strings = std::vector<std::string>;

// Fixture for the way of an answer: `answer` wraps XML in an HTTP reply, `alpha2_compact_lines`
// reduces it to lines, and `apply` writes such lines to a file and has them read into the
// controller table and the devices.
class Alpha2Exchange : public GatewayEnv {
 protected:
  alpha2_device* dev(int32_t n) { return alpha2_of(make(ALPHA2_TYPE, n)); }
  // Lines of a query result applied as the daemon applies a child's output.
  void apply(const std::string& lines) {
    const std::string p = path("result.out");
    FILE* f = std::fopen(p.c_str(), "w");
    std::fputs(lines.c_str(), f);
    std::fclose(f);
    alpha2_read_query_result(p.c_str());
  }
  // The HTTP head is needed, as text without one yields no lines.
  static std::string answer(const std::string& xml) { return qovtest::fake_http_peer::reply(xml); }
};

TEST_F(Alpha2Exchange, ControllerTableModes) {
  alpha2_controller* a = alpha2_adr_hash("10.0.0.1", 80, 0);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(alpha2_adr_hash("10.0.0.1", 80, 0), a);
  EXPECT_EQ(alpha2_adr_hash("10.0.0.1", 0, 1), a) << "port 0 finds by address alone";
  // Mode 1 only looks up: an unknown port gives null and adds no entry.
  EXPECT_EQ(alpha2_adr_hash("10.0.0.1", 81, 1), nullptr);
  alpha2_controller* b = alpha2_adr_hash("10.0.0.2", 80, 0);
  EXPECT_EQ(alpha2_adr_hash(nullptr, 0, 1), b) << "newest first";
  // An entry unused for 601 s is dropped during a later call, here the one that renews `b`; `a`
  // must not be used after that.
  gwtest::fake_now += 601;
  alpha2_adr_hash("10.0.0.2", 80, 0);  // renews b, expires a
  EXPECT_EQ(alpha2_controllers.size(), 1u);
  // A call without an address creates nothing, and the entry just renewed survives it.
  alpha2_adr_hash(0, 0, 0);
  EXPECT_EQ(alpha2_controllers.size(), 1u);
  // Mode 2 removes the entry.
  alpha2_adr_hash("10.0.0.2", 80, 2);
  EXPECT_TRUE(alpha2_controllers.empty());
}

TEST_F(Alpha2Exchange, ChangeDocumentWithItsLists) {
  alpha2_controller* c = alpha2_adr_hash("10.0.0.1", 80, 0);
  // Characters with a meaning in XML show that the id is escaped in the document.
  c->id = "ID<&>";
  alpha2_set_xml_value(c, 3, "T_TARGET", "20.0");
  alpha2_set_xml_value(c, 3, "T_TARGET", "21.0");  // only the last one is sent
  alpha2_set_xml_value(c, 0, "T_HEAT_VACATION", "16.0");
  alpha2_set_xml_value(c, -1, "START_DATE", "2023-02-01");
  alpha2_set_xml_value(c, 4, "T_ACTUAL", "19.5");
  c->reported_target[3] = 2000;
  // Heat area 4 is index 3. Its wanted target differs from the reported one, so T_TARGET 21.5
  // joins the document although only T_ACTUAL was queued.
  c->wanted_target[3] = 2150;
  alpha2_set_xml_value(c, 5, "PARTY", "a<b");
  // A null value takes the entry out of the list, and with nothing left heat area 5 gets no
  // element at all.
  alpha2_set_xml_value(c, 5, "PARTY", nullptr);  // removed again
  // Names and values are cut to 31 characters; the name is cut before it is used, so the opening
  // and closing tags still match.
  alpha2_set_xml_value(c, 7, std::string(40, 'N').c_str(), std::string(40, 'v').c_str());
  set_alpha2_cmd_value(c, 13, "X", "1");  // no thirteenth heat area
  // The document has a fixed order whatever the order of the calls: values of the controller, the
  // vacation, then the heat areas by number.
  EXPECT_EQ(alpha2_change_document(*c),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Devices>\n<Device>\n<ID>ID&lt;&amp;&gt;</ID>\n"
            "<T_HEAT_VACATION>16.0</T_HEAT_VACATION>\n<VACATION>\n<START_DATE>2023-02-01</START_DATE>\n</VACATION>\n"
            "<HEATAREA nr=\"3\">\n<T_TARGET>21.0</T_TARGET>\n</HEATAREA>\n"
            "<HEATAREA nr=\"4\">\n<T_ACTUAL>19.5</T_ACTUAL>\n<T_TARGET>21.5</T_TARGET>\n</HEATAREA>\n"
            "<HEATAREA nr=\"7\">\n<" + std::string(31, 'N') + ">" + std::string(31, 'v') + "</" + std::string(31, 'N') +
                ">\n</HEATAREA>\n</Device>\n</Devices>\n");
}

TEST_F(Alpha2Exchange, CompactLinesOfAnAnswer) {
  const std::string lines = alpha2_compact_lines("10.0.0.1", 80, answer(qovtest::fake_alpha2::two_areas()));
  // Each heat area gives an R line with its number and name, followed by its H line. Temperatures
  // are in hundredths: 2200 2150 are the target of 22.00 and the measured 21.50.
  EXPECT_EQ(lines,
            "A10.0.0.1\nP80\nM000A141E2832\nNALPHA2-TEST\nS17\nV0 0 1650 2023-02-01 2023-02-05\n"
            "R1 Living_ room\nH0 1 2200 2150 0 40 1 0 1 3 0 500 3000 0 0 0 2100 1900\n"
            "R2 Bath\nH0 0 2000 1900 0 -1 0 0 -1 -1 -1 500 3000 0 0 0 0 0\n");
  // Text that would start lines of its own, odd numbers and missing parts.
  const std::string odd = alpha2_compact_lines(
      "h", 1,
      answer("<Devices><Device><ID>x\nAevil</ID><COOLING>2</COOLING><HEATAREA nr=\"0\"/>"
             "<HEATAREA nr=\"3\"><HEATAREA_NAME>a\nHb</HEATAREA_NAME><T_ACTUAL>1e9</T_ACTUAL>"
             "<T_COOL_DAY>x</T_COOL_DAY></HEATAREA></Device></Devices>"));
  // A line break inside a text becomes an underscore, so "Aevil" cannot pass for an address line.
  // Heat area 0 is left out, 1e9 is held at 32767, and absent limits read 500 and 3000.
  EXPECT_EQ(odd, "Ah\nP1\nM\nNx_Aevil\nS0\nV1 0 0  \nR3 a_Hb\nH0 0 0 32767 0 -1 0 0 -1 -1 -1 500 3000 0 0 0 0 0\n");
  // A name with entities is the text they stand for.
  EXPECT_NE(alpha2_compact_lines("h", 1,
                                 answer("<Devices><Device><HEATAREA nr=\"1\"><HEATAREA_NAME>Wohnen &lt;EG&gt; &amp; "
                                        "K&#252;che</HEATAREA_NAME></HEATAREA></Device></Devices>"))
                .find("\nR1 Wohnen <EG> & K\xc3\xbc" "che\n"),
            std::string::npos);
  EXPECT_EQ(alpha2_compact_lines("h", 1, answer("<Devices></Devices>")), "");
  EXPECT_EQ(alpha2_compact_lines("h", 1, "no head"), "");
  // 5000 nested elements that are never closed must end in an empty result, not in exhausted
  // stack.
  std::string deep = "HTTP/1.1 200 OK\r\n\r\n";
  for (int i = 0; i < 5000; i++) deep += "<a>";
  EXPECT_EQ(alpha2_compact_lines("h", 1, deep), "");
}

TEST_F(Alpha2Exchange, ResultReachesControllerAndDevices) {
  alpha2_device* room = dev(1);
  alpha2_device* other = dev(2);
  alpha2_device* virt = dev(1001);
  for (alpha2_device* d : {room, other, virt}) {
    set(d, -1, "IP_DNS_ADR", "10.0.0.1");
    // Drops the events of the setup, so that the list read later holds only those of the applied
    // result.
    events();
  }
  room->heat_area = 1;
  other->heat_area = 2;
  // Heat area 12 occurs only in the thirteenth pair of lines, which makes this device the witness
  // for the limit.
  virt->heat_area = 12;
  alpha2_adr_hash("10.0.0.1", 80, 0);
  // The real answer supplies the first two pairs. The loop adds eleven more, with number 11 used
  // twice, so the limit is seen to count H lines and not heat area numbers.
  std::string lines = alpha2_compact_lines("10.0.0.1", 80, answer(qovtest::fake_alpha2::two_areas()));
  // Twelve more heat areas: the thirteenth H line is not applied.
  for (int i = 3; i <= 13; i++)
    lines += "R" + std::to_string(i == 12 ? 11 : i == 13 ? 12 : i) + " r\nH0 0 " + std::to_string(1000 + i) +
             " 1234 0 0 0 0 8 3 0 500 3000 0 0 0 0 0\n";
  apply(lines);
  const alpha2_controller* c = alpha2_adr_hash("10.0.0.1", 80, 1);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->id.value_or(""), "ALPHA2-TEST");
  EXPECT_EQ(c->mac[5], 0x32);
  EXPECT_EQ(c->status, 17);
  // The two lists are separate: the rooms of the real answer are here, the generated ones from 3
  // on are in `virtual_rooms`.
  EXPECT_EQ(c->rooms.value_or(""), "*,1: Living_ room,2: Bath");
  EXPECT_EQ(c->virtual_rooms.value_or("").substr(0, 10), "*,3: r,4: ");
  EXPECT_EQ(get(room, 1, "TEMPERATURE"), "21.50");
  EXPECT_EQ(get(room, 2, "SETPOINT"), "22.00");
  EXPECT_EQ(get(room, 3, "VALVE_STATE"), "40");
  EXPECT_EQ(get(room, 3, "MODE"), "1");
  EXPECT_EQ(get(room, -1, "MAC"), "00:0A:14:1E:28:32");
  EXPECT_EQ(get(room, -1, "ROOM_NAME"), "1");
  EXPECT_EQ(get(other, -1, "ROOM_NAME"), "2");
  // INFO shows the dates of the V line as day, month and two-digit year.
  EXPECT_EQ(get(room, 3, "INFO"), "01.02.23 - 05.02.23");
  EXPECT_EQ(get(room, 3, "PUMP"), "1");
  EXPECT_EQ(get(virt, 2, "SETPOINT"), "20.00") << "the 13th heat area of the answer is not applied";
  // A loaded device sends every value with its first update.
  const strings ev = events();
  EXPECT_NE(std::find(ev.begin(), ev.end(), "0.UNREACH=0"), ev.end());
  EXPECT_NE(std::find(ev.begin(), ev.end(), "2.SETPOINT=22.000"), ev.end());
  // Short M lines count missing digits as 0; the vacation state is the V line's second number.
  apply("A10.0.0.1\nP80\nM0A1\nNX\nV1 0 0 0000-00-00 0000-00-00\n");
  EXPECT_EQ(c->mac[0], 0x0A);
  // The lone digit 1 is the high half of its byte, with the missing low half taken as 0, hence
  // 0x10.
  EXPECT_EQ(c->mac[1], 0x10);
  EXPECT_EQ(c->mac[2], 0);
  EXPECT_EQ(get(room, 3, "VACATION"), "0");
  EXPECT_EQ(get(room, 3, "INFO"), "NO VACATION");
  // This result has no R lines, so the lists of the earlier one are dropped and not kept.
  EXPECT_EQ(c->rooms, std::nullopt) << "no names: no room lists";
}

}  // namespace
