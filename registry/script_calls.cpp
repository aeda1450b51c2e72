// Script calls on the main loop's outgoing connections.
#include "registry/script_calls.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <syslog.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include "core/http_client.h"
#include "core/log.h"
#include "core/net_probe.h"
#include "core/tcp_handlers.h"
#include "registry/rpc_outgoing.h"
#include "registry/script_queries.h"

namespace {

struct script_call {
  std::string host;
  uint16_t port = 0;
  std::string script;
  script_reply_step then;
  script_call_limits limits{};
  bool done = false;
};

struct open_call {
  uint64_t connection = 0;
  std::shared_ptr<script_call> call;
};

std::deque<script_call> waiting;
std::vector<open_call> open_calls;
// Raised by drop_script_calls: steps of calls started before are not run.
uint64_t generation = 0;

void start_next();

// Open calls whose connection was closed without an end (the stop, a
// test's clean-up) are forgotten.
void prune_open() {
  std::erase_if(open_calls, [](const open_call& o) { return o.call->done || outgoing_fd(o.connection) < 0; });
}

// Runs the step once; a call that ends makes room for the next.
void finish(const std::shared_ptr<script_call>& call, std::optional<std::string> reply, uint64_t started_in) {
  if (started_in != generation || call->done) return;
  call->done = true;
  std::erase_if(open_calls, [&](const open_call& o) { return o.call == call; });
  script_reply_step then = std::move(call->then);
  call->then = nullptr;
  if (then) then(std::move(reply));
  start_next();
}

void start(script_call&& c) {
  const char* host = c.host.c_str();
  in_addr ip{};
  if (c.port == 0) {
    if (c.then) c.then(std::nullopt);
    return;
  }
  if (!resolve_host_ipv4(host, &ip) && !resolve_host_ipv4(host, &ip)) {
    write_syslog(LOG_ERR, "sendscript(%s:%hu) error resolving hostname!", host, c.port);
    if (c.then) c.then(std::nullopt);
    return;
  }
  char dotted[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &ip, dotted, sizeof dotted);

  const std::string request = script_request_text(host, c.port, c.script.c_str());
  ddprintf("%s\n", request.c_str());
  auto call = std::make_shared<script_call>(std::move(c));
  const int silence = call->limits.silence_ms > 0 ? call->limits.silence_ms : SENDSCRIPT_IO_TIMEOUT_MS;
  const int tries = call->limits.tries > 0 ? call->limits.tries : 1;
  const uint64_t gen = generation;

  outgoing_request r;
  r.host = dotted;
  r.port = call->port;
  r.message.assign(request.begin(), request.end());
  r.answer = outgoing_answer_mode::stream;
  r.connect_ms = silence;
  r.write_ms = silence;
  // A silence of one read time-out ends the reply with what came; the
  // whole reply may take `tries` of them.
  r.silence_ms = silence;
  r.answer_ms = silence * tries;
  r.answer_limit = SCRIPT_REPLY_LIMIT;
  r.log_failure = false;
  r.on_written = [call, gen](auto& end) {
    if (end.written) return;
    if (end.failure.rfind("connect(", 0) == 0) {
      write_syslog(LOG_ERR, "sendscript(%s:%hu) %s", call->host.c_str(), call->port, end.failure.c_str());
      finish(call, std::nullopt, gen);
    } else {
      // As sendscript: a failed write is logged and the reply read all the
      // same; here the connection is gone, so nothing came.
      write_syslog(LOG_ERR, "sendscript() %s", end.failure.c_str());
      finish(call, std::string(), gen);
    }
  };
  r.on_answer = [call, gen](std::vector<unsigned char>& answer, bool whole) {
    if (!whole) write_syslog(LOG_ERR, "sendscript() - read() %s", std::strerror(ETIMEDOUT));
    finish(call, std::string(answer.begin(), answer.end()), gen);
  };
  const uint64_t id = start_outgoing(std::move(r));
  if (id == 0) {
    finish(call, std::nullopt, gen);
    return;
  }
  if (!call->done) open_calls.push_back({id, call});
}

void start_next() {
  prune_open();
  while (open_calls.size() < SCRIPT_CALLS_OPEN && !waiting.empty()) {
    script_call c = std::move(waiting.front());
    waiting.pop_front();
    start(std::move(c));
  }
}

}  // namespace

script_call_limits script_query_limits() { return {script_query_io_timeout_ms, script_query_max_timeouts}; }

void post_script_call(const char* host, uint16_t port, const std::string& script, script_reply_step then,
                      script_call_limits limits) {
  if (!tcp_io_deferred()) {
    // No loop serves the connections (a forked child): the call is made here
    // and now.
    std::optional<std::string> reply = sendscript_timed(host, port, script.c_str(),
                                                        limits.silence_ms > 0 ? limits.silence_ms : SENDSCRIPT_IO_TIMEOUT_MS,
                                                        limits.tries > 0 ? limits.tries : 1);
    if (then) then(std::move(reply));
    return;
  }
  script_call c{host ? host : "127.0.0.1", port, script, std::move(then), limits};
  prune_open();
  if (open_calls.size() < SCRIPT_CALLS_OPEN && waiting.empty()) {
    start(std::move(c));
    return;
  }
  if (waiting.size() >= SCRIPT_CALLS_WAITING) {
    write_syslog(LOG_ERR, "sendscript(%s:%hu) %zu calls waiting, script dropped", c.host.c_str(), port,
                 waiting.size());
    if (c.then) c.then(std::nullopt);
    return;
  }
  waiting.push_back(std::move(c));
}

void post_script_call(const char* host, uint16_t port, const std::string& script, script_reply_step then) {
  post_script_call(host, port, script, std::move(then), script_query_limits());
}

size_t script_calls_open() {
  prune_open();
  return open_calls.size();
}
size_t script_calls_waiting() { return waiting.size(); }

void drop_script_calls() {
  waiting.clear();
  open_calls.clear();
  generation++;
}
