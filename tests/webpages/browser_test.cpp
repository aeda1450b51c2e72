// The pages in a real browser: headless Chromium loads them through the
// daemon's port and finds their forms, html5lib finds no parse errors in
// their text, and a form posted by the browser reaches the settings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/webpages/browser.h"
#include "tests/webpages/pages_fixture.h"

namespace pages_test {
namespace {

// Looks at the same pages in two ways: as the daemon's raw text, where errors() lists what
// html5lib objects to, and as the DOM that headless Chromium gives after parsing and running
// scripts. Each test starts the daemon itself, since the fixture prepares only the environment and
// a browser profile directory below its root. Fields and labels are searched in Chromium's
// serialised DOM, so the expected strings follow its quoting and escaping, not the daemon's. The
// last test goes the other way and lets the browser send a form, then reads the settings file.
class BrowserPages : public PagesDaemon {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp here, so neither the base fixture's SetUp nor the test body
    // runs on a machine without the tools.
    if (!browser_available()) GTEST_SKIP() << "chromium or python3 missing";
    PagesDaemon::SetUp();
    profile_ = env_.root() + "chromium";
    qovtest::make_dirs(profile_);
  }
  std::string url(const std::string& target) const {
    return "http://127.0.0.1:" + std::to_string(env_.http_port()) + target;
  }
  // The page's parse errors, less those the fixed opening of some pages
  // gives (their first text is "<html>", without a doctype).
  std::vector<std::string> errors(const std::string& target, bool fixed_opening = false) {
    std::vector<std::string> all = html_parse_errors(body_of(get(target)), env_.root());
    std::vector<std::string> out;
    // With fixed_opening, just the entries with html5lib's code for a missing doctype are dropped;
    // another error on such a page still reaches the caller.
    for (const std::string& e : all)
      if (!(fixed_opening && e.find("expected-doctype-but-got-start-tag") != std::string::npos)) out.push_back(e);
    return out;
  }
  std::string profile_;
};

TEST_F(BrowserPages, CreationFormsAndTheDeviceListParseAndHaveTheirFields) {
  start();
  // Comparing with an empty vector, rather than testing for emptiness, makes a failure print the
  // parse errors themselves.
  for (const char* target : {"/?m=228&dtype2=1", "/?m=290&dtype2=2", "/?m=233", "/?m=239&dtype2=3", "/?m=240",
                             "/?m=206", "/?m=203", "/?m=201", "/?m=250", "/?m=200"})
    EXPECT_EQ(errors(target), std::vector<std::string>{}) << target;
  EXPECT_EQ(errors("/?m=51", true), std::vector<std::string>{});
  EXPECT_EQ(errors("/?m=70"), std::vector<std::string>{});

  const std::string dom = chromium_dom(url("/addons/qovd/?m=228&dtype2=1"), profile_);
  // Fatal, so that a browser run that gave no page stops here with its output instead of reporting
  // each field as missing.
  ASSERT_NE(dom.find("<form"), std::string::npos) << "chromium gave: " << dom.substr(0, 500);
  for (const char* field : {"name=\"dtype\"", "name=\"dname\"", "name=\"dtype2\"", "name=\"dserial\"",
                            "name=\"dbase\"", "name=\"dcontrol\"", "name=\"CHANNELS\"", "type=\"submit\""})
    EXPECT_NE(dom.find(field), std::string::npos) << field;
  // Chromium writes attributes in double quotes and escapes their text, so the session mark
  // <!SID!> and the & of the link appear as &lt;!SID!&gt; and &amp;.
  EXPECT_NE(dom.find("action=\"/addons/qovd/?sid=&lt;!SID!&gt;&amp;m=3\""), std::string::npos);
  // The image script ran: the chosen type's image is asked of the front end.
  EXPECT_NE(dom.find("?sid=&lt;!SID!&gt;&amp;img=10000"), std::string::npos) << dom;

  const std::string list = chromium_dom(url("/?m=51"), profile_);
  EXPECT_NE(list.find("<select name=\"dselect\""), std::string::npos) << list.substr(0, 500);
  // The daemon writes the umlauts as entities such as &auml;, but the DOM holds the characters, so
  // their UTF-8 bytes are searched: C3 A4 for ä and C3 B6 for ö.
  EXPECT_NE(list.find("value=\"Ausgew\xC3\xA4hltes Ger\xC3\xA4t l\xC3\xB6schen\""), std::string::npos);
}

TEST_F(BrowserPages, EveryOtherPageParsesAndLoads) {
  start({"DEVLOGFILE=" + env_.root() + "devices.log", "LOGIT=QOV2801001:1 STATE Pumpe", "INTERNAL=1"},
        {"28 01001 HM-RC-19", "90 00003 HM-WS550STH-I", "91 04001 HM-Sen-MDIR-O"});
  connect_controller();
  // The angle brackets are there on purpose: unescaped, <Keller> would be parsed as a tag and
  // vanish from the visible name. The list check below wants &lt;Keller&gt;.
  set_ccu_records({"QOV2801001\t+ Pumpe <Keller>", "QOV9000003\t? Statistik"});
  // The firmware page's fixed texts come first, without a doctype.
  for (const char* target : {"/?m=15", "/?m=17", "/?m=17&i=5", "/?m=16", "/?m=24&lines=5", "/?m=52", "/?m=53&dev=2801001",
                             "/?m=53&dev=9000003&dbase=10002"})
    EXPECT_EQ(errors(target), std::vector<std::string>{}) << target;
  for (const char* target : {"/?m=30", "/?m=31&fw=x.hex", "/?m=51"})
    EXPECT_EQ(errors(target, true), std::vector<std::string>{}) << target;

  const std::string status = chromium_dom(url("/?m=15"), profile_);
  EXPECT_NE(status.find("QovD-Uptime(2.13.1)"), std::string::npos) << status.substr(0, 600);
  EXPECT_NE(status.find("Aktuelle Ger\xC3\xA4teeinstellungen"), std::string::npos);
  const std::string edit = chromium_dom(url("/?m=53&dev=2801001"), profile_);
  EXPECT_NE(edit.find("<select name=\"dbase\""), std::string::npos) << edit.substr(0, 600);
  const std::string list = chromium_dom(url("/?m=51"), profile_);
  EXPECT_NE(list.find("Pumpe &lt;Keller&gt;"), std::string::npos) << list.substr(0, 600);
  // Has to stay last, because asking for this page sets the daemon restarting and a later load
  // could find it down.
  EXPECT_EQ(errors("/?m=101"), std::vector<std::string>{}) << "the restart page (the daemon goes on restarting)";
}

TEST_F(BrowserPages, ASettingsFormPostedByTheBrowserIsWritten) {
  start();
  const std::string form = env_.root() + "settings.html";
  qovtest::write_file(form, "<!DOCTYPE html><html><body><form method='post' action='" + url("/addons/qovd/?m=2") +
                                "'><textarea name='qovdconfig'>listenport = 9999\nLogLevel=2\nLOGFILE=" +
                                env_.root() + "qovd.log\n# a note &amp; more</textarea></form>"
                                "<script>document.forms[0].submit();</script></body></html>");
  // The page submits itself while loading, so this one call both opens the file and carries the
  // post. The settings are read right after it without a wait.
  chromium_dom("file://" + form, profile_, 4000);
  // The whole file is compared. "listenport = 9999" is stored as LISTENPORT=9999, with the name in
  // capitals and no blanks round the sign; &amp; was decoded by the browser, the comment line is
  // kept, and the last line gets its line end.
  EXPECT_EQ(qovtest::read_file(env_.root() + "qovd.ini"),
            "LISTENPORT=9999\nLOGLEVEL=2\nLOGFILE=" + env_.root() + "qovd.log\n# a note & more\n");
}

}  // namespace
}  // namespace pages_test
