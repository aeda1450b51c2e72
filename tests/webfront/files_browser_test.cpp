// The file browser and file serving through the built program: listings in
// their orders with the sid on every link, files shown and downloaded, the
// refusal without full rights and the webcam pictures anyone may see.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include "tests/webfront/front_fixture.h"
#include "webfront/web_files.h"

namespace front_test {
namespace {

// Each test gets a temporary tree with one empty subdirectory, "sub", and starts with the access
// setting "1+". A test that needs other rights calls settings() again before its requests. No
// daemon is started here: the answers come from the front end alone.
class FileBrowser : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.write_proxy();
    settings("1+");
    dir_ = env_.root() + "tree";
    qovtest::make_dirs(dir_ + "/sub");
  }
  // The access argument is stored last, so it replaces any P_USERACCESS passed in the map.
  void settings(const char* access, std::map<int, std::string> more = {}) {
    more[P_USERACCESS] = access;
    env_.write_settings(more);
  }
  // Returns the names in the order the page shows them, whatever order they are passed in. Each is
  // searched as ">name<", the text of an element, so a name inside a link address does not count.
  // Names that are not found get npos, sort to the end and are dropped.
  static std::vector<std::string> order(const std::string& page, const std::vector<std::string>& names) {
    std::vector<std::pair<size_t, std::string>> at;
    for (const auto& n : names) at.emplace_back(page.find(">" + n + "<"), n);
    std::sort(at.begin(), at.end());
    std::vector<std::string> out;
    for (const auto& [pos, n] : at)
      if (pos != std::string::npos) out.push_back(n);
    return out;
  }
  front_env env_;
  std::string dir_;
};

TEST_F(FileBrowser, NamesInNameOrderWithTheSidOnEveryLink) {
  for (const char* n : {"10a", "9b", "abc"}) qovtest::write_file(dir_ + "/" + n, n);
  const std::string out = env_.get(kPage + "?sid=@s@&file=" + dir_).out;
  EXPECT_EQ(head_of(out), "HTTP/1.1 200 OK\r\nServer: QovD\r\nContent-Type: text/html\r\n\r\n");
  // The directory leads, then letters come before digits and 9b before 10a; a plain byte
  // comparison would give 10a, 9b, abc.
  EXPECT_EQ(order(out, {"10a", "9b", "abc", "sub/"}), (std::vector<std::string>{"sub/", "abc", "9b", "10a"}));
  EXPECT_NE(out.find("(total 4)"), std::string::npos);
  size_t links = 0;
  // The 6 skips "href='", so the substring is the address up to its closing quote.
  for (size_t at = out.find("href='"); at != std::string::npos; at = out.find("href='", at + 1), links++)
    EXPECT_TRUE(out.substr(at + 6, out.find('\'', at + 6) - at - 6).ends_with("&sid=@s@")) << out.substr(at, 80);
  // Without a minimum count the loop above would also pass on a page with no links.
  EXPECT_GE(links, 9u);
  EXPECT_NE(out.find("<input type='hidden' name='sid' value='@s@' />"), std::string::npos);
}

// The parent of /tmp is the root itself, so the path line holds two links, "/" and "/tmp/". The
// directory gets its trailing slash although the request had none.
TEST_F(FileBrowser, ADirectoryUnderTheRootLinksOnlyToTheRoot) {
  const std::string out = env_.get(kPage + "?sid=x&file=/tmp").out;
  EXPECT_NE(out.find("<pre><a href='?file=%2f&sid=x'>/</a>\n<a href='?file=%2ftmp%2f&sid=x'>/tmp/</a> (total"),
            std::string::npos)
      << out.substr(0, 2000);
}

TEST_F(FileBrowser, SortOrdersAndTheLinkSuffix) {
  browser_options o;
  o.utf8 = true;
  o.sort = 2;
  o.hide = true;
  const std::string sid = "S";
  EXPECT_EQ(link_suffix(o, &sid), "&cs=1&sort=2&hide=1&sid=S");
  std::vector<dir_entry> list;
  qovtest::write_file(dir_ + "/big", std::string(300, 'x'));
  qovtest::write_file(dir_ + "/small", "x");
  qovtest::write_file(dir_ + "/mid", std::string(20, 'x'));
  const time_t now = time(nullptr);
  // Ages in seconds, set once all files are written, because writing would renew the times. From
  // oldest to newest: sub, big, mid, small.
  for (auto [name, age] : {std::pair{"big", 30}, {"small", 10}, {"mid", 20}, {"sub", 40}}) {
    utimbuf t{now - age, now - age};
    utime((dir_ + "/" + name).c_str(), &t);
  }
  auto names = [&](int sort) {
    std::vector<dir_entry> l;
    // add_dir_entry puts each entry at its sorted place. "missing" does not exist on disk, yet it
    // stays in the list and sorts as a file with size and time zero.
    for (const char* n : {"big", "small", "mid", "sub", "missing"}) add_dir_entry(l, dir_ + "/", n, sort);
    std::string s;
    for (const auto& e : l) s += e.name + " ";
    return s;
  };
  // Orders 0, 3 and 4 (name, size up, size down) keep the directory in front. Orders 1 and 2
  // (oldest first, newest first) sort it by time among the files, so "sub" comes after "missing"
  // in 1 and before it in 2.
  EXPECT_EQ(names(0), "sub big mid missing small ");
  EXPECT_EQ(names(1), "missing sub big mid small ");
  EXPECT_EQ(names(2), "small mid big sub missing ");
  EXPECT_EQ(names(3), "sub missing small mid big ");
  EXPECT_EQ(names(4), "sub big mid small missing ");
  // A blank becomes "+", the slash is encoded too, and "ü" gives two escapes because its UTF-8
  // bytes are encoded one by one.
  EXPECT_EQ(encode_url_path("/a b/c~_-.ü\""), "%2fa+b%2fc~_-.%c3%bc%22");
  // The option bar's select keeps the sort asked for; efilter hides other names.
  const std::string out = env_.get(kPage + "?file=" + dir_ + "&sort=3&efilter=ll").out;
  EXPECT_NE(out.find("<option value=3 selected>size up</option>"), std::string::npos);
  // Only "small" contains "ll"; the directory is filtered by name just like the files.
  EXPECT_EQ(order(out, {"big", "small", "mid", "sub/"}), (std::vector<std::string>{"small"}));
}

TEST_F(FileBrowser, NamesWithQuotesAndMarkupAreEscaped) {
  qovtest::write_file(dir_ + "/a'b<i>\".txt", "x");
  // The link's target does not exist; its text must not reach the page as markup either.
  ASSERT_EQ(symlink("/etc/<x>", (dir_ + "/ln").c_str()), 0);
  const std::string out = env_.get(kPage + "?file=" + dir_ + "&title=<script>").out;
  EXPECT_NE(out.find("<title>&lt;script&gt;</title>"), std::string::npos);
  EXPECT_NE(out.find(">a&#39;b&lt;i&gt;&quot;.txt</a>"), std::string::npos) << out;
  // In the address the quote becomes %27, since a bare one would end the single-quoted href.
  EXPECT_NE(out.find("a%27b%3ci%3e%22.txt"), std::string::npos);
  EXPECT_EQ(out.find("<i>\""), std::string::npos);
  EXPECT_EQ(out.find("<x>"), std::string::npos);
}

TEST_F(FileBrowser, FilesAreShownOrDownloaded) {
  qovtest::write_file(dir_ + "/pic.png", "PNGDATA");
  qovtest::write_file(dir_ + "/README", "text");
  qovtest::write_file(dir_ + "/we\"ird.log", "log");
  const std::string ok = "HTTP/1.1 200 OK\r\nServer: QovD\r\n";
  EXPECT_EQ(env_.get(kPage + "?file=" + dir_ + "/pic.png").out, ok + "Content-Type: image/jpeg\r\n\r\nPNGDATA");
  EXPECT_EQ(env_.get(kPage + "?file=" + dir_ + "/README").out, ok + "Content-Type: text/plain\r\n\r\ntext");
  EXPECT_EQ(env_.get(kPage + "?file=" + dir_ + "/README&cs=1").out,
            ok + "Content-Type: text/plain; charset=utf-8\r\n\r\ntext");
  // With dl=1 the Content-Disposition line takes the place of Content-Type. The double quote is
  // dropped from the file name, as it would end the quoted value early.
  EXPECT_EQ(env_.get(kPage + "?file=" + dir_ + "/we%22ird.log&dl=1").out,
            ok + "Content-Disposition: attachment; filename=\"weird.log\"\r\n\r\nlog");
  EXPECT_EQ(env_.get(kPage + "?file=" + dir_ + "/none").out,
            "HTTP/1.1 404 Not Found\r\nServer: QovD\r\nContent-Type: text/html\r\n\r\n'" + dir_ + "/none' not found!\r\n");
}

TEST_F(FileBrowser, WithoutFullRightsNothingIsServed) {
  qovtest::write_file(dir_ + "/secret", "s");
  settings("1");
  // The refusal carries status 404, not 403, and is the same for a file and a directory.
  const std::string denied =
      "HTTP/1.1 404 Not Found\r\nServer: QovD\r\nContent-Type: text/html\r\n\r\n<h1>access denied</h1>\r\n";
  EXPECT_EQ(env_.get(kPage + "?file=" + dir_ + "/secret").out, denied);
  EXPECT_EQ(env_.get(kPage + "?file=" + dir_).out, denied);
  EXPECT_EQ(env_.get(kPage + "?file=/etc/passwd").out, denied);
}

TEST_F(FileBrowser, WebcamPicturesOnlyFromTheRealWebcamFolder) {
  const std::string cam = env_.root() + "cam";
  qovtest::make_dirs(cam + "/QOV9104001");
  qovtest::write_file(cam + "/QOV9104001/snap.jpg", "JPG");
  qovtest::write_file(env_.root() + "outside.jpg", "OUT");
  ASSERT_EQ(symlink((env_.root() + "outside.jpg").c_str(), (cam + "/QOV9104001/out.jpg").c_str()), 0);
  ASSERT_EQ(symlink(env_.root().c_str(), (cam + "/QOV9104002").c_str()), 0);
  qovtest::write_file(env_.root() + "qovd.ini", "USERLOGIN=x\n");
  // Empty access gives no rights at all, so the picture below is served only because it lies in
  // the webcam folder.
  settings("", {{P_WEBCAMCACHE, cam}});
  EXPECT_EQ(body_of(env_.get(kPage + "?file=" + cam + "/QOV9104001/snap.jpg").out), "JPG");
  // In turn: a link to a file outside, a folder instead of a picture, a folder that is itself a
  // link to the root, a path climbing out with "..", and a name directly in the webcam folder.
  for (const std::string& bad : {cam + "/QOV9104001/out.jpg", cam + "/QOV9104001", cam + "/QOV9104002/qovd.ini",
                                 cam + "/QOV9104001/../../outside.jpg", cam + "/other.jpg"}) {
    SCOPED_TRACE(bad);
    const std::string out = env_.get(kPage + "?file=" + bad).out;
    // Either refusal will do, the file browser's or the general 500 one; what matters is that
    // neither file's content shows up in the answer.
    EXPECT_TRUE(out.find("access denied") != std::string::npos || out.find("500 Internal") != std::string::npos)
        << out;
    EXPECT_EQ(out.find("OUT"), std::string::npos);
    EXPECT_EQ(out.find("USERLOGIN"), std::string::npos);
  }
}

}  // namespace
}  // namespace front_test
