// The daemon's loop while the controller's script engine takes every script
// and never answers: 20 FS20 relay telegrams in a row from a stick on a
// pseudo-terminal, each relayed as a script to the engine, while another
// client runs getValue round trips on its own connection. Printed: the
// slowest and the median round trip during the silent engine's time, the
// same with an answering engine as the limit of this machine in this run,
// how long the 20 scripts took to reach the engine, and how many relay
// commands gave up, logged.
// Goal: slowest round trip under 50 ms; every relay gives up after its
// time-out, logged.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_daemon.h"
// The stand-ins are built from their sources here: the benchmarks do not
// link the test harness.
#include "tests/harness/fake_script_engine.cpp"
#include "tests/harness/pty_stick.cpp"

namespace {

using namespace bench;

constexpr int TELEGRAMS = 20;
constexpr const char* GIVEN_UP = "gave no answer, relay command given up";

// A MASTER paramset of one text member, BIN-RPC encoded.
std::string text_struct(const std::string& key, const std::string& value) {
  return word(0x101) + word(1) + word(static_cast<uint32_t>(key.size())) + key + str_value(value);
}

std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

size_t relay_scripts(FakeScriptEngine& engine) {
  size_t n = 0;
  for (const std::string& s : engine.scripts()) n += s.rfind("dom.GetObject(1240).State(", 0) == 0;
  return n;
}

struct round_trips {
  double slowest_ms = 0, median_ms = 0;
  size_t count = 0;
};

// getValue round trips on one connection for the given time, beginning
// after `start` has run (the telegrams); `each` runs after every round trip.
template <class Start, class Each>
round_trips measure(int fd, double seconds, Start start, Each each) {
  const std::string req = request("getValue", {str_value("QOV0500004:1"), str_value("STATE")});
  std::vector<double> ms;
  std::string answer;
  start();
  const auto t0 = clock_type::now();
  while (seconds_since(t0) < seconds) {
    const auto t = clock_type::now();
    if (!exchange(fd, req, answer)) break;
    ms.push_back(seconds_since(t) * 1000);
    each();
  }
  round_trips r;
  if (ms.empty()) return r;
  std::sort(ms.begin(), ms.end());
  r.slowest_ms = ms.back();
  r.median_ms = ms[ms.size() / 2];
  r.count = ms.size();
  return r;
}

}  // namespace

int main() {
  daemon_run daemon;
  if (!daemon.prepare()) return 1;
  const std::string sysroot = (daemon.base / "sysroot").string();
  std::filesystem::create_directories(sysroot + "/dev");
  qovtest::pty_stick stick;
  if (!stick.ok()) return 1;
  stick.answer_like_cul();
  stick.link_as(sysroot + "/dev/ttyACM0");
  stick.start();
  FakeScriptEngine engine;
  engine.set_answer("ABC0123456:1|SWITCH 1234|STATE 1240|ON_TIME 1241");
  std::filesystem::copy_file(std::string(QOVD_SOURCE_DIR) + "/data/qovd.inc", daemon.root() / "qovd.inc");
  const std::filesystem::path log = daemon.root() / "qovd.log";
  std::ofstream(daemon.root() / "qovd.ini", std::ios::app)
      << "LOGFILE=" << log.string() << "\nLOGLEVEL=0\nLOGSIZE=0\nTTYADD=ttyACM0\nTTYASSIGN=ttyACM0:QOV\nHM-HOST=127.0.0.1\nHM-SCRIPT-PORT="
      << engine.port() << "\n";
  std::ofstream(daemon.root() / "qovd.ps") << "0 0\n2.13.1 0\n05 00004 HM-WS550STH-I\n1 0 ''\n CODE '' '112233' '' '' ''\n"
                                              " TRANS 0 0 0 0 0 0 0 0 0 0\nEOF\n";
  daemon.start();
  if (!daemon.wait_port(daemon.rpc_port) || !stick.wait_for("T01", 10000)) {
    std::fprintf(stderr, "bench_script_engine: the daemon or its stick did not come up\n");
    return 1;
  }
  const int fd = connect_to(daemon.rpc_port);
  std::string answer;
  if (fd < 0 ||
      !exchange(fd, request("putParamset", {str_value("QOV0500004:1"), str_value("MASTER"),
                                            text_struct("HMSERIAL", "ABC0123456:1")}),
                answer)) {
    std::fprintf(stderr, "bench_script_engine: putParamset failed\n");
    return 1;
  }
  // The target is known once a telegram makes its script.
  const auto warm = clock_type::now();
  while (relay_scripts(engine) == 0 && seconds_since(warm) < 10) {
    stick.send_line("F1122331100");
    usleep(200000);
  }
  usleep(500000);
  auto telegrams = [&] {
    for (int i = 0; i < TELEGRAMS; i++) stick.send_line(i % 2 ? "F1122331100" : "F1122330000");
  };

  // The limit: the same with an answering engine.
  size_t before = relay_scripts(engine);
  const round_trips answering = measure(fd, 2.0, telegrams, [] {});
  const size_t answered_scripts = relay_scripts(engine) - before;

  engine.set_silent();
  before = relay_scripts(engine);
  const auto sent = clock_type::now();
  double all_out_s = -1;
  size_t checks = 0;
  const round_trips silent = measure(fd, 8.0, telegrams, [&] {
    // Now and then: have the 20 scripts reached the engine?
    if (all_out_s < 0 && ++checks % 64 == 0 && relay_scripts(engine) - before >= TELEGRAMS)
      all_out_s = seconds_since(sent);
  });
  const auto wait_given_up = clock_type::now();
  while (count_of(read_text(log), GIVEN_UP) < TELEGRAMS && seconds_since(wait_given_up) < 20) usleep(100000);
  const size_t given_up = count_of(read_text(log), GIVEN_UP);
  close(fd);

  std::printf("Script engine silent, %d FS20 relay telegrams in a row (Release build)\n", TELEGRAMS);
  std::printf("  answering engine: getValue slowest %7.2f ms, median %.3f ms (%zu round trips, %zu scripts)\n",
              answering.slowest_ms, answering.median_ms, answering.count, answered_scripts);
  std::printf("  silent engine:    getValue slowest %7.2f ms, median %.3f ms (%zu round trips)   (goal 50 ms)\n",
              silent.slowest_ms, silent.median_ms, silent.count);
  std::printf("  silent / answering slowest round trip  %.2f\n",
              answering.slowest_ms > 0 ? silent.slowest_ms / answering.slowest_ms : 0.0);
  if (all_out_s >= 0)
    std::printf("  all %d scripts at the engine within %.1f s of the telegrams\n", TELEGRAMS, all_out_s);
  else
    std::printf("  only %zu of %d scripts at the engine after %.1f s\n", relay_scripts(engine) - before, TELEGRAMS,
                seconds_since(sent));
  std::printf("  relay commands given up, logged: %zu of %d   (goal all)\n", given_up, TELEGRAMS);
  return 0;
}
