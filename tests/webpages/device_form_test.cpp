// The device creation form through the running daemon: the sub-type, number
// and base type choices and the fields of each type, and the numbers the
// creation post derives from the sub-type.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/webpages/pages_fixture.h"

namespace pages_test {
namespace {

// Drives the creation form and its post as plain text over HTTP, with has() searching the whole
// response for a fragment. The first test runs a table of requests against the fragments each page
// must and must not hold, the second changes a text block of qovd.inc under the running daemon,
// and the third posts creations and reads the resulting addresses from the log. Creations must not
// follow each other directly, so the third test polls the device list between them.
bool has(const std::string& page, const std::string& text) { return page.find(text) != std::string::npos; }

TEST_F(PagesDaemon, TheFormOffersWhatTheTypeAndSubTypeNeed) {
  // Serials 1001 and 1002 are numbers 1 and 2 of sub-type 1, so the form for dtype2=1 has to offer
  // 3. Sub-type 0 has no device yet and offers 1.
  start({}, {"28 01001 HM-RC-19", "28 01002 HM-RC-19"});
  struct row {
    const char* target;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  // The page number is 200 plus the device type, so m=228 is the form of type 28. Blanks inside
  // the fragments count, as the match is exact. The last row asks for sub-type 9, which type 91
  // does not offer, so no option may carry the selected mark.
  const std::vector<row> rows = {
      {"/?m=228&dtype2=1",
       {"<option value='1'  selected >Kommando</option>", "name='dserial' value='3' size='6' maxlength='4'",
        "onchange='pickbase([10000,0,0,0,0,0,0],this.selectedIndex)'", "<option selected value='10000'>"},
       {"disabled"}},
      {"/?m=228", {"<option value='0'  selected >Timer</option>", "name='dserial' value='1'"}, {"Kanaltyp"}},
      {"/?m=290&dtype2=2", {"<option value='2'  selected >Thermostat</option>", "<option selected value='10005'>"}, {}},
      {"/?m=239&dtype2=3", {"<select name='dbase' size='1' disabled onChange='showimage()'>"}, {}},
      {"/?m=233",
       {"<option  value='10003|HM-RC-P1'>Taster 1-Kanal</option>",
        "<option  value='9999|HM-PB-2-WM'>Taster 2-Kanal</option>", "EnOcean-Ger&auml;tetyp:"},
       {"HomeMatic-Ger&auml;tetyp:", "Fernbedienung 19 Tasten"}},
      {"/?m=202", {"<label>Seriennummer: <input name='dserial' value='1'"}, {"name='dtype2'"}},
      {"/?m=203", {"<select name='dcontrol'>", "Bewegungsmelder"}, {}},
      {"/?m=240", {"onchange='pickbase([10000,0,0,0,0,0,0,0,0,0],this.selectedIndex)'"}, {}},
      {"/?m=241", {"<label>Nummer: <input name='dserial' value='1' size='6' maxlength='5'>"}, {}},
      {"/?m=237&dtype2=4", {"Kan&auml;le (1-4)"}, {"I/O-Kanal"}},
      {"/?m=291&dtype2=9", {"<option value='4'           >Webcam</option>"}, {"  selected >"}},
  };
  for (const row& r : rows) {
    const std::string page = get(r.target);
    for (const std::string& p : r.present) EXPECT_TRUE(has(page, p)) << r.target << " lacks " << p << "\n" << page;
    for (const std::string& a : r.absent) EXPECT_FALSE(has(page, a)) << r.target << " has " << a;
  }
  // The labels of the base list are escaped.
  EXPECT_TRUE(has(get("/?m=228"), "Schaltaktor &lt;Zwischenstecker&gt;"));
}

TEST_F(PagesDaemon, ABlockWhoseConversionsDoNotFitPrintsNothing) {
  start();
  // Changed after start(), so the test also relies on the daemon taking up a new qovd.inc while it
  // runs.
  std::string inc = qovtest::read_file(env_.root() + "qovd.inc");
  // 45 is the length of the searched tag, so exactly that tag is swapped. Were it gone from the
  // file, find would give npos and replace would throw, failing the test instead of checking an
  // unchanged text.
  inc.replace(inc.find("<input type='hidden' name='dtype' value='%d'>"), 45, "<input name='dtype' value='%s'>");
  qovtest::write_file(env_.root() + "qovd.inc", inc);
  const std::string page = get("/?m=228");
  EXPECT_FALSE(has(page, "Neues Ger&auml;t anlegen")) << "block 19 now takes two texts";
  EXPECT_TRUE(has(page, "name='dserial'")) << "the page goes on";
  // The letters name the values the page passes, a text and then a number, which the altered block
  // would take as a second text.
  EXPECT_TRUE(logged("text block 19 does not take the page's values (sd)"));
}

TEST_F(PagesDaemon, TheSubTypeSetsTheNumberBlock) {
  start();
  post("/?m=3", "dtype=28&dserial=17&dbase=10000&dtype2=5");
  // Sub-type 5 of type 28 gives serial 5001 although 17 was posted: the posted number does not
  // count there.
  EXPECT_TRUE(logged("create QOV2805001 '' dtype=28&dserial=17"));
  // While the last device is being announced the list page refreshes itself and a new creation
  // would be refused, so the next post waits until the refresh is gone.
  ASSERT_TRUE(qovtest::wait_until([&] { return get("/?m=51").find("Refresh") == std::string::npos; }, 8000));
  post("/?m=3", "dtype=90&dserial=3&dbase=10000&dtype2=2&dname=Bad");
  // Here the posted number does count: 2 * 1000 + 3 gives serial 2003.
  EXPECT_TRUE(logged("create QOV9002003 'Bad' dtype=90"));
  ASSERT_TRUE(qovtest::wait_until([&] { return get("/?m=51").find("Refresh") == std::string::npos; }, 8000));
  // Numbers the addresses cannot hold; a row that is not in the list is the
  // type's default, and without a default there is no type to create.
  EXPECT_TRUE(has(post("/?m=3", "dtype=28&dserial=100000&dbase=10000"), "Seriennummer oder Typ ung&uuml;ltig!"));
  EXPECT_TRUE(has(post("/?m=3", "dtype=28&dserial=5&dbase=10099"), "Aktueller Status:"));
  EXPECT_TRUE(logged("create QOV2800005 '' dtype=28&dserial=5&dbase=10099"));
  ASSERT_TRUE(qovtest::wait_until([&] { return get("/?m=51").find("Refresh") == std::string::npos; }, 8000));
  // Type 17 has no default type. The page still answers with its usual status text, so only the
  // log tells that nothing was created.
  EXPECT_TRUE(has(post("/?m=3", "dtype=17&dserial=5&dbase=10099"), "Aktueller Status:"));
  EXPECT_TRUE(logged("create 'dtype=17&dserial=5&dbase=10099' failed, no base-device!"));
}

}  // namespace
}  // namespace pages_test
