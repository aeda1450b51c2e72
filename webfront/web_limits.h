// The front end's own CPU time is capped, so that a request that would burn
// the controller (a costly filter, a huge file) ends; the commands it starts
// (the rc script that starts the daemon among them) run with the limit
// qovweb itself was started with.
#pragma once

inline constexpr long QOVWEB_CPU_SECONDS = 10;

// At the start: the CPU limit, and SIGXCPU and SIGPIPE at their defaults (a
// web server may hand them on ignored), so that qovweb ends at the limit and
// when the pipe of its answer closes.
void cap_own_cpu_time();

// While one lives, the CPU limit is the one qovweb was started with.
class uncapped_for_command {
 public:
  uncapped_for_command();
  ~uncapped_for_command();
  uncapped_for_command(const uncapped_for_command&) = delete;
  uncapped_for_command& operator=(const uncapped_for_command&) = delete;
};
