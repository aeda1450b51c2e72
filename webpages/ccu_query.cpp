/*
 * Drives one script request to the controller as a state machine on a socket. start() opens the
 * connection, and repeated step() calls carry it through connecting, sending and reading until it
 * is done. Failures, timeouts and complete replies go through end(), which closes the socket and
 * publishes the received bytes only when they count as an answer. The time limits are checked only
 * inside step(), so the caller has to keep calling it with page_clock_ms() values.
 */
#include "webpages/ccu_query.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "core/daemon.h"
#include "core/http_client.h"
#include "core/log.h"
#include "core/net_probe.h"
#include "registry/script_queries.h"

long long page_clock_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

ccu_script_call::~ccu_script_call() { end(false); }

void ccu_script_call::start(const char* host, uint16_t port, const std::string& script) {
  // Drops a call still running and leaves the stage at done, so a connection that fails below
  // already counts as ended.
  end(false);
  reply_.reset();
  received_.clear();
  sent_ = 0;
  const long long now = page_clock_ms();
  const long long io = script_query_io_timeout_ms > 0 ? script_query_io_timeout_ms : SENDSCRIPT_IO_TIMEOUT_MS;
  const long long tries = script_query_max_timeouts > 0 ? script_query_max_timeouts : 1;
  // With 5000 ms of allowed silence and 3 timeouts, the whole call may last 15000 ms.
  deadline_ms_ = now + io * tries;
  silence_ms_ = now;
  request_ = script_request_text(host, port, script.c_str());
  if (connect_port(&fd_, host ? host : "127.0.0.1", port, 1) == 0 || fd_ < 0) {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    return;
  }
  at_ = stage::connecting;
  step(now);
}

void ccu_script_call::end(bool answered) {
  if (fd_ >= 0) {
    // Only the reading stage has the socket watched; the watch must go before close() frees the
    // number for reuse.
    if (at_ == stage::reading) unwatch_fd(fd_);
    close(fd_);
    fd_ = -1;
  }
  if (answered) reply_ = std::move(received_);
  at_ = stage::done;
}

bool ccu_script_call::step(long long now_ms) {
  const long long io = script_query_io_timeout_ms > 0 ? script_query_io_timeout_ms : SENDSCRIPT_IO_TIMEOUT_MS;
  // A continue runs the next stage at once. A break means the socket would block: it leaves the
  // switch, then the loop, and reaches the time check.
  for (;;) {
    switch (at_) {
      case stage::done:
        return true;
      case stage::connecting: {
        const int c = check_connection(&fd_);
        if (c < 0) {
          end(false);
          continue;
        }
        if (c == 0) break;
        at_ = stage::sending;
        silence_ms_ = now_ms;
        continue;
      }
      case stage::sending: {
        const ssize_t n = send(fd_, request_.data() + sent_, request_.size() - sent_, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) {
          sent_ += static_cast<size_t>(n);
          silence_ms_ = now_ms;
          if (sent_ == request_.size()) {
            at_ = stage::reading;
            watch_fd(fd_);
          }
          continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        write_syslog(3, "sendscript() - write() %s", std::strerror(errno));
        end(false);
        continue;
      }
      case stage::reading: {
        char piece[16384];
        const ssize_t n = recv(fd_, piece, sizeof piece, MSG_DONTWAIT);
        if (n > 0) {
          silence_ms_ = now_ms;
          // With 990000 bytes held, room is 10000, so a full 16384 byte piece is cut and the call
          // ends as answered.
          const size_t room = CCU_REPLY_LIMIT - received_.size();
          received_.append(piece, std::min(room, static_cast<size_t>(n)));
          if (received_.size() >= CCU_REPLY_LIMIT) end(true);
          continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        end(true);  // the engine closed: the reply is whole
        continue;
      }
    }
    break;
  }
  if (now_ms >= deadline_ms_ || now_ms - silence_ms_ >= io) {
    write_syslog(3, "sendscript() - read() %s", std::strerror(ETIMEDOUT));
    // What came before the silence counts as the reply, as for sendscript.
    end(at_ == stage::reading && !received_.empty());
  }
  return at_ == stage::done;
}
