// The loopback HTTP peer: one poll() loop in a thread of its own.
#include "tests/harness/fake_http_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace qovtest {

// When the listener cannot open, no thread is started; the destructor tells that case apart by
// asking whether the thread is joinable.
fake_http_peer::fake_http_peer(handler_fn handler) : handler_(std::move(handler)) {
  if (!listener_.open()) return;
  thread_ = std::thread([this] { serve(); });
}

// The listener is stopped before the join so that serve() can return, and held_ is closed after
// it: handle() fills that list on the server thread without a lock.
fake_http_peer::~fake_http_peer() {
  if (thread_.joinable()) {
    listener_.stop();
    thread_.join();
  }
  for (int fd : held_) close(fd);
}

std::vector<http_request_seen> fake_http_peer::requests() const {
  std::lock_guard<std::mutex> lock(mu_);
  return requests_;
}

size_t fake_http_peer::count(const std::string& method, const std::string& path) const {
  size_t n = 0;
  for (const auto& r : requests())
    if (r.method == method && r.path == path) n++;
  return n;
}

std::string fake_http_peer::reply(const std::string& body, const std::string& type) {
  return "HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
}

void fake_http_peer::serve() {
  listener_.serve([this](int fd) { handle(fd); });
}

void fake_http_peer::handle(int fd) {
  std::string in;
  char buf[4096];
  size_t head_end = std::string::npos;
  size_t need = 0;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 3000) <= 0) break;
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    in.append(buf, static_cast<size_t>(n));
    // The head's end is looked up until found once. The offset 16 is the length of
    // "Content-Length: "; a match beyond the head belongs to the body and counts as no length.
    if (head_end == std::string::npos && (head_end = in.find("\r\n\r\n")) != std::string::npos) {
      const size_t at = in.find("Content-Length: ");
      need = at != std::string::npos && at < head_end ? std::strtoul(in.c_str() + at + 16, nullptr, 10) : 0;
    }
    // With head_end 80 and need 20, reading ends at 104 bytes.
    if (head_end != std::string::npos && in.size() >= head_end + 4 + need) break;
  }
  http_request_seen r;
  const size_t sp1 = in.find(' ');
  // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so the path is the two characters from 4.
  // Without two spaces, method and path stay empty.
  const size_t sp2 = sp1 == std::string::npos ? sp1 : in.find(' ', sp1 + 1);
  if (sp2 != std::string::npos) {
    r.method = in.substr(0, sp1);
    r.path = in.substr(sp1 + 1, sp2 - sp1 - 1);
  }
  r.head = head_end == std::string::npos ? in : in.substr(0, head_end + 4);
  if (head_end != std::string::npos) r.body = in.substr(head_end + 4);
  {
    // The lock ends before the handler runs, so a handler may call requests() or count(), and
    // finds its own request there.
    std::lock_guard<std::mutex> lock(mu_);
    requests_.push_back(r);
  }
  const std::string out = handler_ ? handler_(r) : std::string();
  for (size_t done = 0; done < out.size();) {
    const ssize_t w = send(fd, out.data() + done, out.size() - done, MSG_NOSIGNAL);
    if (w <= 0) break;
    done += static_cast<size_t>(w);
  }
  if (hold_)
    held_.push_back(fd);
  else
    close(fd);
}

}  // namespace qovtest
