// A script call to the controller's script engine that never waits: the
// connect, the request and the reply move on a step at a time from the main
// loop, within the script engine's time limits (script_query_io_timeout_ms
// of silence, that times script_query_max_timeouts in all).
#pragma once
#include <cstdint>
#include <optional>
#include <string>

// Bytes of a reply that are kept; the rest is not read.
inline constexpr size_t CCU_REPLY_LIMIT = 1000000;

class ccu_script_call {
 public:
  ccu_script_call() = default;
  ~ccu_script_call();
  ccu_script_call(const ccu_script_call&) = delete;
  ccu_script_call& operator=(const ccu_script_call&) = delete;

  // Starts posting the script; the call ends at once (without a reply) when
  // no connection can be started.
  void start(const char* host, uint16_t port, const std::string& script);
  // Moves the call on; true once it has ended.
  bool step(long long now_ms);
  bool done() const { return at_ == stage::done; }
  // The socket while the reply is read (watched by the loop), else -1.
  int reading_fd() const { return at_ == stage::reading ? fd_ : -1; }
  // The reply, none when the engine did not answer.
  const std::optional<std::string>& reply() const { return reply_; }

 private:
  enum class stage { connecting, sending, reading, done };
  void end(bool answered);

  stage at_ = stage::done;
  int fd_ = -1;
  std::string request_;
  size_t sent_ = 0;
  std::string received_;
  long long deadline_ms_ = 0;  // the whole call
  long long silence_ms_ = 0;   // since the last progress
  std::optional<std::string> reply_;
};

// Steady-clock milliseconds.
long long page_clock_ms();
