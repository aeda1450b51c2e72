// The stand-in controller program, run as a child against a FakeCcu that
// plays the daemon's RPC port.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/harness/daemon_harness.h"
#include "tests/harness/fake_ccu.h"
#include "tests/harness/raw_rpc_client.h"

using namespace qovtest;

namespace {

// Reads the child's output until it holds text or the deadline passes.
bool read_until(int fd, std::string& out, const std::string& text, int timeout_ms) {
  long long deadline = now_ms() + timeout_ms;
  while (out.find(text) == std::string::npos) {
    long long left = deadline - now_ms();
    pollfd p{fd, POLLIN, 0};
    if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) return false;
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    out.append(buf, static_cast<size_t>(n));
  }
  return true;
}

TEST(StandinCcu, RegistersPrintsEventsAndUnregisters) {
  FakeCcu daemon;  // stands for the daemon's RPC port
  ASSERT_TRUE(daemon.start());
  auto root = std::filesystem::temp_directory_path() / ("qov_standin_" + std::to_string(getpid()));
  std::filesystem::create_directories(root);
  std::vector<std::string> args = {QOVD_BIN_DIR "/qovd-standin-ccu",
                                   "-p", std::to_string(daemon.port(CcuProcess::Logic)),
                                   "-w", "0", "-f", "0", "-s", "0", "-l", "0",  // free ports
                                   "-S", "0",
                                   "-i", "demo"};
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(out[1], 1);
    setenv("QOVD_SYSROOT", root.c_str(), 1);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  std::string text;
  ASSERT_TRUE(read_until(out[0], text, "registered", 5000)) << text;
  // The logic layer's port, as printed.
  const std::string listening = "listening ReGaHss xmlrpc_bin://127.0.0.1:";
  size_t at = text.find(listening);
  ASSERT_NE(at, std::string::npos) << text;
  uint16_t logic = static_cast<uint16_t>(std::stoi(text.substr(at + listening.size())));
  ASSERT_TRUE(daemon.wait_calls(CcuProcess::Logic, "init", 1));
  EXPECT_EQ(daemon.calls()[0].params,
            (std::vector<Value>{v_str("xmlrpc_bin://127.0.0.1:" + std::to_string(logic)), v_str("demo")}));
  EXPECT_TRUE(std::filesystem::exists(root / "usr/local/etc/config/InterfacesList.xml"));

  // What the daemon would send to its receiver.
  EXPECT_TRUE(rpc_exchange(logic, encode_event_multicall({{"demo", "QOV2801001:1", "STATE", v_bool(true)}})));
  EXPECT_TRUE(read_until(out[0], text, "event ReGaHss demo QOV2801001:1 STATE true\n", 3000)) << text;

  kill(pid, SIGTERM);
  int status = -1;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ASSERT_TRUE(daemon.wait_calls(CcuProcess::Logic, "init", 2));
  EXPECT_EQ(daemon.calls(CcuProcess::Logic, "init")[1].params[1], v_str(""));
  close(out[0]);
  std::filesystem::remove_all(root);
}

TEST(StandinCcu, KeepsTheAnnouncedDevicesAndAnswersThePagesQueriesWithThem) {
  FakeCcu daemon;
  ASSERT_TRUE(daemon.start());
  auto root = std::filesystem::temp_directory_path() / ("qov_standin_book_" + std::to_string(getpid()));
  std::filesystem::create_directories(root);
  const uint16_t script_port = free_port();
  std::vector<std::string> args = {QOVD_BIN_DIR "/qovd-standin-ccu",
                                   "-p", std::to_string(daemon.port(CcuProcess::Logic)),
                                   "-w", "0", "-f", "0", "-s", "0", "-l", "0",
                                   "-S", std::to_string(script_port)};
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(out[1], 1);
    setenv("QOVD_SYSROOT", root.c_str(), 1);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  std::string text;
  ASSERT_TRUE(read_until(out[0], text, "registered", 5000)) << text;
  const std::string listening = "listening ReGaHss xmlrpc_bin://127.0.0.1:";
  const uint16_t logic = static_cast<uint16_t>(std::stoi(text.substr(text.find(listening) + listening.size())));

  auto description = [](const std::string& address, const std::string& type) {
    return v_struct({{"ADDRESS", v_str(address)}, {"TYPE", v_str(type)}});
  };
  ASSERT_TRUE(rpc_exchange(logic, encode_request("newDevices", {v_str("standin"), v_array({
                                      description("QOV2801001", "HM-RC-19"), description("QOV2801001:1", "KEY"),
                                      description("QOV0200004", "HM-LC-Sw1-Pl")})})));
  ASSERT_TRUE(read_until(out[0], text, "devices: QOV0200004(HM-LC-Sw1-Pl) QOV2801001(HM-RC-19)\n", 3000)) << text;
  auto script = [&](const std::string& body) {
    const int fd = connect_tcp(script_port);
    write_all(fd, "POST /tclrega.exe HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    std::string answer;
    read_until_closed(fd, 3000, &answer);
    close(fd);
    return answer.substr(answer.find("\r\n\r\n") + 4);
  };
  // The daemon names a new device; the device list script then lists both.
  script("string sDevAddr = \"QOV2801001\";\nstring sDevName = \"Pumpe\";\noDev.Name(sDevName);");
  const std::string list_script = "if (oDev.ReadyConfig() == false) { sState = \"?\"; }";
  EXPECT_EQ(script(list_script),
            "QOV0200004\t+ HM-LC-Sw1-Pl QOV0200004\r\nQOV2801001\t+ Pumpe\r\n<xml><id>DONE</id></xml>");
  ASSERT_TRUE(rpc_exchange(logic, encode_request("deleteDevices", {v_str("standin"), v_array({v_str("QOV2801001")})})));
  ASSERT_TRUE(read_until(out[0], text, "devices: QOV0200004(HM-LC-Sw1-Pl)\n", 3000)) << text;
  EXPECT_EQ(script(list_script), "QOV0200004\t+ HM-LC-Sw1-Pl QOV0200004\r\n<xml><id>DONE</id></xml>");
  EXPECT_NE(script("ret=system.Name();").find("<ret>Stand-in CCU</ret>"), std::string::npos);

  kill(pid, SIGTERM);
  int status = -1;
  waitpid(pid, &status, 0);
  close(out[0]);
  std::filesystem::remove_all(root);
}

}  // namespace
