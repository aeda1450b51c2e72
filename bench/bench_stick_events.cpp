// Stick lines through the running daemon to its events at a registered
// receiver, with 500 FS20 switches in the store and the stick on a
// pseudo-terminal:
// - a burst of 10,000 lines, the receiver taking 50 ms per answer: how many
//   of the STATE events arrive, and whether in the order of the lines (goal:
//   every one, in order); the same with a receiver that also closes
//   connections that bring no request within 0.5 s;
// - lines per second with a receiver that answers at once (goal: 50,000
//   lines/s), and events per second to it from 10 devices (goal: 50,000
//   events/s), best of three runs each.
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_daemon.h"
// The stand-ins are built from their sources here: the benchmarks do not
// link the test harness.
#include "tests/harness/binrpc_wire.cpp"
#include "tests/harness/fake_ccu.cpp"
#include "tests/harness/pty_stick.cpp"
#include "tests/harness/raw_rpc_client.cpp"

namespace {

using namespace bench;
using qovtest::CcuProcess;

// Switches in the store; the lines go to them in turn.
int switches = 500;

std::string code_of(int i) {
  char code[16];
  std::snprintf(code, sizeof code, "AB%04X", i);
  return code;
}

// What the receiver got: every event counted, the STATE events kept as
// "switch number, on" in order of arrival.
struct tally {
  std::mutex mu;
  std::vector<int> states;
  std::atomic<long> events{0};
  std::atomic<long> state_events{0};
  void take(const qovtest::RecordedEvent& e) {
    events++;
    if (e.event.datapoint != "STATE") return;
    const int serial = std::atoi(e.event.address.c_str() + 5);
    std::lock_guard<std::mutex> l(mu);
    states.push_back(serial * 2 + (e.event.value.b ? 1 : 0));
    state_events++;
  }
};

// The line of number n and the STATE it sets (as tally keeps it).
std::string line_of(long n, int& want) {
  const int i = static_cast<int>(n % switches);
  const bool on = (n / switches) % 2 == 0;
  want = (i + 1) * 2 + (on ? 1 : 0);
  return "F" + code_of(i) + (on ? "11" : "00") + "3C\r\n";
}

struct stick_run {
  daemon_run daemon;
  qovtest::FakeCcu ccu;
  qovtest::pty_stick stick;
  tally got;

  explicit stick_run(qovtest::FakeCcu::Options o) : ccu(o) {}

  bool start() {
    ccu.set_on_event([this](const qovtest::RecordedEvent& e) { got.take(e); });
    if (!ccu.start() || !stick.ok() || !daemon.prepare()) return false;
    std::filesystem::create_directories(daemon.base / "sysroot/dev");
    stick.answer_like_cul();
    stick.link_as((daemon.base / "sysroot/dev/ttyACM0").string());
    stick.start();
    std::ofstream(daemon.root() / "qovd.ini", std::ios::app)
        << "TTYADD=ttyACM0\nTTYASSIGN=ttyACM0:QOV\nHM-HOST=127.0.0.1\nHM-REGA-PORT="
        << ccu.port(CcuProcess::Logic) << "\nHM-SCRIPT-PORT=" << free_port() << "\n";
    std::ofstream store(daemon.root() / "qovd.ps");
    store << "0 0\n2.13.1 0\n";
    for (int i = 0; i < switches; i++) {
      char head[40];
      std::snprintf(head, sizeof head, "02 %05d HM-LC-Sw1-Pl\n", i + 1);
      store << head << "0 0.000000 '" << code_of(i) << "' 0 0 0 ''\n CODE '' '" << code_of(i) << "' '' '' ''\n";
    }
    store << "EOF\n";
    store.close();
    daemon.start();
    if (!daemon.wait_port(daemon.rpc_port)) return false;
    if (!ccu.init_daemon(daemon.rpc_port, CcuProcess::Logic, "bench")) return false;
    return stick.wait_for("T01", 15000);
  }

  // Writes lines [0, count) from a thread of its own; waits until as many
  // STATE events arrived or none came for `quiet_ms`. Seconds from the
  // first write to the last event; `written` gets the seconds until the
  // daemon had taken the last line off the pseudo-terminal (all but what
  // its buffer holds).
  double run(long count, int quiet_ms, double* written = nullptr) {
    std::string all;
    int want = 0;
    for (long n = 0; n < count; n++) all += line_of(n, want);
    const long base = got.state_events;
    const auto t0 = clock_type::now();
    double write_seconds = 0;
    std::thread writer([&] {
      stick.send_bytes(all);
      write_seconds = std::chrono::duration<double>(clock_type::now() - t0).count();
    });
    long seen = base;
    auto last_change = clock_type::now();
    auto last_event = t0;
    while (got.state_events - base < count) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      const long now_seen = got.state_events;
      if (now_seen != seen) {
        seen = now_seen;
        last_change = last_event = clock_type::now();
      } else if (std::chrono::duration<double, std::milli>(clock_type::now() - last_change).count() > quiet_ms) {
        break;
      }
    }
    if (got.state_events - base >= count) last_event = clock_type::now();
    writer.join();
    if (written) *written = write_seconds;
    return std::chrono::duration<double>(last_event - t0).count();
  }

  // True when the STATE events from `from` on are exactly those of lines [0, count).
  bool in_order(size_t from, long count) {
    std::lock_guard<std::mutex> l(got.mu);
    if (got.states.size() - from != static_cast<size_t>(count)) return false;
    int want = 0;
    for (long n = 0; n < count; n++) {
      line_of(n, want);
      if (got.states[from + static_cast<size_t>(n)] != want) return false;
    }
    return true;
  }
};

void burst(const char* what, int delay_ms, int idle_ms) {
  qovtest::FakeCcu::Options o;
  o.answer_delay_ms = delay_ms;
  o.idle_close_ms = idle_ms;
  stick_run r(o);
  if (!r.start()) {
    std::printf("bench_stick_events: %s: the daemon or its stick did not come up\n", what);
    return;
  }
  constexpr long LINES = 10000;
  const double s = r.run(LINES, 5000);
  const long arrived = r.got.state_events;
  std::printf("bench_stick_events: burst of %ld lines, %s: %ld of %ld STATE events arrived%s in %.2f s "
              "(goal: all, in order)\n",
              LINES, what, arrived, LINES, r.in_order(0, LINES) ? ", in order," : " (not in order)", s);
}

// Lines per second and events per second, best of three runs of 100,000
// lines, with a receiver that answers at once; `goal` names the figure the
// goal is about.
void throughput(const char* goal) {
  stick_run r{qovtest::FakeCcu::Options{}};
  if (!r.start()) {
    std::printf("bench_stick_events: the daemon or its stick did not come up\n");
    return;
  }
  constexpr long LINES = 100000;
  double best_lines = 0, best_events = 0;
  bool all = true;
  for (int turn = 0; turn < 3; turn++) {
    const size_t from = r.got.states.size();
    const long events_before = r.got.events;
    double written = 0;
    const double s = r.run(LINES, 3000, &written);
    const bool whole = r.in_order(from, LINES);
    all = all && whole;
    // Lines: taken off the terminal and, when every event came, delivered.
    best_lines = std::max(best_lines, LINES / std::max(written, whole ? s : written));
    best_events = std::max(best_events, (r.got.events - events_before) / s);
  }
  std::printf("bench_stick_events: %ld lines for %d devices, receiver answering at once: %.0f lines/s, "
              "%.0f events/s to one receiver (best of 3; goal 50000 %s)%s\n",
              LINES, switches, best_lines, best_events, goal, all ? "" : "; events missing or out of order");
}

}  // namespace

int main() {
  burst("receiver answering in 50 ms", 50, 0);
  burst("receiver answering in 50 ms and closing idle connections after 0.5 s", 50, 500);

  throughput("lines/s");
  // Events to one receiver from few devices, so that the routing of the
  // lines to 500 devices does not set the pace.
  switches = 10;
  throughput("events/s");
  return 0;
}
