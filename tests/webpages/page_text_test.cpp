// Page text helpers: which block formats take a page's values, selection
// marks, escaping, ring records as page text and the settings text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/config.h"
#include "core/strutil.h"
#include "webpages/log_pages.h"
#include "webpages/page_capture.h"
#include "webpages/page_output.h"
#include "webpages/pages.h"
#include "webpages/password_file.h"
#include "webpages/settings_text.h"

namespace {

TEST(BlockFormat, ConversionsMustTakeExactlyThePagesValues) {
  struct row {
    const char* format;
    const char* signature;
    bool matches;
  };
  const std::vector<row> rows = {
      {"plain text", "", true},
      {"100%% sure", "", true},
      {"%s and %d", "sd", true},
      {"%-10s|%05d|%hd|%hhd|%x|%.3s", "sdddds", true},
      {"%s", "", false},           // a plain block with a conversion
      {"%d", "s", false},          // kinds swapped
      {"%s %s", "s", false},       // one value too few
      {"%s", "ss", false},         // one too many
      {"%n", "d", false},          // never
      {"%ld", "d", false},         // would read a long
      {"%*d", "dd", false},        // widths from the values are not taken
      {"%2$s %1$d %2$s", "ds", true},  // values named by position, each used
      {"%2$s", "ds", false},       // a value left out
      {"%1$s %s", "ss", false},    // positions for some conversions only
      {"%f", "d", false},
      {"ends with %", "", false},
  };
  for (const row& r : rows) EXPECT_EQ(block_format_matches(r.format, r.signature), r.matches) << r.format;
}

TEST(SelectOption, MarksTheChosenOptionAndBlanksTheOthers) {
  std::string t = "<option $selected$>a<option $selected$>b<option $selected$>c";
  EXPECT_EQ(set_select_option(t, 1), "<option           >a<option  selected >b<option           >c");
  std::string none = "<option $selected$>a";
  EXPECT_EQ(set_select_option(none, 5), "<option           >a") << "a sub-type beyond the marks selects nothing";
}

TEST(PageEscapes, TextsFromOutsideAndRingRecords) {
  EXPECT_EQ(html_escape("<a href=\"x\">'&'</a>"), "&lt;a href=&quot;x&quot;&gt;&#39;&amp;&#39;&lt;/a&gt;");
  // The ring's own markup stays; anything else that is markup does not.
  EXPECT_EQ(ring_record_html("[ttyACM0] <b>*** connect</b> &lt;-- F1234"), "[ttyACM0] <b>*** connect</b> &lt;-- F1234");
  EXPECT_EQ(ring_record_html("[x] <b><script>alert(1)</script> & \"'"),
            "[x] <b>&lt;script&gt;alert(1)&lt;/script&gt; &amp; &quot;&#39;");
}

TEST(CapturedText, KeepsTheDaemonsOwnMarkupAndMasksSecrets) {
  EXPECT_EQ(page_markup("a <span style='color:red'>inhibit</span> <b>pid</b> -&gt; <a href='?sid=<!SID!>&file=/dev'>x</a>"),
            "a <span style='color:red'>inhibit</span> <b>pid</b> -&gt; <a href='?sid=<!SID!>&file=/dev'>x</a>");
  EXPECT_EQ(page_markup("echo <x> > f & <span style='x\">'>\"'"),
            "echo &lt;x&gt; &gt; f &amp; &lt;span style=&#39;x&quot;&gt;&#39;&gt;&quot;&#39;");
  EXPECT_EQ(page_markup("<a href='http://evil'>x</a> &#39; &bogus &;"),
            "&lt;a href=&#39;http://evil&#39;&gt;x</a> &#39; &amp;bogus &amp;;");
  EXPECT_EQ(mask_secrets("curl ftp://user:pw@host/ -o password=abc,pass=x Token=t apikey=k"),
            "curl ftp://user:****@host/ -o password=****,pass=**** Token=**** apikey=****");
  EXPECT_EQ(mask_secrets("mount //u:geheim@nas/share"), "mount //u:****@nas/share");
  EXPECT_EQ(mask_secrets("http://host:8080/path compass=north"), "http://host:8080/path compass=north");
  std::string captured = capture_output([](int sock) { write_st(1, sock, "%s", std::string(300000, 'y').c_str()); });
  EXPECT_LE(captured.size(), 300000u) << "a writer that sends more than fits loses the rest, never waits";
}

TEST(PasswordFile, HoldsASaltedSha512Hash) {
  std::optional<std::string> h1 = hash_password("geheim");
  std::optional<std::string> h2 = hash_password("geheim");
  ASSERT_TRUE(h1 && h2);
  EXPECT_EQ(h1->rfind("$6$", 0), 0u);
  EXPECT_NE(*h1, *h2) << "each hash gets its own salt";
  EXPECT_EQ(h1->find("geheim"), std::string::npos);
  EXPECT_TRUE(password_matches("geheim", *h1));
  EXPECT_FALSE(password_matches("Geheim", *h1));
}

class SettingsPlan : public ::testing::Test {
 protected:
  void SetUp() override {
    init_params_with_defaults();
    set_param(P_USERLOGIN, "admin", 0);
  }
  void TearDown() override { init_params_with_defaults(); }
  static std::vector<std::string> keys(const settings_plan& p) {
    std::vector<std::string> out;
    for (const auto& [id, value] : p.sets)
      out.push_back(std::string(id < PARAM_COUNT ? param_text[id].key : get_multipar_key(id)) + "=" + value);
    return out;
  }
};

TEST_F(SettingsPlan, KeysAreNormalisedRepeatsAndStrangersBecomeComments) {
  settings_plan p = plan_settings("listenport = 9999\nloglevel=3\nloglevel=4");
  EXPECT_EQ(p.ini, "LISTENPORT=9999\nLOGLEVEL=3\n;LOGLEVEL=4\n");
  EXPECT_EQ(keys(p), std::vector<std::string>{"LOGLEVEL=3"}) << "LISTENPORT acts only after a restart";
  EXPECT_TRUE(p.seen[P_LISTENPORT]);
  EXPECT_TRUE(p.seen[P_LOGLEVEL]);
  EXPECT_FALSE(p.seen[P_LOGFILE]);

  p = plan_settings("\n\n# note\r\n\r\nfoo bar\nX=1\n;OLD=2\n\n\nTTYHIDE=ttyUSB0\nTTYHIDE=ttyUSB1\nLOGFILE\n7up");
  EXPECT_EQ(p.ini, "\n# note\n\n;FOO BAR\n;X=1\n;OLD=2\n\nTTYHIDE=ttyUSB0\nTTYHIDE=ttyUSB1\nLOGFILE\n;7up\n");
  EXPECT_EQ(keys(p), (std::vector<std::string>{"TTYHIDE=ttyUSB0", "TTYHIDE=ttyUSB1"}));
  EXPECT_FALSE(p.seen[P_LOGFILE]) << "a key without value is written, not applied";
}

TEST_F(SettingsPlan, TheLoginPasswordGoesToThePasswordFileOnly) {
  settings_plan p = plan_settings("USERLOGIN=root:s3cret");
  EXPECT_EQ(p.ini, "USERLOGIN=root\n");
  EXPECT_EQ(p.password.value_or("<none>"), "s3cret");
  EXPECT_EQ(keys(p), std::vector<std::string>{"USERLOGIN=root"});

  p = plan_settings("USERLOGIN=somebody");
  EXPECT_EQ(p.ini, "USERLOGIN=admin\n") << "a value without ':' keeps the login";
  EXPECT_FALSE(p.password.has_value());

  p = plan_settings("USERLOGIN=");
  EXPECT_EQ(p.ini, "USERLOGIN=\n");
  EXPECT_EQ(p.password.value_or("<none>"), "") << "removed, none written";

  p = plan_settings("USERLOGIN=root:");
  EXPECT_EQ(p.password.value_or("<none>"), "");
}

}  // namespace
