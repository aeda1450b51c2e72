// Start-up behaviour of the real program that rests on the configuration
// files: the ini file written on an empty root, the settings export for the
// web front end, and the ports and access list taken from qovd.ini.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <sstream>
#include <string>
#include <vector>

#include "tests/harness/daemon_harness.h"

namespace {

// Starts the real daemon on a private root and checks what it makes of its configuration: the
// files it writes, their contents and permissions, and how its two ports treat a connection. The
// harness supplies the root, the ports and the ini file, which a test may remove or rewrite before
// a start. Whether a connection was admitted is judged by whether the daemon closes it within a
// given time. The list below holds the 56 keys that must each appear once in a newly written ini
// file.
const char* const single_value_keys[] = {
    "LISTENPORT",     "HM-HOST",        "HM-SCRIPT-PORT", "HM-REGA-PORT",    "RPCHOST",         "RPCPORT",
    "ADD-INTERFACE",  "HTTP-REFRESH",   "TERMINALLINES",  "RCVLOGSIZE",      "USERLOGIN",       "USERACCESS",
    "QOVINITCMD",     "LOGFILE",        "LOGLEVEL",       "LOGFLAGS",        "LOGSIZE",         "LOGFILEMOVE",
    "DEVLOGFILE",     "DEVLOGSIZE",     "DEVLOGMOVE",     "DEVLOGMOVE-HR",   "DEVLOGEXPORT",    "DEVTIMEFORMAT",
    "DEVDATAFORMAT",  "DEVLOGOLDALIAS", "SUBSCRIBE-RF",   "SUBSCRIBE-WR",    "AUTOSAVE",        "MOUNTCMD",
    "UMOUNTCMD",      "BACKUPCMD",      "SYSLOGFILENAME", "SYSLOGMOVE",      "SYSLOGMOVEDAILY", "HMSLOGFILENAME",
    "HMSLOGMOVE",     "HMSLOGMOVEDAILY", "TH-DIR",        "TH-DIR-FILTER",   "ADDRESS-BUFFER",  "CELVANO_CMD",
    "WEBCAMCONFIG",   "WEBCAMSNAPSHOT", "WEBCAMCACHE",    "QOVD-CHARTS",     "DFU-ERASE",       "DFU-FLASH",
    "DFU-START",      "REMOTE-PARAMS",  "REMOTE-CMD",     "LEVELFILTER",     "XMLDEBUG-LOG",    "INTERNAL",
    "RPC-IDENTIFIER", "KLF200-HSM-CHK",
};

// A newline at the end adds no extra entry, but an empty line in between counts as one: "a", an
// empty line and "b" give three. The check for 56 lines rests on this.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(StartupConfigE2E, FirstStartOnAnEmptyRootWritesTheIniFileWithEveryKey) {
  qovtest::daemon_harness env;
  env.remove_ini();  // the daemon then uses its default ports
  pid_t pid = env.start();
  std::string ini = env.root() + "qovd.ini";
  // Waits for content and not just for the file, which may exist before anything is written to it.
  ASSERT_TRUE(qovtest::wait_until([&] { return !qovtest::read_file(ini).empty(); }, 5000)) << env.stderr_of(pid);
  std::vector<std::string> lines = lines_of(qovtest::read_file(ini));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], ";INI-file for QovD");
  for (const char* key : single_value_keys) {
    // Matching the key with its "=" at the start of the line keeps similar keys apart: DEVLOGMOVE
    // does not count DEVLOGMOVE-HR, and LOGFILE does not count DEVLOGFILE.
    int found = 0;
    for (const auto& line : lines)
      if (line.rfind(std::string(key) + "=", 0) == 0) found++;
    EXPECT_EQ(found, 1) << key;
  }
}

TEST(StartupConfigE2E, SettingsExportHas56LinesAndOutlivesASigterm) {
  qovtest::daemon_harness env;
  std::string params = env.sys("/var/cache/qovd_params.ini");
  // One left by an older version, readable by all.
  qovtest::make_dirs(env.sys("/var/cache"));
  qovtest::write_file(params, "");
  // Sets the mode explicitly, so that the umask of the test run does not decide whether the old
  // file starts out readable by all.
  chmod(params.c_str(), 0644);
  pid_t pid = env.start_and_wait();
  ASSERT_GT(pid, 0);
  // The file was created empty above, so its existence proves nothing; only content shows that the
  // daemon has written it.
  ASSERT_TRUE(qovtest::wait_until([&] { return !qovtest::read_file(params).empty(); }, 5000));
  std::vector<std::string> lines = lines_of(qovtest::read_file(params));
  ASSERT_EQ(lines.size(), 56u);
  // It holds USERLOGIN: its owner's only.
  struct stat st {};
  ASSERT_EQ(stat(params.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(lines[0], std::to_string(env.http_port()));
  EXPECT_EQ(lines[5], std::to_string(env.rpc_port()));

  env.send_signal(pid, SIGTERM);
  // SIGTERM has to end in a normal exit with status 0, and both files must still be there
  // afterwards.
  EXPECT_EQ(env.wait_exit(pid, 5000), 0);
  EXPECT_TRUE(qovtest::file_exists(params));
  EXPECT_TRUE(qovtest::file_exists(env.pid_file()));
}

TEST(StartupConfigE2E, HttpListenerServesOnListenPortAndClosesEachConnection) {
  qovtest::daemon_harness env;
  pid_t pid = env.start_and_wait();
  ASSERT_GT(pid, 0);
  int fd = qovtest::connect_tcp(env.http_port(), 5000);
  ASSERT_GE(fd, 0);
  std::string request = "GET / HTTP/1.0\r\n\r\n";
  ASSERT_EQ(write(fd, request.data(), request.size()), static_cast<ssize_t>(request.size()));
  // Only the close by the daemon is checked, not the page it sends.
  EXPECT_TRUE(qovtest::read_until_closed(fd, 5000));
  close(fd);
}

TEST(StartupConfigE2E, RpcConnectionFromThisHostStaysOpen) {
  qovtest::daemon_harness env;
  pid_t pid = env.start_and_wait();
  ASSERT_GT(pid, 0);
  int fd = qovtest::connect_tcp(env.rpc_port(), 5000);
  ASSERT_GE(fd, 0);
  // False means that the daemon had not closed the connection after 600 ms.
  EXPECT_FALSE(qovtest::read_until_closed(fd, 600));
  close(fd);
}

TEST(StartupConfigE2E, RpcPeerOutsideAccessRpcIsRefusedListedPrefixIsAdmitted) {
  qovtest::daemon_harness env({"ACCESS-RPC=192.168.1.5"});
  pid_t pid = env.start_and_wait();
  ASSERT_GT(pid, 0);
  ASSERT_GE(qovtest::connect_tcp(env.rpc_port(), 5000), 0);  // the listener is up
  // Another loopback address as the source makes this host look like a different peer.
  int refused = qovtest::connect_tcp_from("127.0.0.2", env.rpc_port());
  if (refused < 0) GTEST_SKIP() << "127.0.0.2 not usable here";
  // A refused peer still gets its TCP connection; the refusal shows as a close soon afterwards.
  EXPECT_TRUE(qovtest::read_until_closed(refused, 3000));
  close(refused);
  env.send_signal(pid, SIGTERM);
  // The first daemon must be gone before the next start, which uses the same root, pid file and
  // ports.
  env.wait_exit(pid, 5000);

  env.write_ini({"ACCESS-RPC=127.0.0.*"});
  pid_t again = env.start_and_wait();
  ASSERT_GT(again, 0);
  ASSERT_GE(qovtest::connect_tcp(env.rpc_port(), 5000), 0);
  int admitted = qovtest::connect_tcp_from("127.0.0.2", env.rpc_port());
  // No skip here: the address was usable in the first half, so a failure now counts.
  ASSERT_GE(admitted, 0);
  EXPECT_FALSE(qovtest::read_until_closed(admitted, 600));
  close(admitted);
}

}  // namespace
