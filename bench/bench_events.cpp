// Events per second from execute_event_put_s / send_rpc_events to a stand-in
// controller receiving on loopback, counted when the receiver has decoded
// them all. One multicall (one connection) per send_rpc_events call, each
// delivered before the next is sent. Then, in the daemon's own main loop: the
// time from a line written to a stick on a pseudo-terminal to its event (the
// reception strength of the device that took it) at the receiver.
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include <algorithm>
#include <vector>

#include "daemon/families.h"
#include "daemon/main_loop.h"
#include "core/config.h"
#include "core/tcp_handlers.h"
#include "registry/device.h"
#include "registry/events.h"
#include "registry/rpc_receivers.h"
// The stand-in controller is built from its sources here: the benchmarks do
// not link the test harness.
#include "tests/harness/binrpc_wire.cpp"
#include "tests/harness/fake_ccu.cpp"
#include "tests/harness/raw_rpc_client.cpp"
#include "tests/harness/fake_sysfs.cpp"
#include "tests/harness/pty_stick.cpp"
#include "tests/registry/test_family_routing.h"

namespace {

int float_param(device*, int16_t, const char*) { return EV_FLOAT; }

double run(qovtest::FakeCcu& ccu, device* dev, int batches, int per_batch) {
  ccu.clear_records();
  const size_t total = static_cast<size_t>(batches) * static_cast<size_t>(per_batch);
  const auto start = std::chrono::steady_clock::now();
  for (int b = 0; b < batches; b++) {
    for (int e = 0; e < per_batch; e++) {
      make_wd(dev, static_cast<uint16_t>(1 + e % 3));
      execute_event_put_s_va("TEMPERATURE", "%d.%d", 20 + b % 5, e % 10);
    }
    send_rpc_events(0);
    eventbuffer.clear();  // nobody replays them here
    eventbuffer_len = 0;
    // Delivered before the next send: the stand-in accepts one connection at
    // a time, and a sender running ahead would only fill its backlog.
    const size_t sent = static_cast<size_t>(b + 1) * static_cast<size_t>(per_batch);
    if (!ccu.wait_events(sent, 5000)) {
      std::fprintf(stderr, "bench_events: only %zu of %zu events arrived\n", ccu.events().size(), sent);
      return 0;
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return static_cast<double>(total) / seconds;
}

// A stick on a pseudo-terminal behind a stand-in USB tree, found and started
// by the main loop, and a device that takes its lines; then lines one at a
// time, each timed to its event at the receiver. Median and 99th percentile
// in ms, or false when the stick did not come up or events went missing.
bool line_to_event(qovtest::FakeCcu& ccu, const std::string& sysroot, int lines, double& median, double& p99) {
  qovtest::pty_stick stick;
  if (!stick.ok()) return false;
  stick.answer_like_cul("V 1.67 CUL868", "CUL868 hw 3", "0A0B");
  stick.link_as(sysroot + "/dev/ttyACM0");
  stick.start();
  qovtest::fake_sysfs sysfs(sysroot);
  sysfs.plug(qovtest::cul_stick_device(stick.dev_numbers()));
  routing_test::install_receivers();
  routing_test::recording = false;
  routing_test::add_device(2, 1, "F1234AB");
  defer_tcp_io(true);
  loop_state st;
  auto loop_until = [&](auto done, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      loop_pass(st);
    }
    return true;
  };
  if (!loop_until([] { return usbroot && (usbroot->stick_state & STICK_RSSI); }, 10000)) return false;
  ccu.clear_records();
  std::vector<double> ms;
  for (int i = 0; i < lines; i++) {
    char line[32];
    std::snprintf(line, sizeof line, "F1234AB00%02X", 0x30 + i % 64);
    const size_t before = ccu.events().size();
    const auto t = std::chrono::steady_clock::now();
    stick.send_line(line);
    if (!loop_until([&] { return ccu.events().size() > before; }, 3000)) return false;
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count());
  }
  defer_tcp_io(false);
  std::sort(ms.begin(), ms.end());
  median = ms[ms.size() / 2];
  p99 = ms[ms.size() * 99 / 100];
  return true;
}

}  // namespace

int main() {
  install_families();
  char tmpl[] = "/tmp/qovd_bench_XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  setenv("QOVD_SYSROOT", tmpl, 1);
  std::filesystem::create_directories(std::string(tmpl) + "/var");
  init_params_with_defaults();
  set_param(P_LOGFILE, "", 0);
  set_param(P_LOGLEVEL, "0", 0);
  set_param(P_HM_HOST, "127.0.0.1", 0);

  qovtest::FakeCcu ccu;
  if (!ccu.start()) return 1;
  hm_regaport = ccu.port(qovtest::CcuProcess::Logic);
  update_init(ccu.url(qovtest::CcuProcess::Logic).c_str(), "bench");

  event_param_type = float_param;
  auto* dev = new device();
  dev->channels = 3;
  internal_list_device(dev, 90, 1);

  run(ccu, dev, 50, 1);  // warm-up
  for (int per_batch : {1, 10, 100}) {
    const int batches = 5000 / per_batch;
    std::printf("bench_events: %6.0f events/s (%d multicalls of %d event(s) to one loopback receiver)\n",
                run(ccu, dev, batches, per_batch), batches, per_batch);
  }
  double median = 0, p99 = 0;
  for (const char* dir : {"/dev", "/proc", "/var/cache/qovd", "/tmp"})
    std::filesystem::create_directories(std::string(tmpl) + dir);
  set_param(P_QOVINITCMD, "X21", 0);
  update_init(ccu.url(qovtest::CcuProcess::System).c_str(), "bench");
  if (line_to_event(ccu, tmpl, 1000, median, p99))
    std::printf("bench_events: stick line to its event at the receiver %.3f ms median, %.3f ms 99th percentile "
                "(1000 lines)\n",
                median, p99);
  else
    std::printf("bench_events: stick line to its event: the stick did not come up or events went missing\n");
  ccu.stop();
  std::filesystem::remove_all(tmpl);
  return 0;
}
