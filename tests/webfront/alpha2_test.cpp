// The Alpha2 zone editor: the commands of its buttons, and the page through
// the built program against a stand-in Alpha2 controller.
#include <gtest/gtest.h>

#include "tests/harness/fake_alpha2.h"
#include "tests/webfront/front_fixture.h"
#include "webfront/web_alpha2.h"

namespace front_test {
namespace {

TEST(Alpha2Commands, ButtonsBecomeControllerCommands) {
  struct {
    const char* cmd;
    const char* hc;
    const char* text;
  } cases[] = {
      {"del vRBG(3):2", "3_3__3", "CMD_CONNECT_XMLDEVICE:3,1,4"},
      {"add vRBG(3):5", "3_3", "CMD_CONNECT_XMLDEVICE:3,1,2,5"},
      {"del vRBG(3)", "3_3", "CMD_DELETE_XMLDEVICE:3"},
      {"new vRBG:4", "", "CMD_CREATE_XMLDEVICE:4"},
      {"new vRBG:0", "", ""},
      {"new vRBG:4</COMMAND><x>", "", "CMD_CREATE_XMLDEVICE:4&lt;/COMMAND&gt;&lt;x&gt;"},
      {"add vRBG(3)", "3", ""},
      {"del vRBG:2", "3_3", ""},
      {"reboot", "1", ""},
      {"add vRBG(1):13", "1_1_1_1_1_1_1_1_1_1_1_1_1_1_1", "CMD_CONNECT_XMLDEVICE:1,1,2,3,4,5,6,7,8,9,10,11,12,13"},
  };
  for (const auto& c : cases) EXPECT_EQ(alpha2_command_text(c.cmd, c.hc), c.text) << c.cmd << " / " << c.hc;
  EXPECT_EQ(alpha2_change_document("X"), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Devices>\n<Device>\n"
                                         "<COMMAND>X</COMMAND>\n</Device>\n</Devices>\n");
}

// Zones 1 and 2 in room vRBG 7 (heat area 1 "Wohnen <EG>"), zone 3 with a
// sensor of its own (device 12, heat area 2), zones 4.. free.
std::string zones_xml() {
  return "<?xml version=\"1.0\"?><Devices><Device><ID>A2\"1</ID><VERS_SW_STM>2.1</VERS_SW_STM>"
         "<VERS_SW_ETH>1.4</VERS_SW_ETH>"
         "<HEATAREA nr=\"1\"><HEATAREA_NAME>Wohnen &lt;EG&gt;</HEATAREA_NAME></HEATAREA>"
         "<HEATAREA nr=\"2\"><HEATAREA_NAME>Bad</HEATAREA_NAME></HEATAREA>"
         "<HEATCTRL nr=\"1\"><HEATAREA_NR>1</HEATAREA_NR></HEATCTRL>"
         "<HEATCTRL nr=\"2\"><HEATAREA_NR>1</HEATAREA_NR></HEATCTRL>"
         "<HEATCTRL nr=\"3\"><HEATAREA_NR>2</HEATAREA_NR></HEATCTRL>"
         "<HEATCTRL nr=\"4\"><HEATAREA_NR>0</HEATAREA_NR></HEATCTRL>"
         "<IODEVICE nr=\"1\"><IODEVICE_ID>7</IODEVICE_ID><IODEVICE_TYPE>8</IODEVICE_TYPE><HEATAREA_NR>1</HEATAREA_NR>"
         "</IODEVICE>"
         "<IODEVICE nr=\"2\"><IODEVICE_ID>12</IODEVICE_ID><IODEVICE_TYPE>1</IODEVICE_TYPE><HEATAREA_NR>2</HEATAREA_NR>"
         "</IODEVICE></Device></Devices>";
}

class Alpha2Editor : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(alpha2_.ok());
    alpha2_.set_static(zones_xml());
    env_.write_proxy();
    env_.write_settings({{P_USERACCESS, "1+"}});
  }
  // As the editor's own form sends it.
  std::string page(const std::string& query) {
    return env_.get(kPage + "?sid=s&alpha2=127.0.0.1:" + std::to_string(alpha2_.port()) + query,
                    {"HTTP_REFERER=http://ccu" + kPage + "?sid=s"})
        .out;
  }
  front_env env_;
  qovtest::fake_alpha2 alpha2_;
};

TEST_F(Alpha2Editor, TheZonesAreShownByRoom) {
  const std::string out = page("");
  EXPECT_EQ(head_of(out), "HTTP/1.1 200 OK\r\nServer: QovD\r\nContent-Type: text/html\r\n\r\n");
  EXPECT_NE(out.find("<input type='hidden' name='sid' value='s'>"), std::string::npos);  // block 64
  EXPECT_NE(out.find("<i>ID: <b>A2&quot;1</b></i><br><i>SW: 2.1</i><br><i>LAN: 1.4</i><br>\n"), std::string::npos);
  EXPECT_NE(out.find("<input type=\"hidden\" name=\"hc\" value=\"7_7_12\" />"), std::string::npos);
  EXPECT_NE(out.find("<b>vRBG(7)</b> - Raum(<span style='color:red;font-weight:bold'>1:Wohnen &lt;EG&gt;"),
            std::string::npos);
  EXPECT_NE(out.find("value=\"del vRBG(7):2\""), std::string::npos);  // a room of two zones
  EXPECT_NE(out.find("<b>RBG(12)</b>"), std::string::npos);
  EXPECT_NE(out.find("value=\"new vRBG:12\""), std::string::npos);
  EXPECT_NE(out.find("value=\"add vRBG(7):4\""), std::string::npos);
  EXPECT_EQ(out.find("value=\"new vRBG:3\""), std::string::npos);
  EXPECT_TRUE(out.ends_with("</form></body></html>\n"));
  EXPECT_TRUE(alpha2_.changes().empty());
}

TEST_F(Alpha2Editor, ANoAnswerOrJunkLeavesTheHeadAndFoot) {
  for (const char* xml : {"", "<not xml", "<Devices></Devices>"}) {
    alpha2_.set_static(xml);
    const std::string out = page("");
    EXPECT_NE(out.find("Alpha2(127.0.0.1:"), std::string::npos);
    EXPECT_EQ(out.find("<table"), std::string::npos);
    EXPECT_TRUE(out.ends_with("</form></body></html>\n"));
  }
  const std::string out = env_.get(kPage + "?alpha2=127.0.0.1:" + std::to_string(qovtest::free_port())).out;
  EXPECT_TRUE(out.ends_with("</form></body></html>\n"));
}

TEST_F(Alpha2Editor, AButtonPostsItsCommandThenShowsThePage) {
  const std::string out = page("&hc=7_7_12&cmd=del+vRBG(7):2");
  ASSERT_EQ(alpha2_.changes().size(), 1u);
  EXPECT_EQ(alpha2_.changes()[0], alpha2_change_document("CMD_CONNECT_XMLDEVICE:7,1"));
  EXPECT_NE(out.find("name=\"hc\""), std::string::npos);
  // Without rights, or from another site, nothing is sent.
  env_.write_settings({{P_USERACCESS, "1"}});
  EXPECT_TRUE(page("&hc=7&cmd=del+vRBG(7)").ends_with("<h1>access denied</h1>\r\n"));
  env_.write_settings({{P_USERACCESS, "1+"}});
  EXPECT_TRUE(env_.get(kPage + "?alpha2=127.0.0.1:" + std::to_string(alpha2_.port()) + "&hc=7&cmd=del+vRBG(7)",
                       {"HTTP_REFERER=http://other/"})
                  .out.rfind("HTTP/1.1 403 Forbidden\r\n", 0) == 0);
  EXPECT_EQ(alpha2_.changes().size(), 1u);
}

}  // namespace
}  // namespace front_test
