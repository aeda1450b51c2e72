/*
 * Lowers the process's soft CPU limit and puts the starting one back while an uncapped_for_command
 * lives; started_with and capped carry the state between them.
 */
#include "webfront/web_limits.h"

#include <sys/resource.h>

#include <csignal>

namespace {

rlimit started_with{RLIM_INFINITY, RLIM_INFINITY};
bool capped = false;

void set_soft(rlim_t soft) {
  rlimit l = started_with;
  l.rlim_cur = soft;
  setrlimit(RLIMIT_CPU, &l);
}

}  // namespace

void cap_own_cpu_time() {
  std::signal(SIGXCPU, SIG_DFL);
  std::signal(SIGPIPE, SIG_DFL);
  if (getrlimit(RLIMIT_CPU, &started_with) != 0) return;
  const rlim_t cap = static_cast<rlim_t>(QOVWEB_CPU_SECONDS);
  // A starting limit of 10 seconds or less is kept, and capped stays false so that the guard
  // changes nothing.
  if (started_with.rlim_cur != RLIM_INFINITY && started_with.rlim_cur <= cap) return;
  set_soft(started_with.rlim_max != RLIM_INFINITY && started_with.rlim_max < cap ? started_with.rlim_max : cap);
  capped = true;
}

uncapped_for_command::uncapped_for_command() {
  if (capped) set_soft(started_with.rlim_cur);
}

uncapped_for_command::~uncapped_for_command() {
  // Reads the limits anew, which is right only because the constructor has restored the starting
  // soft limit.
  if (capped) cap_own_cpu_time();
}
