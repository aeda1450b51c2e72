/*
 * Answers loopback connections with a scripted sequence of byte pieces, one connection at a time
 * on its own thread. handle() collects a request, stores its raw bytes and copies the current
 * answer under mu_, then sends the pieces with their pauses, or parks the connection in silent
 * mode. The test may change the answer at any time; a connection that has already taken its copy
 * finishes with the old one.
 */
#include "tests/harness/fake_page_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace qovtest {

namespace {
constexpr int quiet_ms = 150;    // after a body: how long more bytes may trickle in
constexpr int request_ms = 5000; // the longest wait for the head
}  // namespace

fake_page_server::fake_page_server() {
  if (!listener_.open()) return;
  // Set before the thread starts, so even the first connection finds an answer.
  set_page("<html><body>page</body></html>");
  thread_ = std::thread([this] { serve(); });
}

fake_page_server::~fake_page_server() {
  if (thread_.joinable()) {
    // Stop, then join, then close: held_ has no lock and belongs to the server thread until that
    // has ended.
    listener_.stop();
    thread_.join();
  }
  for (int fd : held_) close(fd);
}

std::string fake_page_server::page(const std::string& body) {
  // No Content-Length is given; the end of the body is marked by handle() closing the connection.
  return "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: Close\r\n\r\n" + body;
}

void fake_page_server::set_answer(std::vector<piece> pieces) {
  std::lock_guard<std::mutex> lock(mu_);
  answer_ = std::move(pieces);
}

void fake_page_server::set_page(const std::string& body) { set_answer({{page(body), 0}}); }

std::vector<std::string> fake_page_server::requests() const {
  std::lock_guard<std::mutex> lock(mu_);
  return requests_;
}

bool fake_page_server::wait_requests(size_t n, int timeout_ms) const {
  // Checks before it sleeps, so a timeout of 0 still looks once.
  for (int waited = 0; waited <= timeout_ms; waited += 10) {
    if (requests().size() >= n) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

void fake_page_server::serve() {
  listener_.serve([this](int fd) { handle(fd); });
}

void fake_page_server::handle(int fd) {
  std::string in;
  char buf[65536];
  size_t head_end = std::string::npos;
  size_t need = 0;
  // Applies to each poll, so the wait starts afresh with every chunk received.
  int wait_ms = request_ms;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, wait_ms) <= 0) break;
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    in.append(buf, static_cast<size_t>(n));
    if (head_end == std::string::npos && (head_end = in.find("\r\n\r\n")) != std::string::npos) {
      const size_t at = in.find("Content-Length: ");
      need = at != std::string::npos && at < head_end ? std::strtoul(in.c_str() + at + 16, nullptr, 10) : 0;
      if (in.compare(0, 5, "POST ") != 0) break;  // a GET has nothing after its head
    }
    // Once the declared body is in, only the wait shrinks and reading goes on, so surplus bytes
    // are recorded too. With head_end 60 and need 10 this happens at 74 bytes; the loop then ends
    // after a quiet 150 ms or when the peer closes.
    if (head_end != std::string::npos && in.size() >= head_end + 4 + need) wait_ms = quiet_ms;
  }
  std::vector<piece> answer;
  {
    std::lock_guard<std::mutex> lock(mu_);
    requests_.push_back(in);
    answer = answer_;
  }
  if (silent_) {
    // The request is already recorded, so wait_requests() also works in silent mode.
    held_.push_back(fd);
    return;
  }
  const int one = 1;
  // Keeps the kernel from holding back a small piece to merge it with the next, which would blur
  // the pauses between them.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  for (const piece& p : answer) {
    if (p.pause_ms) std::this_thread::sleep_for(std::chrono::milliseconds(p.pause_ms));
    if (send(fd, p.bytes.data(), p.bytes.size(), MSG_NOSIGNAL) < 0) break;
  }
  close(fd);
}

}  // namespace qovtest
