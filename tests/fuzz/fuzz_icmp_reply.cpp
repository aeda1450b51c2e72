// ICMP datagrams as the main loop reads them from its raw socket (IP header
// first, at most the 64 bytes it reads), decoded and handed to the host
// watches of one system device with four watched channels. Input: four
// bytes of the sender's address, then datagrams, each behind a length byte.
// The watched addresses are 127.0.0.1 to .4, so that the fuzzer meets them.
#include <arpa/inet.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/config.h"
#include "daemon/main_loop.h"
#include "logic/system_family.h"
#include "logic/system_icmp.h"
#include "registry/device.h"

namespace {

[[maybe_unused]] const bool params_ready = (init_params_with_defaults(), true);

constexpr int32_t WATCH_NUMBER = 3001;  // kind 3: host watches
constexpr int WATCHED = 4;

void check(bool condition) {
  if (!condition) std::abort();
}

sys_ping_rec* make_watch() {
  device* d = internal_add_device(SYSTEM_TYPE, WATCH_NUMBER, nullptr, 0, "0", nullptr);
  sys_ping_rec* p = d ? as_ping_rec(d) : nullptr;
  if (!p || p->channels < WATCHED) std::abort();
  for (int i = 0; i < WATCHED; i++) {
    p->chan_flags[i] = SYS_PING_ACTIVE | (i % 2 ? SYS_PING_REACHABLE : 0);
    p->ip_addr[i] = htonl(0x7F000001u + static_cast<uint32_t>(i));
    p->interval_alive[i] = 60;
    p->interval_fail[i] = 10;
    p->threshold_m1[i] = static_cast<uint16_t>(i);
    p->probe_retries[i] = static_cast<uint8_t>(i == 3);
  }
  return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  static sys_ping_rec* watch = make_watch();
  in_addr sender{};
  std::memcpy(&sender, data, 4);
  for (size_t at = 4; at < size;) {
    const size_t length = std::min<size_t>({data[at], size - at - 1, 64});
    const unsigned char* datagram = data + at + 1;
    at += 1 + length;
    const auto msg = parse_icmp_message(datagram, length, sender);
    if (!msg) continue;
    receive_icmp_packet(&msg->address, msg->identifier, msg->sequence, msg->type, msg->code);
  }
  for (int i = 0; i < WATCHED; i++) {
    check(watch->unreach_ctr[i] >= 0);
    check(watch->probe_wait[i] <= 1);
    // Reset for the next input.
    watch->unreach_ctr[i] = 0;
    watch->probe_wait[i] = 0;
    watch->probe_retries[i] = static_cast<uint8_t>(i == 3);
  }
  return 0;
}
