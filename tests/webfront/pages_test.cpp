// The pages qovweb makes itself: the menu with its tabs, the setup page, the
// text-block pages and the device thumbnails.
#include <gtest/gtest.h>

#include <regex>

#include "tests/harness/fake_script_engine.h"
#include "tests/webfront/front_fixture.h"

namespace front_test {
namespace {

class LocalPages : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.write_proxy();
    settings("1+");
  }
  void settings(const char* access, std::map<int, std::string> more = {}) {
    more[P_USERACCESS] = access;
    more[P_HM_HOST] = "127.0.0.1";
    more[P_HM_SCRIPT_PORT] = std::to_string(engine_.port());
    more[P_TERMINALLINES] = "77";
    env_.write_settings(more);
  }
  // Every link, frame and form of a page.
  static std::vector<std::string> targets(const std::string& page) {
    std::vector<std::string> out;
    std::regex re("(href|src)='([^']*)'");
    for (auto it = std::sregex_iterator(page.begin(), page.end(), re); it != std::sregex_iterator(); ++it)
      out.push_back((*it)[2]);
    return out;
  }
  static size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
  }
  front_env env_;
  FakeScriptEngine engine_;
};

TEST_F(LocalPages, TheMenuShowsItsTabsAndKeepsTheSidOnEveryLink) {
  engine_.set_reply(FakeScriptEngine::http_reply("<ret>Keller & <CCU></ret>"));
  // A session the controller confirmed a moment ago (the engine answers
  // only the name here).
  qovtest::write_file(env_.sys("/var/cache/qovd/k9.acc"), "");
  ProgramResult res = env_.get(kPage + "?sid=@k9@&m=0");
  EXPECT_EQ(head_of(res.out),
            "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nServer: QovD\r\nConnection: Close\r\n\r\n");
  EXPECT_NE(res.out.find("<title>QovD Keller &amp; &lt;CCU&gt;</title>"), std::string::npos) << res.out;
  EXPECT_EQ(qovtest::read_file(env_.sys("/var/cache/qovd_systemname.txt")), "Keller & <CCU>");
  EXPECT_EQ(count(res.out, "class='tab"), 5u);
  EXPECT_NE(res.out.find("class='tabs' href='/addons/qovd/index.ccc?sid=@k9@&m=0'>Status</a>"), std::string::npos);
  EXPECT_NE(res.out.find(">Setup</a>"), std::string::npos);
  EXPECT_NE(res.out.find("value='Mount'"), std::string::npos);  // the toolbar of tab 0
  const auto links = targets(res.out);
  ASSERT_GE(links.size(), 8u);
  for (const std::string& l : links) EXPECT_NE(l.find("sid=@k9@"), std::string::npos) << l;
  EXPECT_NE(res.out.find("m=10' height='420'"), std::string::npos);
  EXPECT_TRUE(res.out.size() > 20 && res.out.substr(res.out.size() - 20) == "</div></body></html>");

  // Other tabs read the name kept; a reader gets no Setup tab and no port list.
  qovtest::write_file(env_.sys("/var/cache/qovd_ttylist.html"), "<option>ttyUSB0</option>");
  settings("1");
  res = env_.get(kPage + "?m=1");  // without the confirmed session
  EXPECT_NE(res.out.find("<title>QovD Keller &amp; &lt;CCU&gt;</title>"), std::string::npos);
  EXPECT_EQ(count(res.out, "class='tab"), 4u);
  EXPECT_EQ(res.out.find(">Setup</a>"), std::string::npos);
  EXPECT_EQ(res.out.find("ttyUSB0"), std::string::npos);
  settings("1+");
  // The terminal form under the frame: port and command posted together.
  res = env_.get(kPage + "?sid=@k9@&m=1");
  const size_t form =
      res.out.find("<form method='post' action='/addons/qovd/index.ccc?sid=@k9@&m=1' target='qovframe'>");
  ASSERT_NE(form, std::string::npos) << res.out;
  const size_t ports = res.out.find("<select name='dev'><option>ttyUSB0</option></select>", form);
  const size_t command = res.out.find("<input name='cmd'", form);
  EXPECT_LT(ports, res.out.find("</form>", form));
  EXPECT_LT(command, res.out.find("</form>", form));
  EXPECT_EQ(engine_.scripts().size(), 1u);
}

TEST_F(LocalPages, TheDemoNameAndNoAnswerGiveTheFixedTitle) {
  engine_.set_reply(FakeScriptEngine::http_reply("<ret>ReGaRA Demo</ret>"));
  EXPECT_NE(env_.get(kPage + "?m=0").out.find("<title>HomeMatic QovD</title>"), std::string::npos);
  EXPECT_EQ(qovtest::read_file(env_.sys("/var/cache/qovd_systemname.txt")), "ReGaRA Demo");
  engine_.set_reply(FakeScriptEngine::http_reply("nothing"));
  EXPECT_NE(env_.get(kPage + "?m=0").out.find("<title>HomeMatic QovD</title>"), std::string::npos);
  EXPECT_EQ(qovtest::read_file(env_.sys("/var/cache/qovd_systemname.txt")), "ReGaRA Demo");
}

TEST_F(LocalPages, ToolbarButtonsNeedUsableCommands) {
  struct {
    const char* mount;
    const char* backup;
    bool mount_on, backup_on;
  } cases[] = {{"mount /x", "bak1", true, true}, {"#mount /x", "bak", false, false}, {"mnt/x", "", false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mount);
    settings("1+", {{P_MOUNTCMD, c.mount}, {P_BACKUPCMD, c.backup}});
    const std::string out = env_.get(kPage + "?m=0").out;
    EXPECT_EQ(out.find("value='Mount' disabled") == std::string::npos, c.mount_on);
    EXPECT_EQ(out.find("value='Backup' disabled") == std::string::npos, c.backup_on);
  }
}

TEST_F(LocalPages, TheLogMenuLeavesOutTheDeviceLogWithoutItsFile) {
  std::string out = env_.get(kPage + "?sid=s&m=3").out;
  EXPECT_NE(out.find("<a href='?sid=s&m=20&lines=77' target='qovframe'>QovD Syslog</a>"), std::string::npos) << out;
  EXPECT_NE(out.find(">Kernel-Log</a>"), std::string::npos);
  EXPECT_EQ(out.find(">Device-Log</a>"), std::string::npos);
  settings("1+", {{P_DEVLOGFILE, "/tmp/dev.log"}});
  EXPECT_NE(env_.get(kPage + "?sid=s&m=3").out.find("m=25&lines=77' target='qovframe'>Device-Log</a>"),
            std::string::npos);
}

TEST_F(LocalPages, TheSetupPageShowsTheConfigurationWithThePasswordMasked) {
  qovtest::write_file(env_.root() + "qovd.ini",
                      "LISTENPORT=8700\nUSERLOGIN=admin:ge<heim\nMOUNTCMD=a & b\n" + std::string(300, 'x') + "\n");
  std::string out = env_.get(kPage + "?sid=s&m=12").out;
  // The save button comes before the text, so the frame shows it at once.
  EXPECT_LT(out.find("value='Speichern'"), out.find("<textarea"));
  EXPECT_NE(out.find("<textarea name='qovdconfig' rows='22' cols='100'>\nLISTENPORT=8700\nUSERLOGIN=admin:****\n"
                     "MOUNTCMD=a &amp; b\n" + std::string(300, 'x') + "\n</textarea>"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("heim"), std::string::npos);
  settings("1");
  out = env_.get(kPage + "?sid=s&m=12").out;
  EXPECT_NE(out.find("cols='100'>\n</textarea>"), std::string::npos);
  EXPECT_EQ(out.find("LISTENPORT"), std::string::npos);
}

TEST_F(LocalPages, BlockPagesShowTheirBlocks) {
  settings("1+", {{P_DEVLOGFILE, "/var/log/<dev>.log"}});
  EXPECT_NE(env_.get(kPage + "?sid=s&m=10").out.find("url=/addons/qovd/index.ccc?sid=s&m=15"), std::string::npos);
  EXPECT_NE(env_.get(kPage + "?sid=s&m=11").out.find("href='?sid=s&m=16'"), std::string::npos);
  const std::string info = env_.get(kPage + "?sid=s&m=13").out;
  EXPECT_NE(info.find("letzten 77 Zeilen"), std::string::npos);
  EXPECT_NE(info.find("/var/log/&lt;dev&gt;.log"), std::string::npos);
  // The devices tab: the lists, the status pages, the firmware page and a
  // creation form per family, all inside the frame.
  const std::string devices = env_.get(kPage + "?sid=s&m=14").out;
  for (const char* page : {"51", "52", "17", "15", "30", "228", "202", "233", "225", "219", "290"})
    EXPECT_NE(devices.find(std::string("index.ccc?sid=s&m=") + page + "'>"), std::string::npos) << page;
  EXPECT_EQ(devices.find("target="), std::string::npos);
}

TEST_F(LocalPages, NoLinkOfTheMenuLeavesTheMenu) {
  // The toolbar's actions and the log buttons answer inside the frame.
  std::string out = env_.get(kPage + "?sid=s&m=0").out;
  EXPECT_NE(out.find("m=70' target='qovframe'>Paramsets speichern"), std::string::npos) << out;
  EXPECT_NE(out.find("m=101' target='qovframe'>QovD neu starten"), std::string::npos);
  out = env_.get(kPage + "?sid=s&m=3").out;
  EXPECT_NE(out.find("<a href='?sid=s&m=20&lines=77' target='qovframe'>QovD Syslog</a>"), std::string::npos) << out;
}

TEST_F(LocalPages, ThumbnailsAskedByImgAreTheImagePages) {
  const std::string folder = env_.root() + "img/";
  qovtest::write_file(env_.sys("/var/cache/qovd_devimages.ini"), folder + "\nPB-2\nRC-19\n");
  qovtest::write_file(folder + "RC-19.png", "RC19PNG");
  const ProgramResult res = env_.get(kPage + "?sid=s&img=10001");
  EXPECT_EQ(body_of(res.out), "RC19PNG") << res.out.substr(0, 300);
  EXPECT_EQ(res.out, env_.get(kPage + "?sid=s&m=10001").out);
}

TEST_F(LocalPages, ASilentScriptEngineCostsARequestOneWaitInAll) {
  // An engine that takes the script and never answers: the session check
  // uses the request's time for the controller, the page's title then asks
  // nothing more and shows the name kept from before.
  engine_.set_silent();
  qovtest::write_file(env_.sys("/var/cache/qovd_systemname.txt"), "Keller");
  settings("1");
  const ProgramResult res = env_.get(kPage + "?sid=@u1@&m=0");
  EXPECT_NE(res.out.find("<title>QovD Keller</title>"), std::string::npos) << res.out.substr(0, 400);
  EXPECT_EQ(engine_.scripts().size(), 1u);
  EXPECT_NE(engine_.scripts()[0].find("GetSessionVarStr"), std::string::npos);
}

TEST_F(LocalPages, DeviceImagesComeFromTheImageList) {
  const std::string folder = env_.root() + "img/";
  qovtest::write_file(env_.sys("/var/cache/qovd_devimages.ini"), folder + "\nPB-2\nRC-19\nSw1  \n");
  qovtest::write_file(folder + "Sw1.png", "SW1PNG");
  qovtest::write_file(folder + "unknown_device_thumb.png", "UNKNOWN");
  ProgramResult res = env_.get(kPage + "?m=10002");
  EXPECT_EQ(res.out, "HTTP/1.1 200 OK\r\nServer: QovD\r\nContent-Type: image/jpeg\r\n\r\nSW1PNG");
  EXPECT_EQ(body_of(env_.get(kPage + "?m=10000").out), "UNKNOWN");  // PB-2.png is missing
  EXPECT_EQ(body_of(env_.get(kPage + "?m=10009").out), "UNKNOWN");  // no such line
  // A reader gets the images too.
  settings("1");
  EXPECT_EQ(body_of(env_.get(kPage + "?m=10002").out), "SW1PNG");
  qovtest::write_file(env_.root() + "QOVD.PNG", "LOGO");
  EXPECT_EQ(body_of(env_.get(kPage + "?m=110").out), "LOGO");
}

}  // namespace
}  // namespace front_test
