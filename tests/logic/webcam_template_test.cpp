// Webcam templates: placeholders, the cutting into commands, values that
// cannot change a command, and the check of page texts used as formats.
#include <gtest/gtest.h>
#include <stdio.h>

#include <ctime>

#include "logic/celvano_quote.h"
#include "logic/webcam_format.h"
#include "logic/webcam_template.h"

namespace {

struct settings {
  std::optional<std::string> host, user, pass;
  std::optional<std::string> options[5];
  uint16_t port = 80;
  webcam_params params() const {
    webcam_params p;
    p.host = &host;
    p.user = &user;
    p.password = &pass;
    p.options = options;
    p.port = port;
    return p;
  }
};

// What a shell makes of a command line: its words, one per line.
std::string shell_words(const std::string& command) {
  const std::string script = "set -- " + command + "; for a in \"$@\"; do printf '[%s]' \"$a\"; done";
  FILE* p = popen(("/bin/sh -c " + shell_single_quote(script)).c_str(), "r");
  std::string out;
  char buf[256];
  while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  pclose(p);
  return out;
}

TEST(WebcamTemplate, PlaceholdersAreFilledOrDisappear) {
  settings s;
  s.user = "admin";
  s.port = 8080;
  s.options[2] = "three";
  const std::string out = subst_webcam_params("<user>:<pass>/<port>/<ts>", s.params());
  const std::string ts = std::to_string(time(nullptr));
  EXPECT_EQ(out.substr(0, 12), "admin:/8080/");
  EXPECT_NEAR(std::stol(out.substr(12)), std::stol(ts), 2);
  EXPECT_EQ(subst_webcam_params("<foo> <opt3><opt1> <ip> <opt9> <", s.params()), "<foo> three  <opt9> <");
}

TEST(WebcamTemplate, UserAndPasswordArePercentEncodedInUrls) {
  settings s;
  s.host = "cam";
  s.user = "a@b";
  s.pass = "p:w/x&y";
  const std::string t = "http://<user>:<pass>@<ip>/snap.cgi?pwd=<pass>";
  EXPECT_EQ(subst_webcam_params(t, s.params(), subst_mode::url), "http://a%40b:p%3Aw%2Fx%26y@cam/snap.cgi?pwd=p%3Aw%2Fx%26y");
  EXPECT_EQ(subst_webcam_params(t, s.params(), subst_mode::url, true), "http://a%40b:****@cam/snap.cgi?pwd=****");
}

TEST(WebcamTemplate, ShellValuesStayOneWordWhereverTheyStand) {
  settings s;
  s.user = "it's me";
  s.pass = "$(echo run) `id` \"q\" \\";
  s.options[0] = "; rm -rf /";
  const struct {
    const char* tmpl;
    const char* words;
  } rows[] = {
      {"./cmd <user> <pass> <opt1>", "[./cmd][it's me][$(echo run) `id` \"q\" \\][; rm -rf /]"},
      {"./cmd \"u=<user>\" '<opt1>' x<opt1>y", "[./cmd][u=it's me][; rm -rf /][x; rm -rf /y]"},
      {"./cmd \"<pass>\"", "[./cmd][$(echo run) `id` \"q\" \\]"},
      {"./cmd <opt2> end", "[./cmd][end]"},
      {"./cmd \\<user\\> <port>", "[./cmd][<user>][80]"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.tmpl);
    EXPECT_EQ(shell_words(subst_webcam_params(r.tmpl, s.params(), subst_mode::shell)), r.words);
  }
}

TEST(WebcamTemplate, CutIntoUrlsAndCommands) {
  const auto pieces = cut_webcam_pieces(
      "http://a/1  https://b/2\n"
      "HTTP://c/3 ftp://d/4 ./script arg http://e/5\n"
      "\n"
      "./cmd http://f/6 x\n"
      "http:/no-url");
  const std::vector<std::pair<bool, std::string>> want = {
      {true, "http://a/1"}, {true, "https://b/2"}, {true, "HTTP://c/3"},        {true, "ftp://d/4"},
      {false, "./script arg http://e/5"}, {false, "./cmd http://f/6 x"}, {false, "http:/no-url"}};
  ASSERT_EQ(pieces.size(), want.size());
  for (size_t i = 0; i < want.size(); i++) {
    EXPECT_EQ(pieces[i].url, want[i].first) << i;
    EXPECT_EQ(pieces[i].text, want[i].second) << i;
  }
}

TEST(WebcamTemplate, ValuesWithBlanksDoNotCutAUrl) {
  settings s;
  s.host = "cam";
  s.options[0] = "a b ./evil";
  const auto cmds = webcam_commands("http://<ip>/<opt1>", s.params());
  ASSERT_EQ(cmds.size(), 1u);
  EXPECT_TRUE(cmds[0].url);
  EXPECT_EQ(cmds[0].run, "http://cam/a b ./evil");
}

TEST(WebcamTemplate, HostNamesAndAddressesOnly) {
  for (const char* ok : {"", "cam.local", "192.168.1.10", "[fe80::1]", "my_cam-2"}) EXPECT_TRUE(valid_webcam_host(ok)) << ok;
  for (const char* bad : {"cam;reboot", "a b", "cam/x", "$(id)", "cam'", "a@b"}) EXPECT_FALSE(valid_webcam_host(bad)) << bad;
}

TEST(WebcamTemplate, FormatHoldsExactlyTheGivenConversions) {
  const struct {
    const char* format;
    bool ok;
  } rows[] = {
      {"<a class=\"%s %s\" href=\"%s\"><img src=\"%s\" width=\"%d\" height=\"%hu\" alt=\"%-20.10s\">100%%", true},
      {"%s %s %s %s %d %d", false},           // one too few
      {"%s %s %s %s %d %d %s %s", false},     // one too many
      {"%s %s %s %s %s %d %s", false},        // a text where a number goes
      {"%s %s %s %s %d %d %n", false},
      {"%s %s %s %s %*d %d %s", false},
      {"%1$s %s %s %s %d %d %s", false},
      {"%s %s %s %s %ld %d %s", false},
      {"%s %s %s %s %d %d %s%", false},
  };
  for (const auto& r : rows) EXPECT_EQ(printf_takes(r.format, "ssssdds"), r.ok) << r.format;
}

}  // namespace
