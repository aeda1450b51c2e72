// Whether a silent peer holds the loop: another client's slowest round trip
// while (a) a KLF 200 gateway leaves a GET_PARAMETER read unanswered during
// a getParamset, and (b) an ESP3 module, a wM-Bus module and a stick never
// answer their start-up for 60 s (the daemon reconnects them meanwhile).
// The minimal limit in the same run is the slowest round trip of the same
// client against the idle daemon; the goal is 50 ms.
//
// QOVD_BENCH_QOVD names another daemon binary to measure (an older build).
// QOVD_BENCH_SECONDS shortens the 60 s of (b).
#include <pty.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_daemon.h"
#include "tests/harness/fake_klf200.h"
#include "tests/harness/pty_stick.h"

namespace {

using bench::clock_type;

constexpr double GOAL_MS = 50.0;

double ms_since(clock_type::time_point t) { return bench::seconds_since(t) * 1000.0; }

// A client that calls the method on one connection until told to stop:
// its slowest round trip and its count.
struct prober {
  uint16_t port;
  std::string request;
  std::atomic<bool> go{true};
  double worst_ms = 0;
  long calls = 0;
  bool failed = false;
  void run() {
    const int fd = bench::connect_to(port);
    if (fd < 0) {
      failed = true;
      return;
    }
    std::string answer;
    while (go) {
      const auto t = clock_type::now();
      if (!bench::exchange(fd, request, answer)) {
        failed = true;
        break;
      }
      worst_ms = std::max(worst_ms, ms_since(t));
      calls++;
      usleep(2000);
    }
    close(fd);
  }
};

// The slowest of n round trips against the idle daemon.
double idle_worst(uint16_t port, const std::string& request, int n) {
  const int fd = bench::connect_to(port);
  double worst = 0;
  std::string answer;
  for (int i = 0; i < n && fd >= 0; i++) {
    const auto t = clock_type::now();
    if (!bench::exchange(fd, request, answer)) break;
    worst = std::max(worst, ms_since(t));
  }
  if (fd >= 0) close(fd);
  return worst;
}

std::string binary() {
  const char* other = std::getenv("QOVD_BENCH_QOVD");
  return other && *other ? other : std::string(QOVD_BIN_DIR) + "/qovd";
}

void start_daemon(bench::daemon_run& d, const std::vector<std::string>& ini, const std::string& store) {
  {
    std::ofstream f(d.root() / "qovd.ini", std::ios::app);
    for (const std::string& line : ini) f << line << "\n";
  }
  std::ofstream(d.root() / "qovd.ps") << store;
  std::filesystem::create_directories(d.base / "sysroot/dev");
  const std::string bin = binary();
  const std::string root_dir = d.root().string() + "/";
  const std::string sysroot = (d.base / "sysroot").string();
  std::fflush(stdout);
  d.pid = fork();
  if (d.pid == 0) {
    setenv("QOVD_SYSROOT", sysroot.c_str(), 1);
    if (!freopen("/dev/null", "w", stdout)) _exit(126);
    execl(bin.c_str(), "qovd", "-d", "-r", root_dir.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
}

void report(const char* what, double worst, double idle, long calls) {
  std::printf("%-58s slowest %8.1f ms (idle %5.1f ms, %ld calls) goal < %.0f ms: %s\n", what, worst, idle, calls,
              GOAL_MS, worst < GOAL_MS ? "met" : "MISSED");
}

int silent_klf200(double& idle_ms) {
  bench::daemon_run d;
  if (!d.prepare()) return 1;
  qovtest::fake_klf200 gw("bench-pw");
  qovtest::klf_node door;
  door.id = 3;
  door.name = "Door";
  gw.add_node(door);
  gw.add_scene({1, "Evening", {{3, 0, 0xC800}}});
  std::filesystem::create_directories(d.base / "sysroot/dev");
  gw.link_as((d.base / "sysroot/dev/ttyKLF").string());
  gw.start();
  start_daemon(d, {"TTYADD=ttyKLF", "TTYPARAM=ttyKLF:115200", "TTYASSIGN=ttyKLF:KLF200:bench-pw"},
               "0 0\n2.13.1 0\n19 01001 HM-LC-Bl1-FM\nEOF\n");
  if (!d.wait_port(d.rpc_port) || !gw.wait_command(0x040F, 40000)) {
    std::printf("KLF 200: the daemon or the gateway did not come up\n");
    return 1;
  }
  std::string answer;
  const int setup = bench::connect_to(d.rpc_port);
  // NODE 0 (the door) for the blind: a struct {NODE: 0}.
  const std::string node = bench::word(0x101) + bench::word(1) + bench::word(4) + "NODE" + bench::int_value(0);
  bench::exchange(setup, bench::request("putParamset", {bench::str_value("QOV1901001"), bench::str_value("MASTER"), node}),
                  answer);
  close(setup);
  // The gateway confirms the status request and never answers it.
  gw.on(0x0305, [](const qovtest::klf_frame& f) -> std::vector<qovtest::klf_frame> {
    return {{0x0306, {f.data[0], f.data[1], 1}}};
  });
  const std::string level = bench::request("getValue", {bench::str_value("QOV1901001:1"), bench::str_value("LEVEL")});
  const double idle = idle_worst(d.rpc_port, level, 200);
  idle_ms = idle;
  prober other{d.rpc_port, level};
  std::thread t([&] { other.run(); });
  usleep(50000);
  const int fd = bench::connect_to(d.rpc_port);
  const auto start = clock_type::now();
  bench::exchange(fd, bench::request("getParamset", {bench::str_value("QOV1901001:1"), bench::str_value("VALUES")}),
                  answer);
  const double read_ms = ms_since(start);
  close(fd);
  usleep(50000);
  other.go = false;
  t.join();
  std::printf("KLF 200 silent: getParamset of the node took %.0f ms (the gateway's 1.5 s)\n", read_ms);
  report("KLF 200 silent: another client's getValue meanwhile", other.worst_ms, idle, other.calls);
  return other.failed ? 1 : 0;
}

// The minimal limit is the idle figure of the first run: with silent modules
// on its ports no moment of this daemon is idle.
int silent_modules(double idle) {
  int seconds = 60;
  if (const char* s = std::getenv("QOVD_BENCH_SECONDS")) seconds = std::max(5, std::atoi(s));
  bench::daemon_run d;
  if (!d.prepare()) return 1;
  std::filesystem::create_directories(d.base / "sysroot/dev");
  // Three silent peers: they take what is written and never answer.
  qovtest::pty_stick esp, wmod, stick;
  esp.link_as((d.base / "sysroot/dev/ttyE3").string());
  wmod.link_as((d.base / "sysroot/dev/ttyWM").string());
  stick.link_as((d.base / "sysroot/dev/ttyCU").string());
  esp.start();
  wmod.start();
  stick.start();
  start_daemon(d,
               {"TTYADD=ttyE3", "TTYPARAM=ttyE3:57600", "TTYASSIGN=ttyE3:ESP3", "TTYADD=ttyWM",
                "TTYPARAM=ttyWM:115200", "TTYASSIGN=ttyWM:WMOD", "TTYADD=ttyCU", "TTYASSIGN=ttyCU:QOV"},
               "0 0\n2.13.1 0\nEOF\n");
  if (!d.wait_port(d.rpc_port)) return 1;
  const std::string methods = bench::request("system.listMethods", {});
  prober other{d.rpc_port, methods};
  std::thread t([&] { other.run(); });
  sleep(static_cast<unsigned>(seconds));
  other.go = false;
  t.join();
  const size_t esp_bytes = esp.bytes().size(), wmod_bytes = wmod.bytes().size(), stick_lines = stick.lines().size();
  char what[96];
  std::snprintf(what, sizeof what, "silent ESP3, wM-Bus, stick: another client over %d s", seconds);
  report(what, other.worst_ms, idle, other.calls);
  std::printf("  (start-up requests written: ESP3 %zu bytes, wM-Bus %zu bytes, stick %zu lines)\n", esp_bytes,
              wmod_bytes, stick_lines);
  return other.failed ? 1 : 0;
}

}  // namespace

int main() {
  std::printf("bench_startup_waits: daemon %s\n", binary().c_str());
  double idle = 0;
  int rc = silent_klf200(idle);
  rc |= silent_modules(idle);
  return rc;
}
