/*
 * Records what clients send to a loopback port. The listener thread runs take for each connection,
 * which reads with read_, stores the message under mu_ and sends reply_ if there is one, while
 * wait and messages look at the store from the test's side.
 */
#include "tests/harness/loopback_recorder.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "tests/harness/raw_rpc_client.h"

namespace qovtest {

LoopbackRecorder::LoopbackRecorder(Read read, std::optional<Bytes> reply, bool hold)
    : read_(std::move(read)), reply_(std::move(reply)), hold_(hold) {
  if (listener_.open()) thread_ = std::thread([this] { listener_.serve([this](int c) { take(c); }); });
}

LoopbackRecorder::~LoopbackRecorder() {
  if (thread_.joinable()) {
    listener_.stop();
    thread_.join();
  }
  // held_ has no lock: the thread that fills it has been joined by now.
  for (int c : held_) close(c);
}

bool LoopbackRecorder::wait(size_t count, int timeout_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < end) {
    if (messages().size() >= count) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

std::vector<Bytes> LoopbackRecorder::messages() {
  std::lock_guard<std::mutex> l(mu_);
  return got_;
}

void LoopbackRecorder::take(int c) {
  Bytes bytes = read_(c);
  const bool answers = reply_.has_value();
  // Closing before the message is stored means that once wait has counted it, this connection is
  // already closed.
  if (!answers) close(c);
  {
    std::lock_guard<std::mutex> l(mu_);
    got_.push_back(std::move(bytes));
  }
  if (!answers) return;
  write_all(c, *reply_);
  if (hold_)
    held_.push_back(c);
  else
    close(c);
}

Bytes read_until_quiet(int fd) {
  Bytes bytes;
  char buf[4096];
  for (;;) {
    pollfd q{fd, POLLIN, 0};
    // Two seconds of silence, the peer's close or an error end the reading, and what came so far
    // is returned.
    if (poll(&q, 1, 2000) <= 0) break;
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    bytes.append(buf, static_cast<size_t>(n));
  }
  return bytes;
}

uint16_t dead_loopback_port() {
  uint16_t port = 0;
  const int fd = listen_loopback(port);
  if (fd >= 0) close(fd);
  return port;
}

}  // namespace qovtest
