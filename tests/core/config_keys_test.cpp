/*
 * Checks what each configuration key does with its value, from the key tables to the settings the
 * rest of the program reads. Values go in through set_param, as single values with a P_ number or
 * as repeatable lines with an MP_ number. Single values are read back with par; the repeatable
 * ones fill global lists such as serdev, le_root and rpcaccess_list, and some keys also change the
 * environment or global ports. The fixture builds a temporary root and loads the defaults before
 * each test, because this state is global.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <termios.h>
#include <cctype>
#include <cstdio>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/ini_file.h"
#include "core/log.h"

namespace fs = std::filesystem;

namespace {
class ConfigKeys : public ::testing::Test {
 protected:
  std::string tmp;
  void SetUp() override {
    // mkdtemp writes the final name into the template, so it has to be a writable array.
    char tmpl[] = "/tmp/qovcfgXXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    tmp = tmpl;
    fs::create_directories(tmp + "/sys/etc");
    setenv("QOVD_SYSROOT", (tmp + "/sys").c_str(), 1);
    // Must be set before the defaults are loaded, because the default of P_WEBCAMCONFIG is built
    // from it.
    rootdir = tmp + "/root/";
    // An empty port key leaves these globals as they are, so the tests need known starting values.
    hm_scriptport = 8181;
    hm_regaport = 1999;
    // cleanup_params empties the repeatable keys but keeps the single values; those are reset by
    // loading the defaults.
    cleanup_params();
    init_params_with_defaults();
  }
  void TearDown() override {
    // The log may lie in the folder that is deleted below, so logging to it stops first.
    set_param(P_LOGFILE, "", 0);
    unsetenv("QOVD_SYSROOT");
    fs::remove_all(tmp);
  }
  const tty_setting& tty(const char* name) {
    const tty_setting* s = find_tty_setting(name);
    if (!s) ADD_FAILURE() << "no setting " << name;
    // Returned after a recorded failure, so the caller can go on without following a null pointer.
    static tty_setting none;
    return s ? *s : none;
  }
  std::string log_text() {
    // A log file that does not exist gives an empty text.
    std::stringstream ss;
    ss << std::ifstream(tmp + "/qovd.log").rdbuf();
    return ss.str();
  }
};
}  // namespace

TEST_F(ConfigKeys, DefaultsOfTheKeyTable) {
  EXPECT_STREQ(param_text[0].key, "LISTENPORT");
  EXPECT_STREQ(param_text[55].key, "KLF200-HSM-CHK");
  struct {
    int key;
    const char* value;
  } defaults[] = {{P_LISTENPORT, "8700"},
                  {P_HM_HOST, "127.0.0.1"},
                  {P_HM_SCRIPT_PORT, ""},
                  {P_RPCPORT, "8701"},
                  {P_RCVLOGSIZE, "10000"},
                  {P_QOVINITCMD, "X21"},
                  {P_LOGSIZE, "1000000"},
                  {P_DEVTIMEFORMAT, "%Y-%m-%dT%X"},
                  {P_SYSLOGFILENAME, "/var/log/messages"},
                  {P_ADDRESS_BUFFER, "120"},
                  {P_CELVANO_CMD, "/etc/config/addons/vn/celvano"},
                  {P_WEBCAMSNAPSHOT, "/tmp/snapshots"},
                  {P_DFU_FLASH, "./dfu-programmer $TARGET$ flash $HEXFILE$"},
                  {P_LEVELFILTER, "0"},
                  {P_KLF200_HSM_CHK, ""}};
  for (const auto& d : defaults) EXPECT_STREQ(par(d.key), d.value) << param_text[d.key].key;
  EXPECT_EQ(par(P_WEBCAMCONFIG), rootdir + "webcamconfig.ini");
  for (int k = 0; k < PARAM_COUNT; k++) {
    // These are positions in the key table. A key inserted in the middle shifts them, and the P_
    // numbers, the two key checks above and these lists have to move with it.
    bool hidden = k == 6 || k == 10 || k == 52 || k == 53 || k == 54;
    bool start_only = k <= 5;
    EXPECT_EQ(param_text[k].flags, (hidden ? 3u : start_only ? 0u : 1u)) << param_text[k].key;
  }
  EXPECT_EQ(log_ring.log_buffer_size, 10000u);
}

TEST_F(ConfigKeys, MultiValueKeyNames) {
  // Unknown names give 0 here but -1 from get_param_index, where 0 is the valid index of
  // LISTENPORT. Upper and lower case are distinct.
  EXPECT_EQ(get_multipar_id("TTYPARAM"), 101);
  EXPECT_EQ(get_multipar_id("LOGIT"), 113);
  EXPECT_EQ(get_multipar_id("ACCESS-RPC"), 115);
  EXPECT_EQ(get_multipar_id("LOGLEVEL"), 0);
  EXPECT_EQ(get_multipar_id("ttyparam"), 0);
  EXPECT_STREQ(get_multipar_key(111), "TTYASSIGN");
  EXPECT_STREQ(get_multipar_key(114), "ERROR");
  EXPECT_EQ(get_param_index("HM-HOST"), 1);
  EXPECT_EQ(get_param_index("TTYPARAM"), -1);
}

// Every key of both tables is found with its own number, and a text one
// character short or long of a key, or in another case, is no key.
TEST_F(ConfigKeys, EveryKeyTextFindsItsNumber) {
  auto misses = [](const std::string& key) {
    // Near misses of a key: one character short, one too many, a blank behind it, and all in lower
    // case. They catch a lookup that compares just a prefix or ignores case.
    std::string lower = key;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return std::vector<std::string>{key.substr(0, key.size() - 1), key + "X", key + " ", lower};
  };
  for (int k = 0; k < PARAM_COUNT; k++) {
    EXPECT_EQ(get_param_index(param_text[k].key), k) << param_text[k].key;
    // The two tables must not share a name, or it would be unclear how a line is to be read.
    EXPECT_EQ(get_multipar_id(param_text[k].key), 0) << param_text[k].key;
    for (const std::string& miss : misses(param_text[k].key))
      EXPECT_EQ(get_param_index(miss.c_str()), -1) << miss;
  }
  for (const multipar_def& m : multipar_text) {
    EXPECT_EQ(get_multipar_id(m.key), m.id) << m.key;
    EXPECT_EQ(get_param_index(m.key), -1) << m.key;
    for (const std::string& miss : misses(m.key)) EXPECT_EQ(get_multipar_id(miss.c_str()), 0) << miss;
  }
  EXPECT_EQ(get_param_index(""), -1);
  EXPECT_EQ(get_multipar_id(""), 0);
}

TEST_F(ConfigKeys, TtyParamSpeedAndFormat) {
  // A speed that is not in the table goes to the nearest one, and upwards from the exact middle:
  // 99 gives 50, but 100 gives 150; 345599 gives 230400, but 345600 gives 460800. Without a format
  // 8N1 is used. No speed or speed 0 leaves cflag at 0, even if a format follows.
  struct {
    const char* value;
    uint32_t cflag;
    uint32_t iflag;
  } cases[] = {
      {"ttyUSB0:38400:8N1", B38400 | CS8, 0},
      {"ttyUSB0:57600:7E2CX", B57600 | CS7 | PARENB | CSTOPB | CRTSCTS, IXON | IXOFF | IXANY},
      {"ttyUSB0", 0, 0},
      {"ttyUSB0:0:8N1", 0, 0},
      {"ttyUSB0:115000", B115200 | CS8, 0},
      {"ttyUSB0:9000", B9600 | CS8, 0},
      {"ttyUSB0:99", B50 | CS8, 0},
      {"ttyUSB0:100", B150 | CS8, 0},
      {"ttyUSB0:345599", B230400 | CS8, 0},
      {"ttyUSB0:345600", B460800 | CS8, 0},
      {"ttyUSB0:9600:8O1", B9600 | CS8 | PARENB | PARODD, 0},
      {"ttyUSB0:9600:5N1", B9600 | CS5, 0},
      {"ttyUSB0:9600:6N1", B9600 | CS6, 0},
  };
  for (const auto& c : cases) {
    cleanup_params();
    // Stays 1 while there is no TTYPARAM line. The first one switches it off, even one without a
    // speed.
    EXPECT_EQ(connect_all_usb, 1);
    set_param(MP_TTYPARAM, c.value, 0);
    EXPECT_EQ(connect_all_usb, 0) << c.value;
    EXPECT_EQ(tty("ttyUSB0").cflag, c.cflag) << c.value;
    EXPECT_EQ(tty("ttyUSB0").iflag, c.iflag) << c.value;
  }
}

TEST_F(ConfigKeys, TtyKeysOfOnePort) {
  // 255 stands for NONE and also for a name that is not known, as "esp3" in lower case shows
  // below.
  set_param(MP_TTYASSIGN, "ttyUSB1:NONE", 0);
  EXPECT_EQ(tty("ttyUSB1").type, 255);
  EXPECT_FALSE(tty("ttyUSB1").assign_extra);
  set_param(MP_TTYASSIGN, "ttyUSB1:ESP3:x", 0);
  EXPECT_EQ(tty("ttyUSB1").type, 5);
  EXPECT_EQ(tty("ttyUSB1").assign_extra.value_or(""), "x");
  // Only the first two colons separate fields, so the rest may contain colons itself.
  set_param(MP_TTYASSIGN, "ttyUSB1:KLF200:pa:ss", 0);
  EXPECT_EQ(tty("ttyUSB1").type, 9);
  EXPECT_EQ(tty("ttyUSB1").assign_extra.value_or(""), "pa:ss");
  // An unknown name replaces the type 9 stored before instead of leaving it.
  set_param(MP_TTYASSIGN, "ttyUSB1:esp3", 0);
  EXPECT_EQ(tty("ttyUSB1").type, 255);

  set_param(MP_TTYINIT, "ttyUSB0:X21:T01", 0);
  EXPECT_EQ(tty("ttyUSB0").init_text.value_or(""), "X21:T01");
  set_param(MP_TTYINIT, "ttyUSB0:V", 0);
  EXPECT_EQ(tty("ttyUSB0").init_text.value_or(""), "V");
  // A line without text takes the earlier text away.
  set_param(MP_TTYINIT, "ttyUSB0", 0);
  EXPECT_FALSE(tty("ttyUSB0").init_text);

  struct {
    int key;
    const char* value;
    // A pointer to member lets one loop check different fields. Values outside the range are moved
    // to its edge and not wrapped: 70000 becomes 65535, where a plain cut to 16 bits would give
    // 4464, and -5 becomes 0.
    uint16_t tty_setting::*field;
    uint16_t expect;
  } limits[] = {
      {MP_TTYINITDELAY, "ttyUSB0:20000", &tty_setting::init_delay, 10000},
      {MP_TTYINITDELAY, "ttyUSB0:250", &tty_setting::init_delay, 250},
      {MP_TTYINITDELAY, "ttyUSB0:-5", &tty_setting::init_delay, 0},
      {MP_TTYHEX, "ttyUSB0:500", &tty_setting::hex_idle, 160},
      {MP_TTYHEX, "ttyUSB0:20", &tty_setting::hex_idle, 20},
      {MP_TTYHEX, "ttyUSB0", &tty_setting::hex_idle, 0},
      {MP_TTYMAXIDLE, "ttyUSB0:70000", &tty_setting::max_idle, 65535},
  };
  for (const auto& l : limits) {
    set_param(l.key, l.value, 0);
    EXPECT_EQ(tty("ttyUSB0").*l.field, l.expect) << l.value;
  }

  set_param(MP_TTYRAW, "ttyUSB0", 0);
  set_param(MP_TTYHIDE, "ttyUSB0", 0);
  set_param(MP_TTYDEFAULT, "ttyUSB0:ignored", 0);
  set_param(MP_TTYMAPLE, "ttyUSB0", 0);
  set_param(MP_TTYADD, "ttyUSB0", 0);
  // Each key adds its own bit and keeps the others. The HEX bit comes from the loop above and is
  // still set, although the last TTYHEX line had no idle time.
  EXPECT_EQ(tty("ttyUSB0").flags, TTYSET_HEX | TTYSET_RAW | TTYSET_HIDE | TTYSET_DEFAULT | TTYSET_MAPLE);
  EXPECT_EQ(tty("ttyUSB0").mark, TTYMARK_ADD);
  EXPECT_EQ(tty("ttyUSB0").cflag, 0u);  // no TTYPARAM: not to be opened
  // None of these keys counts as a TTYPARAM line, so the flag is unchanged.
  EXPECT_EQ(connect_all_usb, 1);
}

TEST_F(ConfigKeys, TtyMaxIdleModeAndCommand) {
  set_param(MP_TTYMAXIDLE, "ttyACM0:5", 0);
  EXPECT_EQ(tty("ttyACM0").max_idle, 5);
  EXPECT_EQ(tty("ttyACM0").alive_mode, 0);
  // The mode is stored one higher than written, 1 as 2 and 0 as 1, which leaves 0 for a line that
  // names no mode. The command is everything after the mode, colons included.
  set_param(MP_TTYMAXIDLE, "ttyACM0:5:1:X21:T01", 0);
  EXPECT_EQ(tty("ttyACM0").alive_mode, 2);
  EXPECT_EQ(tty("ttyACM0").alive_cmd.value_or(""), "X21:T01");
  set_param(MP_TTYMAXIDLE, "ttyACM0:6:0", 0);  // a mode without a command keeps the command
  EXPECT_EQ(tty("ttyACM0").max_idle, 6);
  EXPECT_EQ(tty("ttyACM0").alive_mode, 1);
  EXPECT_EQ(tty("ttyACM0").alive_cmd.value_or(""), "X21:T01");
  // Without a mode the line resets both the mode and the command.
  set_param(MP_TTYMAXIDLE, "ttyACM0:7", 0);
  EXPECT_EQ(tty("ttyACM0").alive_mode, 0);
  EXPECT_FALSE(tty("ttyACM0").alive_cmd);
}

TEST_F(ConfigKeys, TtySettingsAreSortedAndNamesBounded) {
  // Seven lines leave four settings: ttyUSB1 comes twice, and the two lines without a port name
  // are dropped.
  for (const char* v : {"ttyUSB1:9600", "ttyACM0", "ttyUSB0", "ttyUSB1", ":9600", "", "ttyVeryLongName:9600"})
    set_param(MP_TTYPARAM, v, 0);
  ASSERT_EQ(serdev.size(), 4u);
  EXPECT_EQ(serdev[0].name, "ttyACM0");
  EXPECT_EQ(serdev[1].name, "ttyUSB0");
  EXPECT_EQ(serdev[2].name, "ttyUSB1");
  EXPECT_EQ(serdev[3].name, "ttyVeryLo");  // at most 9 characters
  EXPECT_EQ(serdev[2].cflag, 0u);          // the later line replaces the port parameters
}

TEST_F(ConfigKeys, AccessRpcNormalisation) {
  // A trailing dot marks an address with fewer than four parts, which "192.168" and "192.168.*"
  // both become. Blanks are removed, and what follows a '*' is ignored. Empty parts, a part of
  // four digits, a fifth part and other characters lead to a refusal, and so does a '*' without a
  // number before it.
  struct {
    const char* in;
    const char* out;  // nullptr: refused
  } cases[] = {{"10.0.0.*", "10.0.0."}, {"10.0.0.1", "10.0.0.1"}, {"10..1", nullptr},
               {"1000.1", nullptr},     {"192.168", "192.168."}, {"192.168.*", "192.168."},
               {" 10 . 1 ", "10.1."},    {"1.2.3.4.5", nullptr},  {"abc", nullptr},
               {"*", nullptr},           {"1.2.3.4*x", "1.2.3.4"}, {"10.0.0.1/8", nullptr},
               {"7", "7."}};
  for (const auto& c : cases) {
    auto got = normalize_rpcaccess(c.in);
    if (c.out)
      EXPECT_EQ(got.value_or("refused"), c.out) << c.in;
    else
      EXPECT_FALSE(got) << c.in << " -> " << got.value_or("");
  }
  // Refused and blank lines add nothing, and the two spellings of 192.168 fall together, so three
  // of the seven remain.
  for (const char* v : {"192.168.*", "10.0.0.1", "192.168", "10..1", "", "   ", "10.0.0.*"})
    set_param(MP_ACCESS_RPC, v, 0);
  std::set<std::string> expect = {"10.0.0.", "10.0.0.1", "192.168."};
  EXPECT_EQ(rpcaccess_list, expect);
}

TEST_F(ConfigKeys, DevlogsizeAndWebcamFolders) {
  // A log size from 1 to 9999 is raised to 10000, while 0 and negative values stay as written. The
  // webcam folders lose their trailing slashes, so "/" becomes empty; P_TH_DIR keeps its slash.
  // Bytes outside ASCII must go before the slashes are cut: in the other order
  // "/tmp\x8f\x8f/\xf8//" would end as "/tmp/" and change again at the next load.
  struct {
    int key;
    const char* in;
    const char* out;
  } cases[] = {{P_DEVLOGSIZE, "500", "10000"},         {P_DEVLOGSIZE, "1", "10000"},
               {P_DEVLOGSIZE, "9999", "10000"},        {P_DEVLOGSIZE, "0", "0"},
               {P_DEVLOGSIZE, "+200000", "+200000"},   {P_DEVLOGSIZE, "10000", "10000"},
               {P_DEVLOGSIZE, "-5", "-5"},             {P_WEBCAMCACHE, "/tmp/x//", "/tmp/x"},
               {P_WEBCAMSNAPSHOT, "/snap/", "/snap"},  {P_WEBCAMCACHE, "/", ""},
               {P_WEBCAMCACHE, "", ""},                {P_TH_DIR, "/th/", "/th/"},
               // what a second load would trim is gone after the first
               {P_WEBCAMCACHE, "/tmp\x8f\x8f/\xf8//", "/tmp"}, {P_WEBCAMSNAPSHOT, "/snap/\xc3\xbc/", "/snap"}};
  for (const auto& c : cases) {
    set_param(c.key, c.in, 0);
    EXPECT_STREQ(par(c.key), c.out) << param_text[c.key].key << "=" << c.in;
  }
}

TEST_F(ConfigKeys, EnvironmentExport) {
  // An existing variable has to be overwritten.
  setenv("QOVD_TH_DIR", "old", 1);
  set_param(P_TH_DIR, "/var/th/", 0);
  EXPECT_STREQ(getenv("QOVD_TH_DIR"), "/var/th/");
  set_param(P_HM_HOST, "10.1.1.1", 0);
  EXPECT_STREQ(getenv("QOVD_HM_HOST"), "10.1.1.1");
  EXPECT_STREQ(getenv("QOVD_CELVANO_CMD"), "/etc/config/addons/vn/celvano");
  // An empty value is exported as an empty variable, not left out. The name gets the prefix QOVD_,
  // and '-' becomes '_'.
  EXPECT_STREQ(getenv("QOVD_KLF200_HSM_CHK"), "");
  // These keys must not reach the environment, where every child process could read them. The
  // variable is removed first, so that finding it would prove set_param had created it.
  for (int key : {P_USERLOGIN, P_ADD_INTERFACE, P_XMLDEBUG_LOG, P_INTERNAL, P_RPC_IDENTIFIER}) {
    std::string name = "QOVD_" + std::string(param_text[key].key);
    for (char& c : name)
      if (c == '-') c = '_';
    unsetenv(name.c_str());
    set_param(key, "1", 0);
    EXPECT_EQ(getenv(name.c_str()), nullptr) << name;
  }
}

// A value stored again and again stays what the environment shows, also
// after the variable was set or removed from outside, and a child started
// afterwards inherits it.
TEST_F(ConfigKeys, EnvironmentFollowsEveryNewValue) {
  for (int round = 0; round < 50; round++) {
    const std::string value = "/th/" + std::to_string(round);
    if (round == 10) setenv("QOVD_TH_DIR", "outside", 1);
    if (round == 20) unsetenv("QOVD_TH_DIR");
    set_param(P_TH_DIR, value, 0);
    ASSERT_STREQ(getenv("QOVD_TH_DIR"), value.c_str()) << round;
    // Storing an equal value must not leave the environment with a text that has been released or
    // replaced.
    set_param(P_TH_DIR, value, 0);  // the same value again
    ASSERT_STREQ(getenv("QOVD_TH_DIR"), value.c_str()) << round;
  }
  set_param(P_TH_DIR, "/child/sees/", 0);
  // The shell prints the variable, so the value is checked in the environment a child inherits and
  // not just through getenv.
  FILE* child = popen("printf %s \"$QOVD_TH_DIR\"", "r");
  ASSERT_NE(child, nullptr);
  char seen[64] = {};
  const size_t n = std::fread(seen, 1, sizeof seen - 1, child);
  pclose(child);
  EXPECT_EQ(std::string(seen, n), "/child/sees/");
}

TEST_F(ConfigKeys, ControllerPortsFromRegaConf) {
  set_param(P_HM_SCRIPT_PORT, "", 0);  // no rega.conf: the ports stay
  EXPECT_EQ(hm_scriptport, 8181);
  std::ofstream(tmp + "/sys/etc/rega.conf") << "# rega\nHttpListenerPortX\nHttpListenerPort=8183\n"
                                             << "XmlRpcServerPort = 31999\nHttpListenerPort=1\n";
  // An empty value is what makes set_param look into rega.conf; no port is named here.
  set_param(P_HM_SCRIPT_PORT, "", 0);
  set_param(P_HM_REGA_PORT, "", 0);
  EXPECT_EQ(hm_scriptport, 8181);  // the first line beginning with the name has no '='
  // Blanks around the '=' are accepted.
  EXPECT_EQ(hm_regaport, 31999);
  std::ofstream(tmp + "/sys/etc/rega.conf") << "HttpListenerPort=8183\nXmlRpcServerPort=0\n";
  set_param(P_HM_SCRIPT_PORT, "", 0);
  set_param(P_HM_REGA_PORT, "", 0);
  EXPECT_EQ(hm_scriptport, 8183);
  EXPECT_EQ(hm_regaport, 31999);  // 0 keeps the port
  // The port taken from the file goes into hm_scriptport alone; the parameter keeps its empty
  // text.
  EXPECT_STREQ(par(P_HM_SCRIPT_PORT), "");
  // A port given in the configuration wins over the 8183 that still stands in rega.conf.
  set_param(P_HM_SCRIPT_PORT, "9000", 0);
  EXPECT_EQ(hm_scriptport, 9000);
  EXPECT_STREQ(par(P_HM_SCRIPT_PORT), "9000");
}

TEST_F(ConfigKeys, StartupCommandsRunOnlyFromTheFile) {
  std::string ran = tmp + "/ran";
  // The last argument tells where the value comes from: 0 is the configuration file. With 1 the
  // command is stored but not run.
  set_param(MP_STARTUPCMD, "touch " + ran, 1);
  EXPECT_FALSE(fs::exists(ran));
  set_param(MP_STARTUPCMD, "touch " + ran, 0);
  EXPECT_TRUE(fs::exists(ran));
  set_param(MP_STARTUPCMD, "exit 3", 0);
  set_param(MP_STARTUPCMD, "", 0);
  // Both touch lines and the failing command are kept, in the order they were given; the empty one
  // is not.
  ASSERT_EQ(startupcmd_list.size(), 3u);
  EXPECT_EQ(startupcmd_list[2], "exit 3");
}

TEST_F(ConfigKeys, LogitRules) {
  // The words are device, datapoint and alias, separated by any number of blanks. Further words
  // are ignored, missing ones stay empty, and a line of blanks makes no rule.
  set_param(MP_LOGIT, "  QOV2800001:1 STATE  Light extra ", 0);
  set_param(MP_LOGIT, "dev", 0);
  set_param(MP_LOGIT, " \t ", 0);
  ASSERT_EQ(le_count, 2);
  ASSERT_EQ(le_root.size(), 2u);
  EXPECT_EQ(le_root[0].device, "QOV2800001:1");
  EXPECT_EQ(le_root[0].datapoint, "STATE");
  EXPECT_EQ(le_root[0].alias, "Light");
  EXPECT_EQ(le_root[1].device, "dev");
  EXPECT_EQ(le_root[1].datapoint, "");
}

TEST_F(ConfigKeys, CleanupKeepsSingleValues) {
  set_param(P_LOGLEVEL, "4", 0);
  set_param(MP_TTYPARAM, "ttyUSB0:9600", 0);
  set_param(MP_LOGIT, "a b c", 0);
  set_param(MP_ACCESS_RPC, "10.", 0);
  // Passed with 1, so the command is listed without being run.
  set_param(MP_STARTUPCMD, "true", 1);
  cleanup_params();
  EXPECT_TRUE(serdev.empty());
  EXPECT_TRUE(le_root.empty());
  EXPECT_EQ(le_count, 0);
  EXPECT_TRUE(rpcaccess_list.empty());
  EXPECT_TRUE(startupcmd_list.empty());
  // With the TTYPARAM line gone, the flag is back at its starting value.
  EXPECT_EQ(connect_all_usb, 1);
  EXPECT_STREQ(par(P_LOGLEVEL), "4");
}

TEST_F(ConfigKeys, SecretsAreMaskedInTraces) {
  // Logging has to be on before the secrets are set, or there would be no traces to check.
  set_param(P_LOGFILE, tmp + "/qovd.log", 0);
  set_param(MP_TTYASSIGN, "ttyUSB2:KLF200:TopSecret1", 0);
  // read_param takes a writable line, so a string literal cannot be passed.
  char line1[] = "TTYASSIGN=ttyUSB2:KLF200:TopSecret2";
  read_param(line1);
  char line2[] = "USERLOGIN=AdminName";
  read_param(line2);
  std::string log = log_text();
  // Searching for the common beginning finds either of the two secrets.
  EXPECT_EQ(log.find("TopSecret"), std::string::npos) << log;
  EXPECT_EQ(log.find("AdminName"), std::string::npos) << log;
  // The two traces write the line differently, one with '|' and one with ':', and both must be
  // masked.
  EXPECT_NE(log.find("set_param(MULTI:111): ttyUSB2|KLF200|****"), std::string::npos) << log;
  EXPECT_NE(log.find("read_param(TTYASSIGN=ttyUSB2:KLF200:****)"), std::string::npos) << log;
  // Masking concerns the log text alone; the stored setting keeps the real value.
  EXPECT_EQ(tty("ttyUSB2").assign_extra.value_or(""), "TopSecret2");
  EXPECT_STREQ(par(P_USERLOGIN), "AdminName");
  // Without a third field there is no secret, and the line comes back unchanged.
  EXPECT_EQ(mask_config_secret("ttyassign = a:ESP3"), "ttyassign = a:ESP3");
  EXPECT_EQ(mask_config_secret("LOGLEVEL=3"), "LOGLEVEL=3");
}

TEST_F(ConfigKeys, ReadParamFromFile) {
  std::string f = tmp + "/p.ini";
  // The temporary stream is closed at the end of the statement, so the file is complete before it
  // is read.
  std::ofstream(f) << "A=1\nKEYX\nKEY=a=b\r\nKEY=second\n";
  EXPECT_FALSE(readParamFromFile(f.c_str(), "KEY"));  // the first line beginning with KEY has no "="
  std::ofstream(f) << "A=1\nKEY=a=b\r\nKEY=second\n";
  // The value begins after the first '=' and may contain more of them. The carriage return is cut
  // off, and the first matching line wins.
  EXPECT_EQ(readParamFromFile(f.c_str(), "KEY").value_or("none"), "a=b");
  EXPECT_EQ(readParamFromFile(f.c_str(), "A").value_or("none"), "1");
  EXPECT_FALSE(readParamFromFile(f.c_str(), "B"));
  EXPECT_FALSE(readParamFromFile((tmp + "/missing").c_str(), "A"));
}

// Ports are numbers 1..65535; anything else is refused with a level-3 line
// and the default used (the controller's ports may stay empty).
TEST_F(ConfigKeys, PortKeysTakeOnlyPorts) {
  set_param(P_LOGFILE, tmp + "/qovd.log", 0);
  struct port_case {
    int key;
    const char* value;
    const char* stored;
  };
  const port_case cases[] = {
      {P_RPCPORT, "70000", "8701"},   {P_RPCPORT, "abc", "8701"},      {P_RPCPORT, "0", "8701"},
      {P_RPCPORT, "", "8701"},        {P_RPCPORT, "12x", "8701"},      {P_RPCPORT, "65535", "65535"},
      {P_RPCPORT, "1", "1"},          {P_LISTENPORT, "-1", "8700"},    {P_LISTENPORT, "8800", "8800"},
      {P_HM_SCRIPT_PORT, "99999", ""}, {P_HM_SCRIPT_PORT, "8183", "8183"}, {P_HM_REGA_PORT, "x", ""},
  };
  for (const port_case& c : cases) {
    set_param(c.key, c.value, 0);
    // A refused value is replaced by the key's default, which is an empty text for the two
    // controller ports.
    EXPECT_STREQ(par(c.key), c.stored) << param_text[c.key].key << "=" << c.value;
  }
  EXPECT_NE(log_text().find("RPCPORT=70000 is no port (1..65535): '8701' used"), std::string::npos) << log_text();
}

// A value is read as strtol reads it, whichever way it is taken.
TEST_F(ConfigKeys, NumericValuesReadAsStrtol) {
  for (const char* text : {"", "0", "7", "9", "10", " 5", "+3", "-4", "-", "x", "5x", "0x1F", "\t8", "123456"}) {
    // P_LEVELFILTER stores the text as given, so par_num meets signs, blanks and trailing letters.
    // In base 10 "0x1F" gives 0, "5x" gives 5 and "-" gives 0.
    set_param(P_LEVELFILTER, text, 0);
    EXPECT_EQ(par_num(P_LEVELFILTER), std::strtol(par(P_LEVELFILTER), nullptr, 10)) << '"' << text << '"';
  }
  // No value at all. (The key is read through a volatile: GCC 12 for armhf
  // otherwise warns of the emptied slot's text as maybe uninitialized.)
  volatile int key = P_LEVELFILTER;
  // Empties the slot itself, which differs from storing an empty text. par_num must return 0
  // without reading a value.
  param[key].reset();
  EXPECT_EQ(par_num(key), 0);
}
