// The log pages through the running daemon: the telegram ring after the
// terminal's and the stick's lines, the count and the filter of page 24.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/strutil.h"
#include "tests/harness/fake_sysfs.h"
#include "tests/harness/pty_stick.h"
#include "tests/support/basic_filter_cases.h"
#include "tests/webpages/pages_fixture.h"

namespace pages_test {
namespace {

// The records of a log page: the lines inside its <pre>.
std::vector<std::string> records(const std::string& page) {
  std::vector<std::string> out;
  const size_t start = page.find("<pre>");
  const size_t end = page.find("</pre>");
  if (start == std::string::npos || end == std::string::npos) return out;
  size_t at = page.find('\n', start) + 1;
  while (at < end) {
    size_t nl = page.find('\n', at);
    if (nl == std::string::npos || nl > end) nl = end;
    if (nl > at) out.push_back(page.substr(at, nl - at));
    at = nl + 1;
  }
  return out;
}

bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

TEST_F(PagesDaemon, TheRingAsTheTwoLogPagesShowIt) {
  cul_on_pty cul(env_);
  qovtest::pty_stick& stick = cul.stick;
  ASSERT_TRUE(stick.ok());
  start({"TERMINALLINES=3", "HTTP-REFRESH=7"});
  ASSERT_TRUE(stick.wait_for("T01", 10000));
  // The start-up is over once the stick's house code is in the ring.
  ASSERT_TRUE(qovtest::wait_until([&] { return get("/?m=24").find("--&gt; 2A3B") != std::string::npos; }, 5000));
  for (const char* line : {"F0000AA01", "F0000AA02", "F0000BB03", "F<script>x"}) stick.send_line(line);
  ASSERT_TRUE(qovtest::wait_until([&] { return get("/?m=24").find("script") != std::string::npos; }, 5000));

  const std::string page16 = body_of(get("/p?m=16&lines=50"));
  EXPECT_NE(page16.find("<meta http-equiv='refresh' content='7;URL=/p?sid=<!SID!>&m=16'>"), std::string::npos);
  const std::vector<std::string> last3 = records(page16);
  ASSERT_EQ(last3.size(), 3u) << "TERMINALLINES records, whatever \"lines\" says:\n" << page16;
  EXPECT_TRUE(ends_with(last3[0], "[ttyACM0] --&gt; F0000AA02")) << last3[0];
  EXPECT_TRUE(ends_with(last3[2], "[ttyACM0] --&gt; F&lt;script&gt;x")) << last3[2];
  EXPECT_NE(page16.find("x\n</pre></body></html>"), std::string::npos);

  const std::string all = body_of(get("/?m=24"));
  EXPECT_NE(all.find("<h3>Terminal-Log</h3>"), std::string::npos);
  const std::vector<std::string> every = records(all);
  EXPECT_GT(every.size(), 5u) << "without \"lines\" the whole ring";
  EXPECT_NE(all.find("<b>*** connect("), std::string::npos) << "the ring's own markup stays";
  EXPECT_EQ(records(body_of(get("/?m=24&lines=2"))).size(), 2u);

  const std::vector<std::string> aa = records(body_of(get("/?m=24&filter=f0000aa0%5B12%5D")));
  ASSERT_EQ(aa.size(), 2u) << "a case-insensitive expression";
  EXPECT_TRUE(ends_with(aa[1], "F0000AA02"));
  EXPECT_EQ(records(body_of(get("/?m=24&filter=aa01%5C%7Cbb03"))).size(), 2u) << "a basic expression's choice";
  EXPECT_TRUE(records(body_of(get("/?m=24&filter=nothing-like-this"))).empty());
  EXPECT_TRUE(records(body_of(get("/?m=24&filter=" + std::string(200, 'a')))).empty()) << "200 characters are taken";
  // A refused filter shows why, and nothing of the ring.
  struct {
    std::string filter, reason;
  } refused[] = {
      {"%5C(a*%5C)*%5C1b", "back-references (\\1 to \\9) are not taken"},
      {"%5Bz-a%5D", "not a valid regular expression"},
      {std::string(201, 'a'), "longer than 200 characters"},
      {"%5C(%5C(a%5C%3F%5C)%5C%7B1,40%5C%7D%5C)%5C%7B1,40%5C%7Dc", "too large once its repetitions are written out"},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.filter);
    const std::vector<std::string> shown = records(body_of(get("/?m=24&filter=" + r.filter)));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].rfind("Filter not used: ", 0), 0u) << shown[0];
    EXPECT_NE(shown[0].find(r.reason), std::string::npos) << shown[0];
  }
  EXPECT_TRUE(qovtest::process_alive(pid_));
}

// Page 24's filter is a basic expression: parentheses, '+' and '|' typed
// about the daemon's lines are plain characters, "\(" groups.
TEST_F(PagesDaemon, TheTerminalLogFilterIsABasicExpression) {
  cul_on_pty cul(env_);
  qovtest::pty_stick& stick = cul.stick;
  ASSERT_TRUE(stick.ok());
  start({});
  ASSERT_TRUE(stick.wait_for("T01", 10000));
  for (const std::string& line : basic_filter::lines) stick.send_line(line);
  ASSERT_TRUE(qovtest::wait_until([&] { return get("/?m=24").find("(127) gone") != std::string::npos; }, 5000));
  for (const basic_filter::filter_case& c : basic_filter::cases) {
    SCOPED_TRACE(c.filter);
    std::vector<std::string> shown;  // the received texts of the records shown
    for (const std::string& r : records(body_of(get("/?m=24&filter=" + url_encode(c.filter))))) {
      const size_t text = r.find("--&gt; ");
      shown.push_back(text == std::string::npos ? r : r.substr(text + 7));
    }
    EXPECT_EQ(shown, basic_filter::shown(c));
  }
}

}  // namespace
}  // namespace pages_test
