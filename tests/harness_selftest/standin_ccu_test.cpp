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
  // The deadline is fixed once and each poll gets only what is left of it, so output that trickles
  // in cannot stretch the wait.
  long long deadline = now_ms() + timeout_ms;
  // The search covers everything collected so far, before any read. Text printed earlier therefore
  // matches at once, and a caller waiting for a new line needs a text that did not occur before.
  while (out.find(text) == std::string::npos) {
    long long left = deadline - now_ms();
    pollfd p{fd, POLLIN, 0};
    if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) return false;
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof buf);
    // Zero means the write end is closed, usually because the program ended; waiting longer would
    // bring nothing.
    if (n <= 0) return false;
    out.append(buf, static_cast<size_t>(n));
  }
  return true;
}

// The stand-in program started on a system root with free ports (the
// script engine's own unless the further arguments say otherwise), its logic
// layer's port and script engine at hand; ended with SIGTERM.
class standin_run {
 public:
  // Blocks until the program reports "registered", for at most 5 s. On any failure it returns
  // early with logic_ still 0, which is what ok() tests.
  standin_run(const std::filesystem::path& root, uint16_t daemon_port, const std::vector<std::string>& more = {})
      : script_port_(free_port()) {
    std::vector<std::string> args = {QOVD_BIN_DIR "/qovd-standin-ccu",
                                     "-p", std::to_string(daemon_port),
                                     "-w", "0", "-f", "0", "-s", "0", "-l", "0",
                                     "-S", std::to_string(script_port_)};
    // Further arguments go last, so a second "-S" follows the default one.
    args.insert(args.end(), more.begin(), more.end());
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      // Only standard output goes into the pipe; error output stays with the test's own.
      dup2(out[1], 1);
      setenv("QOVD_SYSROOT", root.c_str(), 1);
      std::vector<char*> argv;
      // The pointers refer to the strings in args, which must stay unchanged until execv has run.
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      // Reached only if execv failed. _exit skips the exit handlers and stream buffers copied from
      // the test process.
      _exit(127);
    }
    // The parent must drop its copy of the write end, or read would never report the end of the
    // output after the child is gone.
    close(out[1]);
    out_ = out[0];
    if (pid_ < 0 || !read_until(out_, text_, "registered", 5000)) return;
    const std::string listening = "listening ReGaHss xmlrpc_bin://127.0.0.1:";
    // The port is the number right behind the prefix; stoi stops at the first character that is no
    // digit. This relies on the "listening" line being printed before "registered".
    logic_ = static_cast<uint16_t>(std::stoi(text_.substr(text_.find(listening) + listening.size())));
  }
  // Stops the child while the pipe is still open, so that output during its shutdown does not hit
  // a pipe without a reader.
  ~standin_run() {
    stop();
    if (out_ >= 0) close(out_);
  }
  // Ends the program; its wait status.
  int stop() {
    // Stays -1 if there is no child to end. Setting pid_ to -1 after the wait makes a second call,
    // such as the destructor's after an explicit stop(), do nothing.
    int status = -1;
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, &status, 0);
      pid_ = -1;
    }
    return status;
  }
  bool ok() const { return logic_ != 0; }
  uint16_t logic() const { return logic_; }
  // Waits until the output holds the text.
  bool printed(const std::string& text) { return read_until(out_, text_, text, 3000); }
  const std::string& text() const { return text_; }
  // The body of the script engine's answer to a script.
  std::string script(const std::string& body) const {
    const int fd = connect_tcp(script_port_);
    write_all(fd, "POST /tclrega.exe HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    std::string answer;
    // The answer is complete when the script engine closes the connection; its Content-Length is
    // not looked at.
    read_until_closed(fd, 3000, &answer);
    close(fd);
    // The 4 skips the blank line "\r\n\r\n" between header and body.
    return answer.substr(answer.find("\r\n\r\n") + 4);
  }

 private:
  uint16_t script_port_;
  pid_t pid_ = -1;
  int out_ = -1;
  // 0 until the program has registered and its port has been read from the output.
  uint16_t logic_ = 0;
  // All output since the start; it is only added to, never cleared.
  std::string text_;
};

TEST(StandinCcu, RegistersPrintsEventsAndUnregisters) {
  FakeCcu daemon;  // stands for the daemon's RPC port
  ASSERT_TRUE(daemon.start());
  auto root = std::filesystem::temp_directory_path() / ("qov_standin_" + std::to_string(getpid()));
  std::filesystem::create_directories(root);
  // Overrides the script port and sets "demo" as the id the program registers with.
  standin_run standin(root, daemon.port(CcuProcess::Logic), {"-S", "0", "-i", "demo"});
  ASSERT_TRUE(standin.ok()) << standin.text();
  const uint16_t logic = standin.logic();  // as printed
  ASSERT_TRUE(daemon.wait_calls(CcuProcess::Logic, "init", 1));
  // The registered URL must carry the port the program printed, so both refer to the same
  // listener.
  EXPECT_EQ(daemon.calls()[0].params,
            (std::vector<Value>{v_str("xmlrpc_bin://127.0.0.1:" + std::to_string(logic)), v_str("demo")}));
  EXPECT_TRUE(std::filesystem::exists(root / "usr/local/etc/config/InterfacesList.xml"));

  // What the daemon would send to its receiver.
  EXPECT_TRUE(rpc_exchange(logic, encode_event_multicall({{"demo", "QOV2801001:1", "STATE", v_bool(true)}})));
  EXPECT_TRUE(standin.printed("event ReGaHss demo QOV2801001:1 STATE true\n")) << standin.text();

  const int status = standin.stop();
  // The program has to catch SIGTERM and exit with 0; being killed by the signal would make
  // WIFEXITED false.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ASSERT_TRUE(daemon.wait_calls(CcuProcess::Logic, "init", 2));
  // The second init comes from the shutdown and takes the subscription back.
  EXPECT_EQ(daemon.calls(CcuProcess::Logic, "init")[1].params[1], v_str(""));
  std::filesystem::remove_all(root);
}

Value description(const std::string& address, const std::string& type) {
  return v_struct({{"ADDRESS", v_str(address)}, {"TYPE", v_str(type)}});
}

// The tests expect the whole device list in answer to this fragment.
const std::string kListScript = "if (oDev.ReadyConfig() == false) { sState = \"?\"; }";
// Gives the device QOV2801001 the name "Pumpe"; address and name travel as the two string
// variables.
const std::string kNameScript = "string sDevAddr = \"QOV2801001\";\nstring sDevName = \"Pumpe\";\noDev.Name(sDevName);";

TEST(StandinCcu, KeepsTheAnnouncedDevicesAndAnswersThePagesQueriesWithThem) {
  FakeCcu daemon;
  ASSERT_TRUE(daemon.start());
  auto root = std::filesystem::temp_directory_path() / ("qov_standin_book_" + std::to_string(getpid()));
  std::filesystem::create_directories(root);
  {
    // The inner scope ends the program before the directory is removed below.
    standin_run standin(root, daemon.port(CcuProcess::Logic));
    ASSERT_TRUE(standin.ok()) << standin.text();
    ASSERT_TRUE(rpc_exchange(standin.logic(), encode_request("newDevices", {v_str("standin"), v_array({
                                        description("QOV2801001", "HM-RC-19"), description("QOV2801001:1", "KEY"),
                                        description("QOV0200004", "HM-LC-Sw1-Pl")})})));
    // Three descriptions were announced but two are listed: the channel QOV2801001:1 is not a
    // device of its own. The list is ordered by address, not by arrival.
    ASSERT_TRUE(standin.printed("devices: QOV0200004(HM-LC-Sw1-Pl) QOV2801001(HM-RC-19)\n")) << standin.text();
    // The daemon names a new device; the device list script then lists both.
    standin.script(kNameScript);
    // Each line is the address, a tab, "+ " and the name. QOV0200004 was never named, so its type
    // and address serve as the name.
    EXPECT_EQ(standin.script(kListScript),
              "QOV0200004\t+ HM-LC-Sw1-Pl QOV0200004\r\nQOV2801001\t+ Pumpe\r\n<xml><id>DONE</id></xml>");
    ASSERT_TRUE(rpc_exchange(standin.logic(),
                             encode_request("deleteDevices", {v_str("standin"), v_array({v_str("QOV2801001")})})));
    // The line break in the expected text matters: the earlier line with both devices begins the
    // same way but goes on after the first one.
    ASSERT_TRUE(standin.printed("devices: QOV0200004(HM-LC-Sw1-Pl)\n")) << standin.text();
    EXPECT_EQ(standin.script(kListScript), "QOV0200004\t+ HM-LC-Sw1-Pl QOV0200004\r\n<xml><id>DONE</id></xml>");
    EXPECT_NE(standin.script("ret=system.Name();").find("<ret>Stand-in CCU</ret>"), std::string::npos);
  }
  std::filesystem::remove_all(root);
}

// A controller keeps its devices and their names: the stand-in started
// again on the same system root still has them, and forgets a deleted one.
TEST(StandinCcu, KeepsItsDevicesAndNamesAcrossRuns) {
  FakeCcu daemon;
  ASSERT_TRUE(daemon.start());
  auto root = std::filesystem::temp_directory_path() / ("qov_standin_kept_" + std::to_string(getpid()));
  std::filesystem::create_directories(root);
  const std::string both = "QOV0200004\t+ HM-LC-Sw1-Pl QOV0200004\r\nQOV2801001\t+ Pumpe\r\n<xml><id>DONE</id></xml>";
  {
    standin_run standin(root, daemon.port(CcuProcess::Logic));
    ASSERT_TRUE(standin.ok()) << standin.text();
    ASSERT_TRUE(rpc_exchange(standin.logic(), encode_request("newDevices", {v_str("standin"), v_array({
                                        description("QOV2801001", "HM-RC-19"),
                                        description("QOV0200004", "HM-LC-Sw1-Pl")})})));
    ASSERT_TRUE(standin.printed("devices: QOV0200004(HM-LC-Sw1-Pl) QOV2801001(HM-RC-19)\n")) << standin.text();
    standin.script(kNameScript);
    ASSERT_EQ(standin.script(kListScript), both);
  }
  {
    // A new process on the same root: what it knows now can only come from what the first run left
    // there.
    standin_run standin(root, daemon.port(CcuProcess::Logic));
    ASSERT_TRUE(standin.ok()) << standin.text();
    // Searched without waiting, because the list must already be in the output collected up to
    // "registered".
    EXPECT_NE(standin.text().find("devices: QOV0200004(HM-LC-Sw1-Pl) QOV2801001(HM-RC-19)\n"), std::string::npos)
        << standin.text();
    EXPECT_EQ(standin.script(kListScript), both);
    // The daemon announces them again at its start: the names stay.
    ASSERT_TRUE(rpc_exchange(standin.logic(), encode_request("newDevices", {v_str("standin"), v_array({
                                        description("QOV2801001", "HM-RC-19")})})));
    // Only one device was announced again, without a name: the other one must stay listed and
    // "Pumpe" must not fall back to type and address.
    EXPECT_EQ(standin.script(kListScript), both);
    ASSERT_TRUE(rpc_exchange(standin.logic(),
                             encode_request("deleteDevices", {v_str("standin"), v_array({v_str("QOV0200004")})})));
    ASSERT_TRUE(standin.printed("devices: QOV2801001(HM-RC-19)\n")) << standin.text();
  }
  {
    standin_run standin(root, daemon.port(CcuProcess::Logic));
    ASSERT_TRUE(standin.ok()) << standin.text();
    // The third run shows that the deletion was kept as well, and that it left the other device's
    // name alone.
    EXPECT_EQ(standin.script(kListScript), "QOV2801001\t+ Pumpe\r\n<xml><id>DONE</id></xml>");
  }
  std::filesystem::remove_all(root);
}

}  // namespace
