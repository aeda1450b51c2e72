// The page connections: each is read a piece at a time as its bytes
// arrive, its request is answered once whole, and an answer that lists the
// controller's devices waits for the controller's script engine in the
// connection's entry, while the loop goes on.
#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <list>
#include <functional>
#include <optional>

#include "core/config.h"
#include "core/daemon.h"
#include "core/log.h"
#include "core/tcp_handlers.h"
#include "core/textblocks.h"
#include "registry/script_calls.h"
#include "webpages/http_request_reader.h"
#include "webpages/page_output.h"
#include "webpages/page_server.h"
#include "webpages/webpages.h"

namespace {

// Page connections kept at once; the oldest gives way to a new one.
constexpr size_t PAGE_CONNECTION_LIMIT = 128;

struct page_connection {
  uint64_t id = 0;
  int fd = -1;
  sockaddr_in peer{};
  std::string peer_text;
  long long accepted_ms = 0;
  long long first_byte_ms = 0;  // 0 until the first byte
  http_request_reader reader;
  // An answer waiting for the controller's device list; a reply that came
  // while the request was still being answered (no call could be made).
  bool waiting = false;
  bool answering = false;
  std::optional<ccu_devices_reply> early;
  std::function<void(const ccu_devices_reply&)> finish;
};

std::list<page_connection> connections;
uint64_t last_connection_id = 0;

// The deferred part of the answer being written, set by await_ccu_devices.
struct pending_answer {
  std::function<void(const ccu_devices_reply&)> finish;
};
std::optional<pending_answer> pending;

long trace() { return par_num(P_LOGLEVEL); }

void close_connection(std::list<page_connection>::iterator it) {
  if (it->fd >= 0) {
    unwatch_fd(it->fd);
    close(it->fd);
  }
  connections.erase(it);
}

std::list<page_connection>::iterator find_fd(int fd) {
  for (auto it = connections.begin(); it != connections.end(); ++it)
    if (it->fd == fd) return it;
  return connections.end();
}

// Finishes an answer that waited for the controller.
void finish_waiting(std::list<page_connection>::iterator it, const ccu_devices_reply& reply) {
  std::function<void(const ccu_devices_reply&)> finish = std::move(it->finish);
  it->waiting = false;
  if (finish) finish(reply);
  close_connection(it);
}

// The controller's device list script goes out for the connection, which
// is answered when the engine has (or its time is up). A silent engine
// gives no reply.
void start_query(page_connection& c) {
  std::optional<std::string> script = get_text(21);
  c.waiting = true;
  if (!script) {
    c.early.emplace();  // no reply
    return;
  }
  const uint64_t id = c.id;
  post_script_call(par(P_HM_HOST), hm_scriptport, *script, [id](std::optional<std::string> reply) {
    if (reply && reply->empty()) reply.reset();
    for (auto it = connections.begin(); it != connections.end(); ++it) {
      if (it->id != id || !it->waiting) continue;
      if (it->answering)
        it->early = reply;  // finished once the request's turn is over
      else
        finish_waiting(it, reply);
      return;
    }
  });
}

// Serves the whole request: the local-peer rule, then the page by method.
void answer_request(std::list<page_connection>::iterator it) {
  page_connection& c = *it;
  http_request& rq = c.reader.request();
  const char* peer = c.peer_text.c_str();
  if (trace() > 5)
    ddprintf("process_http_request(%s) host(%s) method(%d)\n", peer, rq.host ? rq.host->c_str() : "", rq.method);
  if (!rq.host || !rq.url) return;
  page_call call;
  call.sock = c.fd;
  call.host = *rq.host;
  call.url = *rq.url;
  call.path = rq.path();
  call.html_path = html_escape(call.path);
  call.peer = c.peer;
  pending.reset();
  if (rq.method == HTTP_GET)
    process_get_request(call);
  else if (rq.length > 0)
    process_post_request(call, rq.body);
  if (pending) {
    c.finish = std::move(pending->finish);
    pending.reset();
    start_query(c);
  }
}

void moved_permanently(const page_connection& c) {
  std::string host = *c.reader.request().host;
  const size_t colon = host.find(':');
  if (colon != std::string::npos) host.resize(colon);
  page_send(c.fd, "HTTP/1.1 301 Moved Permanently\r\n");
  page_printf(c.fd, "Location: http://%s%s\r\n", host.c_str(), "/addons/qovd/index.ccc");
  page_send(c.fd, "Connection: Close\r\n\r\n");
}

// Reports a body that did not come as announced.
void report_body(const page_connection& c) {
  const http_request_reader& r = c.reader;
  const long length = r.body_short() || r.refusal() == "body too long" ? 0 : r.request().length;
  write_syslog(4, "process_http_request(%s) (%ld,%zu) bytes", c.peer_text.c_str(), length, r.body_received());
}

// The request is whole, refused or ended: answer it or close the connection.
void request_ended(std::list<page_connection>::iterator it) {
  page_connection& c = *it;
  const http_request_reader& r = c.reader;
  if (r.request_line().size() && trace() > 3)
    ddprintf("process_http_request(%s) readcount(%zu) '%s'\n", c.peer_text.c_str(), r.request_line().size(),
             r.request_line().c_str());
  if (r.state() == http_read_state::refused) {
    if (r.body_short() || r.refusal() == "body too long") report_body(c);
    else if (trace() > 1) ddprintf("process_http_request(%s) %s\n", c.peer_text.c_str(), r.refusal().c_str());
    close_connection(it);
    return;
  }
  if (trace() > 1)
    ddprintf("process_http_request(%s) method(%d) url(%s)\n", c.peer_text.c_str(), r.request().method,
             r.request().url ? r.request().url->c_str() : "");
  unwatch_fd(c.fd);
  prepare_page_output(c.fd);
  const http_request& rq = r.request();
  if (rq.host && c.peer_text != "127.0.0.1") {
    moved_permanently(c);
  } else {
    if (rq.method == HTTP_POST && r.body_overlong()) report_body(c);
    c.answering = true;
    answer_request(it);
    c.answering = false;
    if (c.waiting && !c.early) return;  // the answer waits for the controller
    if (c.waiting) {
      const ccu_devices_reply reply = *c.early;
      finish_waiting(it, reply);
      return;
    }
  }
  close_connection(it);
}

// Reads what has arrived on a connection; never waits.
void read_connection(std::list<page_connection>::iterator it) {
  page_connection& c = *it;
  for (;;) {
    char chunk[4096];
    const ssize_t n = recv(c.fd, chunk, sizeof chunk, MSG_DONTWAIT);
    if (n > 0) {
      if (!c.first_byte_ms) c.first_byte_ms = steady_ms();
      if (c.reader.feed(chunk, static_cast<size_t>(n)) != http_read_state::reading) break;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n < 0) write_syslog(3, "process_http_request(%s) read() failed! %s", c.peer_text.c_str(), std::strerror(errno));
    c.reader.finish();
    break;
  }
  request_ended(it);
}

}  // namespace

void await_ccu_devices(const page_call&, std::function<void(const ccu_devices_reply&)> finish) {
  pending = pending_answer{std::move(finish)};
}

void process_http_request(int fd, const sockaddr_in& peer) {
  if (fd < 0) return;
  if (connections.size() >= PAGE_CONNECTION_LIMIT) {
    // The oldest connection that is still being read gives way.
    for (auto it = connections.begin(); it != connections.end(); ++it) {
      if (!it->waiting) {
        close_connection(it);
        break;
      }
    }
  }
  if (connections.size() >= PAGE_CONNECTION_LIMIT || !watch_fd(fd)) {
    close(fd);
    return;
  }
  page_connection c;
  c.id = ++last_connection_id;
  c.fd = fd;
  c.peer = peer;
  c.peer_text = dotted_address(peer);
  c.accepted_ms = steady_ms();
  // A POST body matters only for a local peer.
  c.reader.set_body_wanted(c.peer_text == "127.0.0.1");
  if (trace() > 3) ddprintf("process_http_request(%s)\n", c.peer_text.c_str());
  connections.push_back(std::move(c));
  read_connection(std::prev(connections.end()));
}

bool serve_page_descriptor(int fd) {
  auto it = find_fd(fd);
  if (it == connections.end()) return false;
  if (!it->waiting) read_connection(it);
  return true;
}

void expire_page_connections() {
  if (connections.empty()) return;
  const long long now = steady_ms();
  for (auto it = connections.begin(); it != connections.end();) {
    auto next = std::next(it);
    if (!it->waiting) {
      const long long since = it->first_byte_ms ? it->first_byte_ms : it->accepted_ms;
      if (now - since >= HTTP_REQUEST_TIMEOUT_MS) {
        it->reader.finish();
        request_ended(it);
      }
    }
    it = next;
  }
}

void close_page_connections() {
  while (!connections.empty()) close_connection(connections.begin());
}

int page_connections_open() { return static_cast<int>(connections.size()); }
