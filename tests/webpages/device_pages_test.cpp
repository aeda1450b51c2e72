// The device pages through the running daemon and the stand-in controller's
// script engine: the device list (51) with the controller's names and
// states, the plain list (52), the type editor (53), and a script engine
// that does not answer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/harness/binrpc_wire.h"
#include "tests/harness/raw_rpc_client.h"
#include "tests/webpages/pages_fixture.h"

namespace pages_test {
namespace {

using qovtest::CcuProcess;

bool has(const std::string& page, const std::string& text) { return page.find(text) != std::string::npos; }

// The option lines of the device list, in their order.
std::vector<std::string> options(const std::string& page) {
  std::vector<std::string> out;
  for (size_t at = page.find("<option value='"); at != std::string::npos; at = page.find("<option value='", at + 1))
    out.push_back(page.substr(at, page.find("</option>", at) - at));
  return out;
}

const std::vector<std::string> STORE = {"28 00001 HM-RC-19", "28 00002 HM-RC-19", "90 00003 HM-WS550STH-I",
                                        "91 00001 HM-RC-P1"};

TEST_F(PagesDaemon, TheDeviceListShowsTheControllersNamesStatesAndTypeGroups) {
  start({}, STORE);
  connect_controller();
  set_ccu_records({"QOV2800001\t+ Timer eins", "QOV2800002\t? Neu <im> Posteingang", "QOV9000003\t+ Statistik",
                   "QOV9100001\t+ Mail & Co", "QOV2800099\t+ Nur in der CCU", "XYZ2800001\t+ kein Ger\xC3\xA4t",
                   "QOV28\t+ kurz", "QOV2800001", "QOV9100001\t+ " + std::string(400, 'n')});
  const std::string page = get("/addons/qovd/?m=51");
  const std::vector<std::string> o = options(page);
  ASSERT_EQ(o.size(), 5u) << page;
  const std::string nbsp = "&nbsp;";
  std::string pad;
  for (size_t n = std::string("QOV2800001\t+ Timer eins").size(); n < 255; n++) pad += nbsp;  // the longest, cut
  EXPECT_EQ(o[0], "<option value='2800001' title='konfiguriert' style=''>QOV2800001 (+) Timer eins" + pad + " &bull;");
  EXPECT_TRUE(has(o[1], "<option value='2800002' title='im Posteingang' style='background-color:#FFFF90;'>"
                        "QOV2800002 (?) Neu &lt;im&gt; Posteingang&nbsp;"))
      << o[1];
  EXPECT_TRUE(has(o[2], "<option value='2800099' title='konfiguriert' style=''>QOV2800099 (+) Nur in der CCU"))
      << "a device that only the controller knows is created: " << o[2];
  EXPECT_TRUE(has(o[3], "title='konfiguriert' style='background-color:#E0E0FF;'>QOV9000003 (+) Statistik"))
      << "the second type group has the background: " << o[3];
  EXPECT_TRUE(has(o[4], "style=''>QOV9100001 (+) " + std::string(242, 'n') + " &bull;"))
      << "the last record of a device counts, cut to 255 characters: " << o[4].substr(0, 200);
  EXPECT_TRUE(has(page, "<option disabled>&nbsp;</option>\n</select>")) << "block 48 after the devices";
  EXPECT_TRUE(has(page, "value='Ausgew&auml;hltes Ger&auml;t l&ouml;schen'"));
  // The new device exists in the daemon now.
  auto m = qovtest::rpc_exchange(env_.rpc_port(),
                                 qovtest::encode_request("getDeviceDescription", {qovtest::v_str("QOV2800099")}), 3000);
  ASSERT_TRUE(m.has_value());
  EXPECT_FALSE(m->is_fault());

  // The plain list: one line each.
  const std::string plain = body_of(get("/?m=52"));
  EXPECT_TRUE(has(plain, "<pre>\nQOV2800001 (+) Timer eins&nbsp;")) << plain.substr(0, 400);
  // Each line leads to its device's editor; the panel back to the list.
  EXPECT_TRUE(has(plain, " &bull; <a href='/?sid=<!SID!>&m=53&dev=2800001'>Typ &auml;ndern</a>\n"
                         "QOV2800002 (?) Neu &lt;im&gt; Posteingang"))
      << plain.substr(0, 600);
  EXPECT_TRUE(has(plain, "<a href='/?sid=<!SID!>&m=51'>Ger&auml;teliste</a>"));
  EXPECT_TRUE(has(plain, "</pre></body></html>"));

  // A device whose deletion waits for the controller shows red.
  ccu_.set_answer_bytes("deleteDevices", {});
  post("/?m=4", "dselect=2800002");
  set_ccu_records({"QOV2800001\t+ Timer eins", "QOV2800002\t+ Zweiter"});
  ASSERT_TRUE(qovtest::wait_until([&] { return !has(get("/?m=51"), "processing"); }, 8000));
  EXPECT_TRUE(has(get("/?m=51"), "<option value='2800002' title='geloescht' style='background-color:#FF9090;'>"));
}

TEST_F(PagesDaemon, TheTypeEditorChangesTheBaseOrAnnouncesTheDeviceAgain) {
  start({}, STORE);
  connect_controller();
  // The registration's device check is done once the listDevices answer came.
  ASSERT_TRUE(ccu_.wait_calls(CcuProcess::Logic, "listDevices", 1, 8000));

  EXPECT_EQ(get("/p?m=53&dev=2800077"), "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: Close\r\n\r\n")
      << "no such device: the header alone";
  EXPECT_EQ(body_of(get("/p?m=53&dev=28000")), "");
  EXPECT_EQ(body_of(get("/p?m=53&dev=28a0001")), "");

  std::string page = get("/p?m=53&dev=2800001");
  EXPECT_TRUE(has(page, "<input type='hidden' name='dev' value='2800001'>\n<table><tr><td>QOV2800001</td><td>"));
  EXPECT_TRUE(has(page, "<option selected value='10000'>Fernbedienung 19 Tasten</option>"));
  EXPECT_FALSE(has(page, "value='9999'")) << "a current row and INTERNAL 0: no empty choice";
  EXPECT_TRUE(has(page, "src='/p?sid=<!SID!>&img=10000'"));
  EXPECT_TRUE(has(page, "value='Typ &uuml;bernehmen' ></form>"));
  // The device list's edit button sends its choice as "dselect".
  EXPECT_EQ(get("/p?sid=x&dselect=2800001&m=53"), page);

  // The same type again: the firmware text becomes "x" and the controller hears of the device.
  ccu_.clear_records();
  page = get("/p?m=53&dev=2800001&dbase=10000");
  EXPECT_TRUE(has(page, "QOV2800001 - <span style='color:green'>param update!</span>"));
  EXPECT_TRUE(has(page, "value='Typ &uuml;bernehmen' disabled>"));
  EXPECT_TRUE(ccu_.wait_calls(CcuProcess::Logic, "updateDevice", 1, 6000));
  EXPECT_EQ(ccu_.calls(CcuProcess::Logic, "updateDevice")[0].params.at(1), qovtest::v_str("QOV2800001"));

  // Another type: the device is described anew.
  page = get("/p?m=53&dev=2800002&dbase=10002");
  EXPECT_TRUE(has(page, "QOV2800002 - <span style='color:green'>ok!</span>"));
  EXPECT_TRUE(has(page, "<option selected value='10002'>Statusanzeige 16 LEDs</option>"));
  ASSERT_TRUE(qovtest::wait_until(
      [&] {
        for (const auto& c : ccu_.calls(CcuProcess::Logic, "newDevices"))
          if (c.params.size() > 1 && !c.params[1].items.empty())
            if (const auto* t = c.params[1].items[0].member("TYPE"); t && t->s == "HM-OU-LED16") return true;
        return false;
      },
      6000));
  // An empty type only with INTERNAL; without it nothing changes: the
  // page's own empty choice (9999) silently, a number that is no row of the
  // list (one that an int would wrap to a row among them) with the page's
  // error.
  ASSERT_TRUE(qovtest::wait_until([&] { return !has(get("/?m=51"), "processing"); }, 8000));
  ccu_.clear_records();
  for (const char* dbase : {"9999", "09999", "4294977296", "99999999999999999999", "10999", "4294977295"}) {
    SCOPED_TRACE(dbase);
    page = get(std::string("/p?m=53&dev=2800002&dbase=") + dbase);
    if (std::string(dbase) == "9999" || std::string(dbase) == "09999") {
      EXPECT_TRUE(has(page, "<td>QOV2800002</td>")) << "no message for the empty choice";
      EXPECT_FALSE(has(page, "ung&uuml;ltig"));
    } else {
      EXPECT_TRUE(has(page, "<td>QOV2800002 - <span style='color:red'>Ger&auml;tetyp ung&uuml;ltig!</span>"));
    }
    EXPECT_TRUE(has(page, "<option selected value='10002'>Statusanzeige 16 LEDs</option>")) << "the type stays";
    EXPECT_TRUE(has(page, "value='Typ &uuml;bernehmen' ></form>"));
  }
  usleep(500 * 1000);
  EXPECT_TRUE(ccu_.calls(CcuProcess::Logic, "newDevices").empty());
}

TEST_F(PagesDaemon, AScriptEngineThatDoesNotAnswerHoldsNeitherTheLoopNorThePage) {
  FakeScriptEngine silent;
  silent.set_silent();
  start({"HM-SCRIPT-PORT=" + std::to_string(silent.port())}, STORE);
  long long slowest = 0;
  std::string page;
  const long long t0 = qovtest::now_ms();
  std::thread reader([&] { page = get("/?m=52", 12000); });
  qovtest::RawRpcClient c;
  ASSERT_TRUE(c.connect(env_.rpc_port()));
  while (qovtest::now_ms() - t0 < 4000) {
    const long long t = qovtest::now_ms();
    auto m = c.call(qovtest::encode_request("ping", {qovtest::v_str("p")}), 1500);
    EXPECT_TRUE(m.has_value()) << "an RPC answer waited for the script engine";
    slowest = std::max(slowest, qovtest::now_ms() - t);
    usleep(20000);
  }
  reader.join();
  EXPECT_LT(slowest, 500);
  RecordProperty("worst_rpc_ms", static_cast<int>(slowest));
  std::printf("worst RPC round trip while the script engine was silent: %lld ms\n", slowest);
  EXPECT_TRUE(has(page, "  CCU antwortet nicht!\n</pre></body></html>")) << page;
  EXPECT_LT(qovtest::now_ms() - t0, 9000) << "the page came after 5 s of silence";
  EXPECT_EQ(silent.requests().size(), 1u);
}

}  // namespace
}  // namespace pages_test
