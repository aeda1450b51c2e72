// A well-behaved client beside a misbehaving peer: on its own thread it
// calls system.methodHelp on one connection, again and again, and keeps the
// slowest round trip and the number of calls without a right answer.
#pragma once
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "tests/harness/binrpc_wire.h"
#include "tests/harness/raw_rpc_client.h"

namespace rpc_e2e {

class LatencyProbe {
 public:
  explicit LatencyProbe(uint16_t port, int pause_ms = 5) : port_(port), pause_ms_(pause_ms) {}
  ~LatencyProbe() { stop(); }

  void start() {
    running_ = true;
    thread_ = std::thread([this] { run(); });
  }
  void stop() {
    running_ = false;
    if (thread_.joinable()) thread_.join();
  }

  long long slowest_ms() const { return slowest_; }
  int calls() const { return calls_; }
  int failures() const { return failures_; }
  // The round trips, sorted.
  std::vector<long long> sorted() const {
    std::vector<long long> v = times_;
    std::sort(v.begin(), v.end());
    return v;
  }

 private:
  void run() {
    qovtest::RawRpcClient c;
    const qovtest::Bytes help = qovtest::encode_request("system.methodHelp", {qovtest::v_str("getValue")});
    while (running_) {
      if (!c.is_open() && !c.connect(port_, 1000)) {
        failures_++;
        continue;
      }
      const long long start = qovtest::now_ms();
      auto answer = c.call(help, 5000);
      const long long took = qovtest::now_ms() - start;
      calls_++;
      times_.push_back(took);
      slowest_ = std::max<long long>(slowest_, took);
      if (!answer || answer->is_fault()) {
        failures_++;
        c.close();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms_));
    }
  }

  uint16_t port_;
  int pause_ms_;
  std::atomic<bool> running_{false};
  std::thread thread_;
  std::atomic<long long> slowest_{0};
  std::atomic<int> calls_{0}, failures_{0};
  std::vector<long long> times_;
};

}  // namespace rpc_e2e
