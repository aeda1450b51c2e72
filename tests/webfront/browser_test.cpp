// qovweb's own pages in a real browser behind lighttpd: the menu and the
// file browser with its sort select.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/webfront/browser.h"
#include "tests/webfront/lighttpd_fixture.h"

namespace front_test {
namespace {

class InBrowser : public QovwebServer {
 protected:
  void SetUp() override {
    QovwebServer::SetUp();
    if (!chromium_available()) GTEST_SKIP() << "chromium is not installed";
    profile_ = env_->root() + "profile-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
  }
  std::string profile_;
};

TEST_F(InBrowser, TheFileBrowsersSortSelectSitsInItsForm) {
  settings({{P_USERACCESS, "1+"}});
  const std::string dir = env_->root() + "files";
  for (auto [name, size] : {std::pair{"a.txt", 10}, {"b.txt", 3000}, {"c.txt", 200}})
    qovtest::write_file(dir + "/" + name, std::string(size, 'x'));
  const std::string dom = chromium_dom(url(kPage + "?sid=b1&file=" + dir), profile_);
  // The select resubmits the GET form that carries the sid and the folder.
  const size_t form = dom.find("<form method=\"GET\">");
  const size_t select = dom.find("<select name=\"sort\" onchange=\"submit()\">");
  ASSERT_NE(form, std::string::npos) << dom;
  ASSERT_NE(select, std::string::npos) << dom;
  EXPECT_LT(dom.find("<input type=\"hidden\" name=\"sid\" value=\"b1\">", form), select);
  EXPECT_LT(dom.find("<input type=\"hidden\" name=\"file\" value=\"" + dir + "/\">", form), select);
  // What the form sends for "size down".
  const std::string sorted = chromium_dom(url(kPage + "?sid=b1&file=" + dir + "%2F&sort=4"), profile_);
  const size_t b = sorted.find(">b.txt<"), c = sorted.find(">c.txt<"), a = sorted.find(">a.txt<");
  EXPECT_TRUE(b < c && c < a && a != std::string::npos) << sorted;
  EXPECT_NE(sorted.find("<option value=\"4\" selected=\"\">size down</option>"), std::string::npos);
  // A look at the listing.
  const std::string png = (std::filesystem::current_path() / "qovweb_filebrowser.png").string();
  chromium_screenshot(url(kPage + "?sid=b1&sort=3&file=" + dir), profile_ + "-shot", png);
  EXPECT_GT(std::filesystem::exists(png) ? std::filesystem::file_size(png) : 0, 1000u);
}

TEST_F(InBrowser, TheMenuKeepsTheSidOnItsTabs) {
  settings({{P_USERACCESS, "1"}});
  const std::string dom = chromium_dom(url(kPage + "?sid=@m1@&m=3"), profile_);
  EXPECT_NE(dom.find("href=\"/addons/qovd/index.ccc?sid=@m1@&amp;m=0\">Status</a>"), std::string::npos) << dom;
  EXPECT_EQ(dom.find(">Setup</a>"), std::string::npos);  // a reader
  EXPECT_NE(dom.find("src=\"/addons/qovd/index.ccc?sid=@m1@&amp;m=13\""), std::string::npos);
  EXPECT_NE(dom.find("?sid=@m1@&amp;m=21&amp;lines=0\" target=\"qovframe\">Full Syslog</a>"), std::string::npos);
}

}  // namespace
}  // namespace front_test
