// The status page through the running daemon: every section of the full
// page with a stick on a pseudo-terminal, a system device and a wrapper
// device, no secret on it, and the short page with its address choice.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/harness/binrpc_wire.h"
#include "tests/harness/fake_sysfs.h"
#include "tests/harness/pty_stick.h"
#include "tests/harness/raw_rpc_client.h"
#include "tests/webpages/pages_fixture.h"

namespace pages_test {
namespace {

bool has(const std::string& page, const std::string& text) { return page.find(text) != std::string::npos; }

class StatusPage : public PagesDaemon {
 protected:
  void SetUp() override {
    PagesDaemon::SetUp();
    ASSERT_TRUE(stick_.ok());
  }
  void start_with_stick(const std::vector<std::string>& more = {}) {
    std::vector<std::string> ini = {"QOVINITCMD=X21", "USERLOGIN=admin", "TTYASSIGN=ttyACM0:QOV:stick-geheim",
                                    "MOUNTCMD=mount //nas/x /mnt -o username=u,password=geheim",
                                    "BACKUPCMD=curl -T x ftp://u:geheim@backup.local/",
                                    "ACCESS-RPC=192.168.1.", "DEVLOGFILE=" + env_.root() + "devices.log",
                                    "LOGIT=QOV2801001:1 STATE <Pumpe>"};
    ini.insert(ini.end(), more.begin(), more.end());
    start(ini, {"28 01001 HM-LC-Sw1-Pl", "90 00003 HM-WS550STH-I", "12 00001 HM-WS550STH-I",
                "0 0 0 0 '1234' '' 0 0 0 0 0 0"});
    ASSERT_TRUE(stick_.wait_for("T01", 10000)) << "the stick's start-up";
  }
  void put(const std::string& address, const std::string& key, const std::string& value) {
    auto m = qovtest::rpc_exchange(env_.rpc_port(),
                                   qovtest::encode_request("putParamset", {qovtest::v_str(address), qovtest::v_str("MASTER"),
                                                                           qovtest::v_struct({{key, qovtest::v_str(value)}})}),
                                   3000);
    ASSERT_TRUE(m && !m->is_fault()) << key;
  }

  cul_on_pty cul_{env_};
  qovtest::pty_stick& stick_ = cul_.stick;
};

TEST_F(StatusPage, TheFullPageShowsEverySectionAndNoSecret) {
  start_with_stick({"INTERNAL=1"});
  connect_controller();
  put("QOV2801001:1", "CMD_LONG", "curl 'http://u:geheim@h/?a=1&b=<2>'");
  stick_.send_line_rssi("F1234AB11");
  stick_.send_line_rssi("H123400153255");
  // Served once the controller's location has come.
  ASSERT_TRUE(qovtest::wait_until([&] { return has(get("/?m=15"), "system.Latitude(48.137000)"); }, 8000));
  const std::string page = body_of(get("/p?m=15&r=<10.0.0.9>"));
  const std::vector<std::string> sections = {
      "<form method='post' action='?sid=<!SID!>&m=1' target='mount'>",
      "  USB <b>1-1.3</b> - <b>{QOV}</b> CUL868 [COMM] - <b>/dev/ttyACM0</b> {:",
      "<span style='color:green'><b>V 1.67 CUL868 (CUL868 hw 3)</b></span> - ",
      "  <span style='color:green'>Erfolgreich mit HomeMatic-CCU 127.0.0.1:",
      "  <span style='color:green'>als RPC-Server(INIT) von HomeMatic-CCU (xmlrpc_bin://127.0.0.1:",
      "  Diese Web-Seite wurde aufgerufen von: &lt;10.0.0.9&gt;\n\n",
      "  QovD-Uptime(2.13.1):",
      "  CCU-Uptime(",
      "<b>load-average: ",
      "  Speicher:  Total ",
      "  aktive CCU-Prozesse: ReGaHss(0) rfd(0) hs485d(0) java(0)\n",
      "system.Latitude(48.137000) system.Longitude(11.575000)</a> - ",
      " QovD.SunRiseTime(",
      " QovD.SunSetTime(",
      "  aktive TCPHANDLER max(",
      "  Device-Firmware[1s]",
      "  CCU-MAC:     ",
      "  QovD-Config: <a href='/p?sid=<!SID!>&file=" + env_.sys("/tmp/qovd.ps.sav") + "'>" +
          env_.sys("/tmp/qovd.ps.sav") + "</a>(",
      "<a title='Download' href='/p?sid=<!SID!>&file=" + env_.sys("/tmp/qovd.ps.sav") + "&dl=1'>D</a> - ",
      "\n               <a href='/p?sid=<!SID!>&file=" + env_.root() + "qovd.ps'>",
      "  QovD-Log(2): <a href='/p?sid=<!SID!>&file=" + env_.root() + "qovd.log'>",
      "  RPC erlaubte Hosts:\n\n\tACCESS-RPC=192.168.1.*\n",
      "  aktuelle Parameter: (* = bei &Auml;nderung Neustart erforderlich)\n\n\t*LISTENPORT      '",
      "\t*HM-SCRIPT-PORT  '" + std::to_string(ccu_.script_port()) + "' -> (" + std::to_string(ccu_.script_port()) + ")\n",
      "\t MOUNTCMD        'mount //nas/x /mnt -o username=u,password=****'\n",
      "\t BACKUPCMD       'curl -T x ftp://u:****@backup.local/'\n",
      "\n  TTY Konfiguration:\n\n\tttyACM0:",
      " {QOV:*}",
      "  Aktuelle Ger&auml;teeinstellungen - 3 Ger&auml;t(e)",
      "QOV2801001:1\t",
      "curl &#39;http://u:****@h/?a=1&amp;b=&lt;2&gt;&#39;",
      "QOV9000003:",
      "QOV1200001:",
      "  Aktuelles Logging (" + env_.root() + "devices.log):\n\n\t 1.   QOV2801001:1.STATE        [&lt;Pumpe&gt;]\n",
      "  gefundene Adressen f(3) (aktuelle zuerst ",
      "      <b>Letzte    Status\tDevice\tGer&auml;t\t\t\t'CODE'</b>\n",
      "  [?]\tttyACM0\tFS20 1213 1421 3334\t'1234AB'\t[1,0,0,0,0,0,0]\t(-44dBm)\n",
      "  [X]\tttyACM0\tHMS100-TF\t'1234'\t\t[",
  };
  for (const std::string& s : sections) EXPECT_TRUE(has(page, s)) << "missing: " << s;
  for (const char* secret : {"geheim", "USERLOGIN", "INTERNAL", "XMLDEBUG", "<10.0.0.9>", "<2>"})
    EXPECT_FALSE(has(page, secret)) << secret;
  // The sections come in their order.
  size_t at = 0;
  for (const char* s : {"USB <b>1-1.3", "HomeMatic-CCU", "QovD-Uptime", "Speicher", "CCU-MAC", "QovD-Config",
                        "RPC erlaubte", "aktuelle Parameter", "TTY Konfiguration", "Ger&auml;teeinstellungen",
                        "Aktuelles Logging", "gefundene Adressen"}) {
    const size_t next = page.find(s, at);
    EXPECT_NE(next, std::string::npos) << s << " out of order";
    if (next != std::string::npos) at = next;
  }
}

TEST_F(StatusPage, TheShortPageKeepsItsAddressChoice) {
  start_with_stick();
  stick_.send_line_rssi("F1234AB11");
  stick_.send_line_rssi("H123400153255");
  ASSERT_TRUE(qovtest::wait_until([&] { return has(get("/?m=17"), "HMS100-"); }, 5000));
  std::string page = body_of(get("/?m=17"));
  EXPECT_TRUE(has(page, "<input type='hidden' name='m' value='17'>"));
  EXPECT_TRUE(has(page, "<input name='i' value='2' size='3'>")) << "the refresh field starts at 2";
  EXPECT_TRUE(has(page, "name='a' value='1' checked>") && has(page, "name='b' value='1' checked>"));
  EXPECT_FALSE(has(page, "USB <b>")) << "the short form has no ports";
  EXPECT_TRUE(has(page, "QovD-Uptime") && has(page, "CCU-Uptime"));

  page = body_of(get("/?m=17&a=1&b=0"));
  EXPECT_TRUE(has(page, "f(1)") && has(page, "FS20 1213") && !has(page, "HMS100-")) << "unclaimed only";
  page = body_of(get("/?m=17"));
  EXPECT_TRUE(has(page, "f(1)") && !has(page, "HMS100-")) << "the choice is kept";
  EXPECT_TRUE(has(page, "name='a' value='1' checked>") && !has(page, "name='b' value='1' checked>"));
  page = body_of(get("/?m=17&a=0&b=1"));
  EXPECT_TRUE(has(page, "f(2)") && has(page, "HMS100-") && !has(page, "FS20 1213")) << "claimed only";

  // A refresh time: the page refreshes (without the front end's "&r="), both kinds again.
  page = body_of(get("/x?m=17&i=10&r=10.0.0.9"));
  EXPECT_TRUE(has(page, "<META HTTP-EQUIV='Refresh' CONTENT='10;URL=/x?m=17&amp;i=10'>")) << page.substr(0, 400);
  EXPECT_TRUE(has(page, "<a href='?sid=<!SID!>&m=17'>Automatische Aktualisierung beenden</a>"));
  EXPECT_TRUE(has(page, "f(3)") && has(page, "FS20 1213") && has(page, "HMS100-"));
  EXPECT_FALSE(has(page, "Diese Web-Seite")) << "the caller is shown on the full page only";
}

}  // namespace
}  // namespace pages_test
