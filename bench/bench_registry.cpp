// The registry with 1,000 and 10,000 devices from a paramset store: time
// from the start of the daemon to its first listDevices answer, the answer
// times of listDevices and getParamsetDescription, getValue and setValue
// round trips per second on one connection (getValue also on the last
// device of the list, against the first), the time from a setValue to its
// event at a receiver, and the resident memory after the start (once the
// daemon has given back the first answer's buffer).
// Goals: first answer within 150 ms of the start (120 ms for 10,000
// one-channel devices), getValue on the last device within 10 % of the
// first, resident memory at most 16 MB.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "bench/bench_daemon.h"
// The stand-in controller receives the events: built from its sources here,
// the benchmarks do not link the test harness.
#include "tests/harness/binrpc_wire.cpp"
#include "tests/harness/fake_ccu.cpp"
#include "tests/harness/raw_rpc_client.cpp"

namespace {

using namespace bench;

// ---- The stores: 1,000 devices of the system and Celvano families ----
struct block {
  int type, first, count;
  const char* base;
  const char* lines = "";  // the family's store lines after each header
};
struct fixture {
  const char* name;
  std::vector<block> blocks;
  std::string get_address, get_datapoint;  // getValue
  std::string set_address, set_datapoint;  // setValue (an integer 0)
  std::string describe_address;            // getParamsetDescription VALUES
  bool set_sends_event = false;            // the setValue is answered by an event
  std::string last_get_address;            // getValue on the list's last device, same datapoint
  double first_answer_goal_ms = 150;
};

std::string store_of(const fixture& f) {
  std::string out = "0 0\n2.13.1 0\n";
  char line[64];
  for (const block& b : f.blocks)
    for (int n = b.first; n < b.first + b.count; n++) {
      std::snprintf(line, sizeof line, "%02d %05d %s\n", b.type, n, b.base);
      out += line;
      out += b.lines;
    }
  return out + "EOF\n";
}

const fixture fixtures[] = {
    // Devices with one channel: start-up signals, mail and SMS messages.
    {"1000 one-channel devices (start-up signals, mail, SMS)",
     {{28, 5001, 500, "HM-RC-P1"}, {91, 1, 300, "HM-RC-19"}, {91, 1001, 200, "HM-RC-19"}},
     "QOV2805001:1", "REBOOT", "QOV9100001:1", "TEMPLATEID", "QOV9100001:1", false, "", 150},
    // Mostly 16-channel system devices: about 275 parameter records each.
    {"1000 system devices, mostly 16 channels (timers, commands, multi-dimmers, host watches)",
     {{28, 1, 200, "HM-RC-19"},
      {28, 1001, 200, "HM-RC-19"},
      {28, 2001, 200, "HM-RC-19"},
      {28, 3001, 200, "HM-OU-LED16"},
      {28, 5001, 100, "HM-RC-P1"},
      {91, 1, 100, "HM-RC-19"}},
     "QOV2800001:1", "STATE", "QOV2800001:1", "INHIBIT", "QOV2801001:1", true, "", 150},
    // Ten times as many one-channel devices: FS20 switches, numbered without blocks.
    {"10000 one-channel devices (FS20 switches)",
     {{2, 1, 10000, "HM-LC-Sw1-Pl", "0 0.000000 '000000' 0 0 0 ''\n CODE '' '000000' '' '' ''\n"}},
     "QOV0200001:1", "STATE", "QOV0200001:1", "STATE", "QOV0200001:1", false, "QOV0210000:1", 120},
};

long vm_rss_kb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  while (in >> key) {
    if (key == "VmRSS:") {
      long kb = 0;
      in >> kb;
      return kb;
    }
    in.ignore(4096, '\n');
  }
  return -1;
}

// Best answer time of the request over a number of tries, in milliseconds,
// and the answer's size.
double best_answer_ms(int fd, const std::string& req, int tries, size_t& size) {
  std::string answer;
  double best = 1e9;
  for (int i = 0; i < tries; i++) {
    const auto t = clock_type::now();
    if (!exchange(fd, req, answer)) return -1;
    best = std::min(best, seconds_since(t) * 1000);
  }
  size = answer.size();
  return best;
}

// Median and 99th percentile of a sample, in milliseconds.
struct spread {
  double median = 0, p99 = 0;
};
spread spread_of(std::vector<double> ms) {
  if (ms.empty()) return {};
  std::sort(ms.begin(), ms.end());
  return {ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 99 / 100)]};
}

// From a setValue sent to its event arriving at a receiver registered with
// init, over a number of calls; none when events went missing.
std::optional<spread> set_value_to_event(int fd, uint16_t rpc_port, const fixture& f, int calls) {
  qovtest::FakeCcu ccu;
  if (!ccu.start() || !ccu.init_daemon(rpc_port, qovtest::CcuProcess::System, "bench")) return std::nullopt;
  std::vector<double> ms;
  std::string answer;
  for (int i = 0; i < calls; i++) {
    const size_t before = ccu.events().size();
    const auto t = clock_type::now();
    if (!exchange(fd, request("setValue", {str_value(f.set_address), str_value(f.set_datapoint), int_value(i % 2)}),
                  answer) ||
        !ccu.wait_events(before + 1, 2000))
      return std::nullopt;
    ms.push_back(seconds_since(t) * 1000);
  }
  ccu.call_daemon(rpc_port, "init", {qovtest::v_str(ccu.url(qovtest::CcuProcess::System)), qovtest::v_str("")});
  return spread_of(ms);
}

double round_trips_per_second(int fd, const std::string& req, double seconds) {
  std::string answer;
  long n = 0;
  const auto start = clock_type::now();
  while (seconds_since(start) < seconds) {
    if (!exchange(fd, req, answer)) return 0;
    n++;
  }
  return n / seconds_since(start);
}

// Starts a daemon on the fixture's store and prints the figures; false
// when the daemon did not answer.
bool run(const fixture& f) {
  daemon_run daemon;
  if (!daemon.prepare()) {
    std::fprintf(stderr, "bench_registry: no work folder\n");
    return false;
  }
  std::ofstream(daemon.root() / "qovd.ps") << store_of(f);
  const std::string list_devices = request("listDevices", {str_value("bench")});

  // From the fork to the first complete listDevices answer.
  const auto t0 = clock_type::now();
  daemon.start();
  std::string answer;
  int fd = -1;
  while (seconds_since(t0) < 10) {
    fd = connect_to(daemon.rpc_port);
    if (fd >= 0) break;
    usleep(500);
  }
  if (fd < 0 || !exchange(fd, list_devices, answer)) {
    std::fprintf(stderr, "bench_registry: the daemon did not answer\n");
    return false;
  }
  const double first = seconds_since(t0);
  // The answer's buffer is given back once the socket took its last byte,
  // a moment after the client read it.
  usleep(100000);
  const long rss_start = vm_rss_kb(daemon.pid);

  size_t list_size = 0, describe_size = 0;
  const double list_ms = best_answer_ms(fd, list_devices, 20, list_size);
  const double describe_ms = best_answer_ms(
      fd, request("getParamsetDescription", {str_value(f.describe_address), str_value("VALUES")}), 200,
      describe_size);
  // With a last device the two getValue runs take turns in slices, so that
  // a slower moment of a busy machine weighs on both alike.
  double get_rate = 0, last_get_rate = 0;
  const std::string get_first = request("getValue", {str_value(f.get_address), str_value(f.get_datapoint)});
  if (f.last_get_address.empty()) {
    get_rate = round_trips_per_second(fd, get_first, 1.0);
  } else {
    const std::string get_last = request("getValue", {str_value(f.last_get_address), str_value(f.get_datapoint)});
    constexpr int slices = 10;
    for (int i = 0; i < slices; i++) {
      get_rate += round_trips_per_second(fd, get_first, 0.1) / slices;
      last_get_rate += round_trips_per_second(fd, get_last, 0.1) / slices;
    }
  }
  const double set_rate = round_trips_per_second(
      fd, request("setValue", {str_value(f.set_address), str_value(f.set_datapoint), int_value(0)}), 1.0);
  const long rss_after = vm_rss_kb(daemon.pid);
  const std::optional<spread> to_event =
      f.set_sends_event ? set_value_to_event(fd, daemon.rpc_port, f, 1000) : std::nullopt;
  close(fd);

  std::printf("%s\n", f.name);
  std::printf("  first listDevices answer after start  %8.1f ms   (goal %.0f ms)\n", first * 1000,
              f.first_answer_goal_ms);
  std::printf("  listDevices answer                    %8.2f ms   (%zu bytes)\n", list_ms, list_size);
  std::printf("  getParamsetDescription answer         %8.3f ms   (%zu bytes, %s VALUES)\n", describe_ms,
              describe_size, f.describe_address.c_str());
  std::printf("  getValue round trips                  %8.0f /s   (%s.%s)\n", get_rate, f.get_address.c_str(),
              f.get_datapoint.c_str());
  if (!f.last_get_address.empty())
    std::printf("  getValue on the last device           %8.0f /s   (%s.%s; %.2f of the first, goal 0.90 or more)\n",
                last_get_rate, f.last_get_address.c_str(), f.get_datapoint.c_str(),
                get_rate > 0 ? last_get_rate / get_rate : 0.0);
  std::printf("  setValue round trips                  %8.0f /s   (%s.%s)\n", set_rate, f.set_address.c_str(),
              f.set_datapoint.c_str());
  if (to_event)
    std::printf("  setValue to its event at a receiver   %8.3f ms median, %.3f ms 99th percentile (1000 calls)\n",
                to_event->median, to_event->p99);
  else if (f.set_sends_event)
    std::printf("  setValue to its event at a receiver   events went missing\n");
  std::printf("  VmRSS after start                     %8.1f MB   (goal 16 MB)\n", rss_start / 1024.0);
  std::printf("  VmRSS after the runs                  %8.1f MB\n", rss_after / 1024.0);
  return true;
}

}  // namespace

int main() {
  std::printf("Registry from a paramset store of 1000 and 10000 devices (Release build)\n");
  for (const fixture& f : fixtures)
    if (!run(f)) return 1;
  return 0;
}
