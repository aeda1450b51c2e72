#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/daemon.h"
#include "core/ini_file.h"
#include "tests/harness/daemon_harness.h"

namespace fs = std::filesystem;

namespace {
class IniFile : public ::testing::Test {
 protected:
  std::string tmp;
  void SetUp() override {
    char tmpl[] = "/tmp/qovini_XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    tmp = tmpl;
    fs::create_directories(tmp + "/root");
    fs::create_directories(tmp + "/sys/var/cache");
    fs::create_directories(tmp + "/sys/etc");
    // Must be set before anything is read: the export file and rega.conf are then looked up below
    // this folder.
    setenv("QOVD_SYSROOT", (tmp + "/sys").c_str(), 1);
    // The trailing slash is needed, because file names are appended to rootdir directly.
    rootdir = tmp + "/root/";
    hm_scriptport = 8181;
    hm_regaport = 1999;
    cleanup_params();
  }
  void TearDown() override {
    // Children must be gone before the folder is removed, since they may still write their log
    // there. The loop ends when waitpid finds no child left.
    while (waitpid(-1, nullptr, 0) > 0) {  // the check_params children
    }
    set_param(P_LOGFILE, "", 0);
    unsetenv("QOVD_SYSROOT");
    fs::remove_all(tmp);
  }
  static std::string read(const std::string& path) {
    std::stringstream ss;
    ss << std::ifstream(path).rdbuf();
    return ss.str();
  }
  // A final newline adds no extra element, so 56 written lines give exactly 56 entries.
  static std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
  }
  std::string ini() { return rootdir + "qovd.ini"; }
  std::string export_file() { return tmp + "/sys/var/cache/qovd_params.ini"; }
  // A fresh start on the given file text.
  void start_with(const std::string& text) {
    // The temporary stream is closed at the end of this statement, so the whole text is in the
    // file before it is read.
    std::ofstream(ini()) << text;
    cleanup_params();
    read_paramset();
  }
  // The 56 single-value lines of the written file.
  static std::string key_lines(const std::vector<std::string>& values) {
    std::string out;
    for (int k = 0; k < PARAM_COUNT; k++) out += std::string(param_text[k].key) + "=" + values[k] + "\n";
    return out;
  }
  std::vector<std::string> default_values() {
    std::vector<std::string> v;
    for (int k = 0; k < PARAM_COUNT; k++) v.push_back(param_default(k));
    return v;
  }
};
}  // namespace

TEST_F(IniFile, MissingFileIsCreatedWithTheDefaults) {
  read_paramset();
  EXPECT_EQ(read(ini()), ";INI-file for QovD\n" + key_lines(default_values()));
  auto exported = lines(read(export_file()));
  ASSERT_EQ(exported.size(), 56u);
  EXPECT_EQ(exported[0], "8700");
  EXPECT_EQ(exported[2], "8181");
  EXPECT_EQ(exported[3], "1999");
  EXPECT_EQ(exported[42], rootdir + "webcamconfig.ini");
}

TEST_F(IniFile, HeaderOnlyGivesTheDefaults) {
  // A value other than the default is set first, so the test fails if the reset before reading
  // does not take place.
  set_param(P_LOGLEVEL, "5", 0);
  start_with(";INI-file for QovD\n");
  for (int k = 0; k < PARAM_COUNT; k++) EXPECT_EQ(par(k), param_default(k)) << param_text[k].key;
  EXPECT_EQ(read(ini()), ";INI-file for QovD\n");  // an existing file is only read
}

TEST_F(IniFile, KeysAreCapitalAfterTrimming) {
  // The key in small letters is passed over and the default 1 stays. LogLevel below is accepted,
  // with the blanks and the carriage return around it removed.
  start_with("loglevel = 3\n");
  EXPECT_STREQ(par(P_LOGLEVEL), "1");
  start_with("  LogLevel = 3  \r\n");
  EXPECT_STREQ(par(P_LOGLEVEL), "3");
  start_with("LOGLEVEL=2\nLOGLEVEL=4\n");  // a single value keeps the last line
  EXPECT_STREQ(par(P_LOGLEVEL), "4");
}

TEST_F(IniFile, BadLinesAreSkippedAndGoodOnesKept) {
  std::string junk(1100, 'j');
  // An over-long line is dropped whole, not shortened: LOGLEVEL=5 followed by 1100 characters must
  // not set 5. HTTP-REFRESH=9 after such lines shows that reading resumes at the next line. The
  // string with the zero byte needs its length of 12 given (1 + 10 + newline), or it would end at
  // that byte and be empty.
  start_with(";comment\n# comment\n\n   \nLOGLEVEL\nNOSUCHKEY=1\n=5\n1=2\n" + std::string("LOGLEVEL=5") + junk +
             "\n" + junk + "\nLOGFILEMOVE=/x" + junk + "\nHTTP-REFRESH=9\nTTYPARAM\nSUBSCRIBE-RF=0\n" +
             std::string("\x00LOGLEVEL=4\n", 12) + "TTYHIDE=" + std::string(2000, 't') + "\n");
  EXPECT_STREQ(par(P_LOGLEVEL), "1");
  EXPECT_STREQ(par(P_LOGFILEMOVE), "");
  EXPECT_STREQ(par(P_HTTP_REFRESH), "9");
  EXPECT_STREQ(par(P_SUBSCRIBE_RF), "0");
  EXPECT_TRUE(serdev.empty());
  EXPECT_EQ(connect_all_usb, 1);

  // The prefix "TTYINIT=ttyUSB0:" has 16 characters, so this line has 1023, the longest accepted.
  // The second line has 1024 and must be skipped; if taken, it would leave an init text of 1008
  // characters instead of 1007.
  std::string longest = "TTYINIT=ttyUSB0:" + std::string(1023 - 16, 'i');
  start_with(longest + "\n" + longest + "i\n");
  ASSERT_EQ(serdev.size(), 1u);
  EXPECT_EQ(serdev[0].init_text->size(), 1023u - 16u);
}

// The file is written in its fixed order and reads back to the same settings.
TEST_F(IniFile, RoundTripInFixedOrder) {
  // The lines are mixed on purpose, so that the output order cannot simply be the input order.
  const std::string given =
      "; my settings\n"
      "ACCESS-RPC=192.168.*\n"
      "TTYPARAM=ttyUSB1:57600:7E2CX\n"
      "TTYHIDE=ttyUSB1\n"
      "LOGIT=QOV2800001:1 STATE Lamp\n"
      "LISTENPORT=8800\n"
      "TTYASSIGN=ttyUSB1:KLF200:secret:part\n"
      "TTYMAXIDLE=ttyUSB1:5:1:X21\n"
      "TTYINIT=ttyUSB1:X21:T01\n"
      "TTYINITDELAY=ttyUSB1:300\n"
      "TTYHEX=ttyUSB1:40\n"
      "TTYRAW=ttyUSB1\n"
      "TTYDEFAULT=ttyUSB1\n"
      "TTYMAPLE=ttyUSB1\n"
      "TTYADD=ttyACM0\n"
      "TTYASSIGN=ttyACM0:NONE\n"
      "TTYMAXIDLE=ttyACM0:3:0\n"
      "ACCESS-RPC=10.0.0.1\n"
      "STARTUPCMD=true\n"
      "USERLOGIN=admin\n"
      "DEVTIMEFORMAT='%H:%M'\n"
      "LOGIT=a b\n";
  start_with(given);
  std::vector<std::string> values = default_values();
  values[P_LISTENPORT] = "8800";
  values[P_USERLOGIN] = "admin";
  values[P_DEVTIMEFORMAT] = "'%H:%M'";
  const std::string expect = ";INI-file for QovD\nSTARTUPCMD=true\n" + key_lines(values) +
                             "LOGIT=QOV2800001:1 STATE Lamp\n"
                             "LOGIT=a b \n"
                             "ACCESS-RPC=10.0.0.1\n"
                             "ACCESS-RPC=192.168.*\n"
                             "TTYASSIGN=ttyACM0:NONE\n"
                             "TTYADD=ttyACM0\n"
                             "TTYMAXIDLE=ttyACM0:3:0\n"
                             "TTYPARAM=ttyUSB1:57600:7E2CX\n"
                             "TTYASSIGN=ttyUSB1:KLF200:secret:part\n"
                             "TTYHIDE=ttyUSB1\n"
                             "TTYRAW=ttyUSB1\n"
                             "TTYHEX=ttyUSB1:40\n"
                             "TTYDEFAULT=ttyUSB1\n"
                             "TTYMAXIDLE=ttyUSB1:5:1:X21\n"
                             "TTYINIT=ttyUSB1:X21:T01\n"
                             "TTYINITDELAY=ttyUSB1:300\n";
  write_current_paramset();
  EXPECT_EQ(read(ini()), expect);
  // Header, start command, single values, LOGIT, ACCESS-RPC, ttyACM0 and ttyUSB1 lines, 74 in all.
  EXPECT_EQ(lines(read(ini())).size(), 1u + 1u + 56u + 2u + 2u + 3u + 9u);

  // The argument is read completely before start_with truncates the same file.
  start_with(read(ini()));  // and once more: nothing changes
  write_current_paramset();
  EXPECT_EQ(read(ini()), expect);
  EXPECT_EQ(find_tty_setting("ttyUSB1")->flags & TTYSET_MAPLE, 0);  // MAPLE is not written
}

TEST_F(IniFile, HideOnlyTtyGetsABareTtyparamLine) {
  start_with("TTYHIDE=ttyUSB3\n");
  // TTYHIDE alone leaves the connection of all USB devices switched on. The bare TTYPARAM line
  // written below switches it off at the next reading, and because it carries no serial parameters
  // cflag stays 0.
  EXPECT_EQ(connect_all_usb, 1);
  write_current_paramset();
  std::string text = read(ini());
  EXPECT_NE(text.find("\nTTYHIDE=ttyUSB3\nTTYPARAM=ttyUSB3\n"), std::string::npos) << text;
  start_with(text);
  const tty_setting* s = find_tty_setting("ttyUSB3");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->cflag, 0u);
  EXPECT_EQ(s->flags, TTYSET_HIDE);
  EXPECT_EQ(connect_all_usb, 0);
}

TEST_F(IniFile, ExportFileCarriesTheEffectivePorts) {
  std::ofstream(tmp + "/sys/etc/rega.conf") << "HttpListenerPort=8183\nXmlRpcServerPort=32001\n";
  // An empty script port lets the export take 8183 from rega.conf instead of the 8181 from SetUp.
  // Only the export shows the port found this way; the ini file is written back with both keys
  // still empty.
  start_with("HM-SCRIPT-PORT=\nUSERACCESS=2+\n");
  auto exported = lines(read(export_file()));
  ASSERT_EQ(exported.size(), 56u);
  EXPECT_EQ(exported[2], "8183");
  EXPECT_EQ(exported[3], "32001");
  EXPECT_EQ(exported[11], "2+");
  write_current_paramset();
  EXPECT_NE(read(ini()).find("\nHM-SCRIPT-PORT=\nHM-REGA-PORT=\n"), std::string::npos);

  // A port given in the ini file wins over the one in rega.conf.
  start_with("HM-SCRIPT-PORT=9100\n");
  EXPECT_EQ(lines(read(export_file()))[2], "9100");
}

TEST_F(IniFile, StartupCommandsRunWhileReading) {
  std::string flag = tmp + "/started";
  start_with("STARTUPCMD=touch " + flag + "\n");
  // The file is checked without any waiting, so the command has to be finished when read_paramset
  // returns.
  EXPECT_TRUE(fs::exists(flag));
  ASSERT_EQ(startupcmd_list.size(), 1u);
}

TEST_F(IniFile, RewriteReplacesTheFileWhole) {
  start_with("LOGLEVEL=2\n");
  // The mode is narrowed here so that the check below can tell whether the rewritten file took it
  // over.
  chmod(ini().c_str(), 0600);
  set_param(P_LOGLEVEL, "3", 0);
  write_current_paramset();
  struct stat st;
  ASSERT_EQ(stat(ini().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_NE(read(ini()).find("\nLOGLEVEL=3\n"), std::string::npos);
  int entries = 0;
  for (const auto& e : fs::directory_iterator(rootdir)) entries += e.is_regular_file();
  EXPECT_EQ(entries, 1);  // no temporary file left behind

  // Writing to a missing folder must neither create it nor end the process, and a null path is
  // accepted as well.
  rootdir = tmp + "/no/such/dir/";
  write_current_paramset();  // logged, nothing else
  write_proxy_params((tmp + "/no/such/dir/x").c_str());
  write_proxy_params(nullptr);
  EXPECT_FALSE(fs::exists(tmp + "/no"));
}

TEST_F(IniFile, CheckParamsRunsAChildThatEnds) {
  // Older children are collected first, so that the waitpid below can only return the one started
  // by check_params.
  while (waitpid(-1, nullptr, 0) > 0) {
  }
  set_param(P_LOGFILE, tmp + "/qovd.log", 0);
  set_param(P_LOGFILEMOVE, tmp + "/archive", 0);
  check_params();
  int status = -1;
  // Waiting before the log is read makes sure that the child's last line is already in it.
  pid_t pid = waitpid(-1, &status, 0);
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::string log = read(tmp + "/qovd.log");
  EXPECT_NE(log.find("check_params: fork(" + std::to_string(pid) + ") parent"), std::string::npos) << log;
  EXPECT_NE(log.find("check_params: fork() child exit"), std::string::npos) << log;
}

// A configuration file that is no regular file is never read: a FIFO would
// hang the start for ever, a link to a device would grow without end. It
// counts as missing; the defaults are used.
TEST_F(IniFile, FifoAndDeviceAreTreatedAsMissing) {
  for (const std::string kind : {"fifo", "device"}) {
    // The FIFO of the first round must go before the link is made. Removing a link leaves its
    // target alone.
    fs::remove(ini());
    if (kind == "fifo")
      ASSERT_EQ(mkfifo(ini().c_str(), 0600), 0);
    else
      fs::create_symlink("/dev/zero", ini());
    // Reading happens in a child with a limit of 5000 ms, so a hang fails this test and does not
    // block the whole run. Exit code 3 marks a reading that ended but changed the value.
    const int status = qovtest::run_in_child([&] {
      cleanup_params();
      read_paramset();
      _exit(std::string(par(P_LOGLEVEL)) == param_default(P_LOGLEVEL) ? 0 : 3);
    }, 5000);
    EXPECT_EQ(status, 0) << kind << ": -1 is a start that hung";
  }
}

// Over-long lines are passed over without being kept, however long.
TEST_F(IniFile, HugeLineIsSkippedWithoutKeepingIt) {
  // The settings on both sides of the 20 million characters must be read, which shows that
  // skipping stops at the right newline.
  start_with("LOGLEVEL=3\nLOGFILEMOVE=" + std::string(20'000'000, 'x') + "\nHTTP-REFRESH=7\n");
  EXPECT_STREQ(par(P_LOGLEVEL), "3");
  EXPECT_STREQ(par(P_LOGFILEMOVE), "");
  EXPECT_STREQ(par(P_HTTP_REFRESH), "7");
}

// A stop request ends the reading at once; what was read stays.
TEST_F(IniFile, StopRequestEndsTheReading) {
  std::ofstream(ini()) << "LOGLEVEL=3\nHTTP-REFRESH=7\n";
  // The defaults are set here because read_ini_file is called directly, without the steps of
  // start_with.
  init_params_with_defaults();
  // The flag is up before the first line, so not even LOGLEVEL=3 is taken. It is global and must
  // be cleared again, or later readings would stop too.
  stop_requested = 1;
  EXPECT_EQ(read_ini_file(ini()), 1);
  stop_requested = 0;
  EXPECT_STREQ(par(P_LOGLEVEL), param_default(P_LOGLEVEL).c_str());
}

// ACCESS-RPC lines are taken in n log n: a long list costs well under a second.
TEST_F(IniFile, LongAccessRpcListReadsQuickly) {
  std::string text;
  for (int i = 0; i < 100000; i++)
    text += "ACCESS-RPC=10." + std::to_string((i * 7919) % 256) + "." + std::to_string(i / 256 % 256) + "." +
            std::to_string(i % 256) + "\n";
  auto started = std::chrono::steady_clock::now();
  start_with(text);
  auto elapsed = std::chrono::steady_clock::now() - started;
  EXPECT_GT(rpcaccess_list.size(), 50000u);
  EXPECT_LT(elapsed, std::chrono::seconds(8)) << "a list kept sorted by insertion takes minutes here";
}
