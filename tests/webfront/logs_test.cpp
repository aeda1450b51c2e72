// The log viewers: the last n lines of the logs, filtered, escaped, through
// the built program; the kernel's ring buffer through its reader hook.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "core/strutil.h"
#include "tests/support/basic_filter_cases.h"
#include "tests/webfront/front_fixture.h"
#include "webfront/web_limits.h"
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
    std::string query;
    std::string shown;
  } cases[] = {
      {"m=21&lines=3", numbered(1, 2, "old") + numbered(8, 10)},
      {"m=21", numbered(1, 2, "old") + numbered(1, 10)},
      {"m=21&lines=-1", ""},
      {"m=21&lines=2&filter=LINE%20[13579]", "line 9\nline 10\n"},  // "line 1" in "line 10"
      {"m=21&lines=2&filter=line%20%5C(3%5C|5%5C|7%5C)", "line 5\nline 7\n"},  // a group of choices
      // A refused filter shows why, once for the page, and no line.
      {"m=21&filter=q[", "Filter not used: not a valid regular expression (Invalid regular expression)\n"},
      {"m=21&filter=%5C(l%5C)ine%20%5C1", "Filter not used: back-references (\\1 to \\9) are not taken\n"},
      {"m=21&filter=" + std::string(201, 'l'), "Filter not used: longer than 200 characters\n"},
      {"m=21&filter=%5C(%5C(a%5C%3F%5C)%5C%7B1,40%5C%7D%5C)%5C%7B1,40%5C%7Dc",
       "Filter not used: too large once its repetitions are written out\n"},
      {"m=21&filter=" + std::string(200, '.'), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(lines(c.query), c.shown) << c.query;
}

// Filters as users type them about the daemon's lines: a basic expression.
TEST_F(LogPages, FiltersAreBasicExpressions) {
  qovtest::write_file(syslog_, basic_filter::as_file());
  for (const basic_filter::filter_case& c : basic_filter::cases) {
    std::string shown;
    for (const std::string& line : basic_filter::shown(c)) shown += line + "\n";
    EXPECT_EQ(lines("m=21&filter=" + url_encode(c.filter)), shown) << c.filter;
  }
}

// A filter that is taken but slow on long runs of 'a', over a log of such
// lines: far more CPU time than qovweb may spend.
class CostlyLogPage : public LogPages {
 protected:
  void SetUp() override {
    LogPages::SetUp();
    std::string text;
    for (int i = 0; i < 20000; i++) text += std::string(500, 'a') + "\n";
    qovtest::write_file(syslog_, text);
  }
  const std::string uri_ = kPage + "?m=21&lines=5&filter=%5C(%5C(a%5C%3F%5C)%5C%7B1,22%5C%7D%5C)%5C%7B1,22%5C%7Dc";
};

TEST_F(CostlyLogPage, QovwebEndsAtItsCpuLimit) {
  front_env::request r;
  r.uri = uri_;
  r.timeout_ms = 90000;  // silent all along: only the limit ends it
  const auto t0 = std::chrono::steady_clock::now();
  ProgramResult res = env_.run(r);
  const auto spent = std::chrono::steady_clock::now() - t0;
  EXPECT_EQ(res.status, -1) << "ended by SIGXCPU";
  EXPECT_LT(spent, std::chrono::seconds(80));
  EXPECT_GE(spent, std::chrono::seconds(QOVWEB_CPU_SECONDS - 1));
}

TEST_F(CostlyLogPage, QovwebEndsWhenThePipeOfItsAnswerCloses) {
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  const std::vector<std::string> env = {"QOVD_SYSROOT=" + env_.sysroot(), "REQUEST_METHOD=GET", "HTTP_HOST=ccu",
                                        "REQUEST_URI=" + uri_, "REMOTE_ADDR=10.0.0.7"};
  const std::string prog = bin_path("qovweb");
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    std::vector<char*> envp;
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS"})
      if (const char* v = getenv(keep)) envp.push_back(strdup((std::string(keep) + "=" + v).c_str()));
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(prog.c_str()), nullptr};
    execve(prog.c_str(), argv, envp.data());
    _exit(127);
  }
  close(out[1]);
  usleep(300 * 1000);
  const auto t0 = std::chrono::steady_clock::now();
  close(out[0]);  // the web server gave up the answer
  int status = 0;
  EXPECT_TRUE(qovtest::wait_until([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 5000));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
  if (kill(pid, 0) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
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
