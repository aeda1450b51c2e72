// The log viewers: the last n lines of the logs, filtered, escaped, through
// the built program; the kernel's ring buffer through its reader hook.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/webfront/front_fixture.h"
#include "webfront/web_logs.h"
#include "webfront/web_output.h"
#include "webfront/web_state.h"

namespace front_test {
namespace {

std::string numbered(int from, int to, const std::string& word = "line") {
  std::string s;
  for (int i = from; i <= to; i++) s += word + " " + std::to_string(i) + "\n";
  return s;
}

class LogPages : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.write_proxy();
    syslog_ = env_.root() + "messages";
    settings("1+");
  }
  void settings(const char* access, std::map<int, std::string> more = {}) {
    more[P_USERACCESS] = access;
    more[P_SYSLOGFILENAME] = syslog_;
    more[P_HMSLOGFILENAME] = env_.root() + "hmserver.log";
    env_.write_settings(more);
  }
  // The lines between the page's head and foot.
  std::string lines(const std::string& query) {
    const std::string out = env_.get(kPage + "?" + query).out;
    const size_t open = out.find("<pre>");
    const size_t close = out.rfind("</pre>");
    if (open == std::string::npos || close == std::string::npos || close < open) return "<no frame>";
    return out.substr(open + 6, close - open - 6);
  }
  front_env env_;
  std::string syslog_;
};

TEST_F(LogPages, TheLastLinesOfEachFileThatPassTheFilter) {
  qovtest::write_file(syslog_ + ".0", numbered(1, 2, "old"));
  qovtest::write_file(syslog_, numbered(1, 10));
  struct {
    const char* query;
    std::string shown;
  } cases[] = {
      {"m=21&lines=3", numbered(1, 2, "old") + numbered(8, 10)},
      {"m=21", numbered(1, 2, "old") + numbered(1, 10)},
      {"m=21&lines=-1", ""},
      {"m=21&lines=2&filter=LINE%20[13579]", "line 9\nline 10\n"},  // "line 1" in "line 10"
      {"m=21&filter=q[", ""},  // a pattern that does not compile
  };
  for (const auto& c : cases) EXPECT_EQ(lines(c.query), c.shown) << c.query;
}

TEST_F(LogPages, TheDaemonsSyslogShowsOnlyItsOwnLines) {
  qovtest::write_file(syslog_, "a qovd: one\nb QOVD: two\nc qovd-adm: Three\nd other: three\n");
  EXPECT_EQ(lines("m=20"), "a qovd: one\nc qovd-adm: Three\n");
  EXPECT_EQ(lines("m=20&filter=three"), "c qovd-adm: Three\n");
}

TEST_F(LogPages, LinesAreEscapedAndLongOnesSplitWithoutLoss) {
  const std::string long_line = std::string(511, 'a') + std::string(89, 'b');
  qovtest::write_file(env_.root() + "hmserver.log", "x <b>&</b> \xc3\xa4\n" + long_line + "\nlast");
  EXPECT_EQ(lines("m=22"), "x &lt;b&gt;&amp;&lt;/b&gt; \xc3\xa4\n" + std::string(511, 'a') + "\n" +
                               std::string(89, 'b') + "\nlast\n");
  EXPECT_EQ(lines("m=22&lines=1"), "last\n");
}

TEST_F(LogPages, TheDeviceLogNeedsFullRightsAndNamesItsSize) {
  const std::string dev = env_.root() + "dev.log";
  qovtest::write_file(dev, std::string(1233, 'v') + "\n");
  std::string out = env_.get(kPage + "?m=25&lines=1&logfile=" + dev).out;
  EXPECT_NE(out.find("<h3>Device-Log: " + dev + "(1234)</h3>"), std::string::npos) << out;
  // With the charts page present, block 56 follows the size.
  settings("1+", {{P_QOVD_CHARTS, env_.root() + "charts.html"}});
  qovtest::write_file(env_.root() + "charts.html", "");
  EXPECT_NE(env_.get(kPage + "?m=25&logfile=" + dev).out.find("(1234)<a href='/addons/qovd/charts.html"),
            std::string::npos);
  EXPECT_NE(env_.get(kPage + "?m=25&logfile=" + dev + "x").out.find("Can't open file: '" + dev + "x'"),
            std::string::npos);
  settings("1");
  out = env_.get(kPage + "?m=25&logfile=" + dev).out;
  EXPECT_EQ(out, "HTTP/1.1 404 Not Found\r\nServer: QovD\r\nContent-Type: text/html\r\n\r\n<h1>access denied</h1>\r\n");
  // Readers see the other logs.
  qovtest::write_file(syslog_, "qovd x\n");
  EXPECT_EQ(lines("m=20"), "qovd x\n");
}

TEST(KernelLog, TheRingIsFilteredAndCut) {
  static std::string ring;
  read_kernel_ring = [] { return ring; };
  std::FILE* f = std::tmpfile();
  reset_web_state();
  web.out = f;
  auto shown = [&](int n, const char* pattern) {
    std::rewind(f);
    (void)!ftruncate(fileno(f), 0);
    show_kernel_log(n, pattern);
    std::fflush(f);
    std::rewind(f);
    std::string s(4096, '\0');
    s.resize(std::fread(s.data(), 1, s.size(), f));
    return s;
  };
  ring = "<6>usb 1-1: new\n<4>CUL <x>\n<6>usb 1-2: gone\n<6>eth0 up";
  EXPECT_EQ(shown(0, nullptr), "&lt;6&gt;usb 1-1: new\n&lt;4&gt;CUL &lt;x&gt;\n&lt;6&gt;usb 1-2: gone\n&lt;6&gt;eth0 up");
  EXPECT_EQ(shown(2, "USB"), "&lt;6&gt;usb 1-1: new\n&lt;6&gt;usb 1-2: gone\n");
  EXPECT_EQ(shown(1, "USB"), "&lt;6&gt;usb 1-2: gone\n");
  EXPECT_EQ(shown(1, "ETH0"), "&lt;6&gt;eth0 up");
  EXPECT_EQ(shown(0, "nothing"), "");
  EXPECT_EQ(shown(0, "("), "");
  EXPECT_EQ(shown(-1, nullptr), "");
  web.out = stdout;
  std::fclose(f);
}

}  // namespace
}  // namespace front_test
