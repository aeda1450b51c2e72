// The files the front end reads: the daemon's settings export (written with
// the daemon's own writer), its status file, and the text blocks with their
// index file in /tmp.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include "core/config.h"
#include "core/ini_file.h"
#include "core/strutil.h"
#include "core/textblocks.h"
#include "tests/webfront/front_fixture.h"
#include "webfront/web_settings.h"
#include "webfront/web_state.h"
#include "webfront/web_textblocks.h"

namespace front_test {
namespace {

class SysrootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_web_state();
    setenv("QOVD_SYSROOT", env_.sysroot().c_str(), 1);
  }
  void TearDown() override { unsetenv("QOVD_SYSROOT"); }
  front_env env_;
};

TEST_F(SysrootTest, TheSettingsExportIsReadLineForLineAsTheDaemonWritesIt) {
  init_params_with_defaults();
  for (int k = 0; k < PARAM_COUNT; k++) param[k] = "value-" + std::to_string(k) + "  ";
  param[P_USERLOGIN] = std::string(600, 'u');  // longer than a line the front end keeps
  param[P_MOUNTCMD] = "";
  hm_scriptport = 8181;
  hm_regaport = 1999;
  const std::string path = env_.sys("/var/cache/qovd_params.ini");
  write_proxy_params(path.c_str());
  read_front_settings(path, env_.sys("/none/qovd.ini"));
  for (int k = 0; k < PARAM_COUNT; k++) {
    SCOPED_TRACE(param_text[k].key);
    if (k == P_HM_SCRIPT_PORT)
      EXPECT_EQ(setting(k), "8181");
    else if (k == P_HM_REGA_PORT)
      EXPECT_EQ(setting(k), "1999");
    else if (k == P_USERLOGIN)
      EXPECT_EQ(setting(k), std::string(511, 'u'));
    else if (k == P_MOUNTCMD)
      EXPECT_EQ(setting(k), "");
    else
      EXPECT_EQ(setting(k), "value-" + std::to_string(k));
  }
  init_params_with_defaults();
  read_front_settings(env_.sys("/var/cache/missing.ini"), env_.sys("/none/qovd.ini"));
  EXPECT_EQ(setting(P_LISTENPORT), "");
  EXPECT_EQ(setting(P_USERLOGIN), "");

  // The daemon stopped (no export): the log-in last saved in its ini file.
  const std::string ini = env_.sys("/addon/qovd.ini");
  qovtest::write_file(ini, "USERLOGIN=admin:geheim\nUSERACCESS=0\nLISTENPORT=8755\n");
  read_front_settings(env_.sys("/var/cache/missing.ini"), ini);
  EXPECT_EQ(setting(P_USERLOGIN), "admin:geheim");
  EXPECT_EQ(setting(P_USERACCESS), "0");
  EXPECT_EQ(setting(P_LISTENPORT), "8755");
}

TEST_F(SysrootTest, TheStatusFileNamesTheDaemon) {
  const std::string path = env_.sys("/var/cache/qovd_proxy.ini");
  qovtest::write_file(path, std::to_string(getpid()) + "\n/usr/local/addons/qovd/\n2.13.1\n3.61.7 \n1\n\n");
  read_daemon_info(path);
  EXPECT_EQ(web.daemon.pid, getpid());
  EXPECT_EQ(web.daemon.down_reason, DOWN_NONE);
  EXPECT_EQ(web.daemon.rootdir, "/usr/local/addons/qovd/");
  EXPECT_EQ(web.daemon.ccu_version, "3.61.7");
  EXPECT_EQ(web.daemon.automount, 1);
  EXPECT_EQ(rootdir, "/usr/local/addons/qovd/");

  struct {
    const char* text;
    int32_t pid;
    uint8_t reason;
  } cases[] = {
      {"999999999\n/x/\n", 0, DOWN_NO_PROCESS},
      {"-1\n/x/\n", 0, DOWN_NO_PROCESS},
      {"\n/x/\n", 0, DOWN_NONE},
      {"1\n\n", 1, DOWN_NONE},  // init lives; an empty folder is the program's own
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    qovtest::write_file(path, c.text);
    read_daemon_info(path);
    EXPECT_EQ(web.daemon.pid, c.pid);
    EXPECT_EQ(web.daemon.down_reason, c.reason);
  }
  EXPECT_EQ(web.daemon.rootdir, own_program_folder());
  unlink(path.c_str());
  read_daemon_info(path);
  EXPECT_EQ(web.daemon.down_reason, DOWN_NO_PROXY_FILE);
  EXPECT_EQ(web.daemon.rootdir, own_program_folder());
}

// The text blocks as a fresh process reads them: the core's reader with the
// index store of the front end.
class TextBlocks : public SysrootTest {
 protected:
  void SetUp() override {
    SysrootTest::SetUp();
    use_text_block_index_file();
    rootdir = env_.root();
  }
  void TearDown() override {
    text_index_hooks = {};
    SysrootTest::TearDown();
  }
  void write_inc(const std::string& text) { qovtest::write_file(env_.root() + "qovd.inc", text); }
  std::string index_file() const { return env_.sys("/tmp/qovd.inc.idx"); }
};

TEST_F(TextBlocks, BlocksCarryTheSidAndFoldTheirBlanks) {
  write_inc("##5\n  a  <!SID!>  b\n\n\n|comment\nc\\\nd <!SID!>\n##7\nseven\n##100\nhidden\n##8\neight\n");
  EXPECT_EQ(get_text_block(5, std::string("@S@")), "a @S@ b\ncd @S@\n");
  EXPECT_EQ(get_text_block(5, std::nullopt), "a b\ncd \n");
  EXPECT_EQ(get_text(5), "a <!SID!> b\ncd <!SID!>\n");  // the daemon's reading keeps the marker
  EXPECT_EQ(get_text_block(6, std::nullopt), std::nullopt);
  EXPECT_EQ(get_text_block(8, std::nullopt), "eight\n");
  EXPECT_EQ(get_text_block(100, std::nullopt), std::nullopt);
  EXPECT_TRUE(qovtest::file_exists(index_file()));
}

TEST_F(TextBlocks, TheIndexFileIsUsedWhileItFitsAndRebuiltWhenItDoesNot) {
  write_inc("##1\none\n##2\ntwo\n");
  ASSERT_EQ(get_text_block(2, std::nullopt), "two\n");
  const std::string index = qovtest::read_file(index_file());
  ASSERT_EQ(index.rfind("qovd-idx 74 ", 0), 0u) << index;

  // Another process trusts the file: a doctored index that still fits is used.
  std::string doctored = index;
  doctored.replace(doctored.find("\n2 "), std::string::npos, "\n2 9 4\n");
  for (int i = 3; i <= 74; i++) doctored += std::to_string(i) + " 0 0\n";
  qovtest::write_file(index_file(), doctored);
  struct stat st;
  stat((env_.root() + "qovd.inc").c_str(), &st);
  std::vector<text_index_entry> saved = tindex;
  EXPECT_EQ(text_index_hooks.load(st), 74);
  EXPECT_EQ(tindex[2].offset, 9u);

  // One that points past the file, or names another file, is not.
  for (const std::string& bad : {index.substr(0, index.find('\n') + 1) + "0 0 0\n1 4 99999\n",
                                 std::string("qovd-idx 74 1 2 3 4\n"), std::string("garbage")}) {
    qovtest::write_file(index_file(), bad);
    EXPECT_EQ(text_index_hooks.load(st), -1);
  }
  tindex = saved;

  // The same size with a new time is rebuilt (and the file with it).
  write_inc("##1\nONE\n##2\ntwo\n");
  timespec times[2] = {{0, UTIME_OMIT}, {st.st_mtim.tv_sec + 5, 0}};
  utimensat(AT_FDCWD, (env_.root() + "qovd.inc").c_str(), times, 0);
  EXPECT_EQ(get_text_block(1, std::nullopt), "ONE\n");
  EXPECT_NE(qovtest::read_file(index_file()), index);
}

TEST_F(TextBlocks, ALinkAtTheIndexPlaceIsNeitherReadNorFollowed) {
  write_inc("##1\none\n");
  const std::string target = env_.root() + "elsewhere";
  qovtest::write_file(target, "keep");
  ASSERT_EQ(symlink(target.c_str(), index_file().c_str()), 0);
  EXPECT_EQ(get_text_block(1, std::nullopt), "one\n");
  EXPECT_EQ(qovtest::read_file(target), "keep");
  struct stat st;
  ASSERT_EQ(lstat(index_file().c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));  // replaced by the new index through rename
}

TEST(PrintfKinds, FormatsFromFilesAreCheckedAgainstTheValues) {
  struct {
    const char* format;
    const char* signature;
    bool ok;
  } cases[] = {
      {"%s %d %hd %5.2s 100%%", "sdds", true},
      {"%s", "", false},
      {"%s %n", "s", false},
      {"%d", "s", false},
      {"%2$d %1$s %2$d", "sd", true},
      {"%2$d", "sd", false},  // every value used
      {"%1$s %d", "sd", false},
      {"%ls", "s", false},
      {"tail %", "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(printf_kinds_match(c.format, c.signature), c.ok) << c.format;
}

}  // namespace
}  // namespace front_test
