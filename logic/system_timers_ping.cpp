// The periodic work of host watches: each active channel is probed by an
// ICMP echo or a non-blocking TCP connect, never waiting for the outcome;
// later calls count the answer down, repeat the probe while retries are
// left, and count a failed cycle. The reachable state changes when the count
// crosses THRESHOLD, and every change runs the channel's command.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "core/config.h"
#include "core/log.h"
#include "core/net_probe.h"
#include "core/strutil.h"
#include "logic/system_commands.h"
#include "logic/system_family.h"
#include "registry/device_upkeep.h"
#include "logic/system_timers.h"
#include "registry/events.h"

namespace {

// Seconds to wait for the answer of an ICMP echo and of a TCP connect.
constexpr uint8_t ICMP_WAIT = 5, TCP_WAIT = 10;

// The host of a channel as the probes take it: leading blanks skipped, and
// a leading "!" that switches the probes' error lines off.
struct target {
  std::string host;
  int16_t log = 1;
};

target target_of(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && is_blank(text[i])) i++;
  target t;
  if (i < text.size() && text[i] == '!') {
    t.log = 0;
    i++;
  }
  while (i < text.size() && is_blank(text[i])) i++;
  t.host = text.substr(i);
  return t;
}

std::string dotted(uint32_t address) {
  in_addr a{};
  a.s_addr = address;
  char text[INET_ADDRSTRLEN] = "";
  inet_ntop(AF_INET, &a, text, sizeof text);
  return text;
}

// A due probe time; 0 stands for "at once" whatever the clock shows.
bool due(uint32_t next, uint32_t now_ms) { return next == 0 || sys_ms_before(next, now_ms); }

void close_socket(sys_ping_rec* p, int idx) {
  if (p->socket[idx] >= 0) close(p->socket[idx]);
  p->socket[idx] = -1;
}

// Step 4: sends a probe (the first of a cycle, or a repetition).
void probe(sys_ping_rec* p, int ch, const target& tg, uint32_t now_ms, bool first) {
  const int idx = ch - 1;
  const uint32_t interval = p->unreach_ctr[idx] == 0 ? p->interval_alive[idx] : p->interval_fail[idx];
  p->next_probe[idx] = now_ms + 1000u * interval;
  p->probe_retries[idx] = first ? static_cast<uint8_t>(p->max_retry[idx] < 0 ? 0 : p->max_retry[idx])
                                : static_cast<uint8_t>(p->probe_retries[idx] - 1);
  const uint32_t id = static_cast<uint32_t>(p->serial % 1000) * 16 + 5 + static_cast<uint32_t>(idx);
  const uint32_t seq = id + 7;
  if (p->port[idx] == 0) {
    p->probe_wait[idx] = ICMP_WAIT;
    p->ip_addr[idx] = ping(tg.host.c_str(), id, seq, tg.log);
  } else {
    p->probe_wait[idx] = TCP_WAIT;
    p->ip_addr[idx] = connect_port(&p->socket[idx], tg.host.c_str(), p->port[idx], tg.log);
  }
  if (p->ip_addr[idx] == 0) {
    // Not resolved or no socket: the next call counts a failure.
    close_socket(p, idx);
    p->probe_wait[idx] = 1;
    p->probe_retries[idx] = 0;
    return;
  }
  if (par_num(P_LOGLEVEL) < 1) return;
  if (p->port[idx] == 0)
    ddprintf("QOV%02d%05d:%d ICMP_ECHO to %s[%s] id[%u] seq[%u]\n", p->type, p->serial, ch, tg.host.c_str(),
             dotted(p->ip_addr[idx]).c_str(), id, seq);
  else
    ddprintf("QOV%02d%05d:%d CONNECT(%d) to %s[%s:%d]\n", p->type, p->serial, ch, p->socket[idx], tg.host.c_str(),
             dotted(p->ip_addr[idx]).c_str(), p->port[idx]);
}

// The due test of a channel without a probe in flight.
void start_if_due(sys_ping_rec* p, int ch, const target& tg, uint32_t now_ms) {
  const int idx = ch - 1;
  if (p->probe_wait[idx] == 0 && p->socket[idx] < 0 && due(p->next_probe[idx], now_ms)) probe(p, ch, tg, now_ms, true);
}

// Step 5: one probe cycle failed (or, with the counter at -1, a connect
// succeeded).
void count(sys_ping_rec* p, int ch, const target& tg, uint32_t now_ms) {
  const int idx = ch - 1;
  if (p->unreach_ctr[idx] < INT_MAX) p->unreach_ctr[idx]++;
  if (par_num(P_LOGLEVEL) >= 2)
    ddprintf("QOV%02d%05d:%d ICMP/TCP ping ctr(%d) to %s:%d\n", p->type, p->serial, ch, p->unreach_ctr[idx],
             tg.host.c_str(), p->port[idx]);
  p->probe_wait[idx] = 0;
  ping_publish_outcome(p, ch);
  start_if_due(p, ch, tg, now_ms);
}

// Step 3: the probe in flight is over (answer time ran out, or a connect
// was decided).
void probe_over(sys_ping_rec* p, int ch, const target& tg, uint32_t now_ms) {
  const int idx = ch - 1;
  close_socket(p, idx);
  if (p->probe_retries[idx] == 0) count(p, ch, tg, now_ms);
  else probe(p, ch, tg, now_ms, false);
}

// Counts the answer time down; true when it ran out.
bool wait_over(sys_ping_rec* p, int idx) {
  if (p->probe_wait[idx] > 1) {
    p->probe_wait[idx]--;
    return false;
  }
  return true;
}

void check_channel(sys_ping_rec* p, int ch, uint32_t now_ms) {
  const int idx = ch - 1;
  if (!(p->chan_flags[idx] & SYS_PING_ACTIVE) || ((p->inhibit_bits >> idx) & 1)) return;
  const target tg = target_of(p->host[idx]);
  if (tg.host.size() <= 2) return;
  bool over = false;
  if (p->port[idx] != 0 && p->socket[idx] >= 0) {
    switch (check_connection(&p->socket[idx])) {
      case 0:
        over = wait_over(p, idx);
        break;
      case 1:
        // Connected: the count of this cycle comes out as 0.
        p->probe_wait[idx] = 1;
        p->probe_retries[idx] = 0;
        p->unreach_ctr[idx] = -1;
        over = true;
        break;
      default:
        p->probe_wait[idx] = 1;
        over = true;
        break;
    }
  } else if (p->probe_wait[idx] > 0) {
    over = wait_over(p, idx);
  } else {
    start_if_due(p, ch, tg, now_ms);
  }
  if (over) probe_over(p, ch, tg, now_ms);
}

}  // namespace

void ping_publish_outcome(sys_ping_rec* p, int ch) {
  const int idx = ch - 1;
  const bool reachable = p->unreach_ctr[idx] <= static_cast<int32_t>(p->threshold_m1[idx]);
  const bool changed = reachable != ((p->chan_flags[idx] & SYS_PING_REACHABLE) != 0);
  if (changed) p->chan_flags[idx] ^= SYS_PING_REACHABLE;
  make_wd(p, static_cast<uint16_t>(ch));
  for (const char* dp : {"INFO", "IP", "UNREACH_CTR"}) execute_event_put(dp);
  if (changed) execute_event_put("STATE");
  send_rpc_events(0);
  if (changed) ping_system_exec(p, static_cast<uint16_t>(idx));
}

void check_host_watch(sys_ping_rec* p, uint32_t now_ms) {
  if (p->flags & SYS_PING_ACTIVE_CHANGED) {
    p->flags &= ~SYS_PING_ACTIVE_CHANGED;
    _sync_system_paramsets(p, 99, 2);
    reset_device_fw(p);
  }
  const int n_max = p->channels > SYS_CH ? SYS_CH : p->channels;
  for (int ch = 1; ch <= n_max; ch++) check_channel(p, ch, now_ms);
}
