// ICMP messages for the host watches: echo replies end a probe with success,
// error messages that quote a probe count its cycle as failed.
#include "logic/system_icmp.h"

#include <arpa/inet.h>
#include <sys/time.h>

#include <climits>

#include "core/config.h"
#include "core/log.h"
#include "core/strutil.h"
#include "logic/system_family.h"
#include "logic/system_timers.h"

namespace {

// ICMP types.
constexpr uint8_t ECHO_REPLY = 0, ECHO_REQUEST = 8;

// Applies one message to a channel that receive_icmp_packet has matched. by_ids tells whether the
// message carried this channel's own probe numbers or matched by address alone.
void apply(sys_ping_rec* p, int ch, bool by_ids, bool success, uint32_t now_ms) {
  const int idx = ch - 1;
  if (success) {
    p->unreach_ctr[idx] = 0;
    p->next_probe[idx] = now_ms + 1000u * p->interval_alive[idx];
  } else {
    // With retries left the timer work repeats the probe at its next call.
    if (p->probe_retries[idx] != 0) {
      // Returning here leaves the failure counter unchanged and publishes nothing, so only the
      // last failed try of a cycle counts.
      p->probe_wait[idx] = 1;
      return;
    }
    // A failure matched by address alone can lift the counter from 0 to 1 but no further, and
    // leaves the probe schedule as it is. The INT_MAX test prevents signed overflow.
    if (by_ids) {
      if (p->unreach_ctr[idx] < INT_MAX) p->unreach_ctr[idx]++;
      p->next_probe[idx] = now_ms + 1000u * p->interval_fail[idx];
    } else if (p->unreach_ctr[idx] == 0) {
      p->unreach_ctr[idx] = 1;
    }
  }
  p->probe_wait[idx] = 0;
  if (par_num(P_LOGLEVEL) >= 2) {
    in_addr a{};
    a.s_addr = p->ip_addr[idx];
    char dotted[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &a, dotted, sizeof dotted);
    ddprintf("QOV%02d%05d:%d ICMP ping -> ip(%s) ctr(%d)\n", p->type, p->serial, ch, dotted, p->unreach_ctr[idx]);
  }
  ping_publish_outcome(p, ch);
}

}  // namespace

void receive_icmp_packet(const in_addr* address, uint16_t identifier, uint16_t sequence, uint8_t type,
                         uint8_t code) {
  if (!address || address->s_addr == 0) return;
  timeval tv{};
  gettimeofday(&tv, nullptr);
  const uint32_t now_ms = milliseconds(tv.tv_sec, tv.tv_usec);
  // An echo request from the watched host counts as well, since it shows that the host is up.
  const bool success = (type == ECHO_REPLY || type == ECHO_REQUEST) && code == 0;
  for (device* d = device_list; d; d = d->next) {
    sys_ping_rec* p = as_ping_rec(d);
    if (!p || p->channels < 1) continue;
    const int n_max = p->channels > SYS_CH ? SYS_CH : p->channels;
    for (int ch = 1; ch <= n_max; ch++) {
      const int idx = ch - 1;
      if (!(p->chan_flags[idx] & SYS_PING_ACTIVE) || p->ip_addr[idx] == 0 || p->port[idx] != 0) continue;
      // Serial 3012 with channel 2 gives 12 * 16 + 5 + 1 = 198 and sequence 205. The step of 16
      // keeps the numbers of neighbouring serials apart; the sender of the probes has to use the
      // same formula.
      const uint32_t id = static_cast<uint32_t>(p->serial % 1000) * 16 + 5 + static_cast<uint32_t>(idx);
      const bool by_ids = identifier == static_cast<uint16_t>(id) && sequence == static_cast<uint16_t>(id + 7);
      // An error may come from a router, so a foreign address is accepted when the probe numbers
      // match. The numbers of a request are chosen by its sender and prove nothing. The loops go
      // on after a match, so several channels can watch one address.
      if (address->s_addr != p->ip_addr[idx] && (type == ECHO_REQUEST || !by_ids)) continue;
      apply(p, ch, by_ids, success, now_ms);
    }
  }
}
