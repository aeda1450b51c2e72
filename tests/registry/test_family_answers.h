// Captures the answers that the registry sends on the current connection:
// `currentfd` becomes one end of a socket pair, the test reads the other.
#pragma once
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "registry/rpc_server.h"
#include "tests/harness/binrpc_wire.h"

class answer_capture {
 public:
  answer_capture() {
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds_) != 0) fds_[0] = fds_[1] = -1;
    if (fds_[1] >= 0) fcntl(fds_[1], F_SETFL, O_NONBLOCK);
    const int room = 8 << 20;  // whole answers fit before the test reads them
    if (fds_[0] >= 0) setsockopt(fds_[0], SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
    saved_ = currentfd;
    currentfd = fds_[0];
  }
  ~answer_capture() {
    currentfd = saved_;
    if (fds_[0] >= 0) close(fds_[0]);
    if (fds_[1] >= 0) close(fds_[1]);
  }
  answer_capture(const answer_capture&) = delete;
  answer_capture& operator=(const answer_capture&) = delete;

  // Everything sent since the last call.
  std::string bytes() {
    std::string out;
    char buf[65536];
    for (;;) {
      const ssize_t n = read(fds_[1], buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }

  // The messages sent since the last call; an undecodable rest ends the list
  // with a message of type 0xEE.
  std::vector<qovtest::Message> messages() {
    std::vector<qovtest::Message> out;
    std::string all = bytes();
    while (!all.empty()) {
      const auto size = qovtest::frame_size(all);
      if (!size || *size > all.size()) {
        out.push_back(bad());
        break;
      }
      auto m = qovtest::decode_message(std::string_view(all).substr(0, *size));
      out.push_back(m ? *m : bad());
      all.erase(0, *size);
    }
    return out;
  }

 private:
  static qovtest::Message bad() {
    qovtest::Message m;
    m.type = 0xEE;
    return m;
  }
  int fds_[2] = {-1, -1};
  int saved_ = -1;
};
