// Calls per second of one piece of work, measured by the clock.
#pragma once
#include <chrono>

namespace bench {

// Calls run(n) for n = 0, 1, 2, ... in batches until `seconds` have passed
// (the clock is read once a batch); the calls per second. `calls`, when
// given, gets how many were made.
template <class Run>
double calls_per_second(double seconds, int batch, Run run, long* calls = nullptr) {
  using clock = std::chrono::steady_clock;
  long n = 0;
  const auto t0 = clock::now();
  double s = 0;
  do {
    for (int i = 0; i < batch; i++, n++) run(n);
    s = std::chrono::duration<double>(clock::now() - t0).count();
  } while (s < seconds);
  if (calls) *calls = n;
  return n / s;
}

}  // namespace bench
