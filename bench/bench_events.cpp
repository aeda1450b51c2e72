// Events per second from execute_event_put_s / send_rpc_events to a stand-in
// controller receiving on loopback, counted when the receiver has decoded
// them all. One multicall (one connection) per send_rpc_events call, each
// delivered before the next is sent.
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "daemon/families.h"
#include "core/config.h"
#include "registry/device.h"
#include "registry/events.h"
#include "registry/rpc_receivers.h"
// The stand-in controller is built from its sources here: the benchmarks do
// not link the test harness.
#include "tests/harness/binrpc_wire.cpp"
#include "tests/harness/fake_ccu.cpp"
#include "tests/harness/raw_rpc_client.cpp"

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
  ccu.stop();
  std::filesystem::remove_all(tmpl);
  return 0;
}
