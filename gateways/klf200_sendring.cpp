// The send ring of a KLF 200 port: requests issued while one is in flight
// wait here, in arrival order, until the receive loop sends the oldest after
// a frame. An entry is L, command and data, then its trace mark; the byte
// after the newest entry is always 0, and a 0 met as a length means the rest
// of the buffer is empty and reading goes on at index 0.
#include <syslog.h>

#include <algorithm>
#include <cstring>

#include "core/log.h"
#include "gateways/klf200_link.h"

int write_sendbuffer(serial_interface* iface, const uint8_t* packet, int trace_mark) {
  if (!iface || !packet || !iface->tx_buf) return 0;
  serial_interface& p = *iface;
  const uint8_t L = packet[0];
  const int need = L + 2;
  const int wr = static_cast<int>(p.tx_wr), rd = static_cast<int>(p.tx_rd);
  const int size = static_cast<int>(SERIAL_RING_SIZE);
  const bool trace = port_trace_level() > 1;
  if (trace) ddprintf("KLF200 write_sendbuffer: w=%d,r=%d,len=%d", wr, rd, need);
  int at = -1, free = 0;
  if (wr < rd) {
    free = rd - wr;
    if (need <= free) at = wr;
  } else {
    free = std::max(size - wr, rd);
    if (need <= size - wr)
      at = wr;
    else if (need <= rd)
      at = 0;  // the 0 at the old write index sends the reader here
  }
  if (trace) ddprintf(",size=%d", free);
  if (at < 0) {
    write_syslog(LOG_ERR, "KLF200(%s) sendbuffer full, CMD(%02X%02X) - need(%hhu bytes) free(%hd bytes)!", p.tty,
                 packet[1], packet[2], static_cast<unsigned char>(need), static_cast<short>(free));
    if (trace) ddprintf("\n");
    log_dropped_klf200(&p, packet, "send queue full");
    return 0;
  }
  if (p.tx_rd == p.tx_wr) klf200_queue_since = klf200_clock();
  uint8_t* entry = &p.tx_buf[static_cast<size_t>(at)];
  std::memcpy(entry, packet, L);
  entry[L] = static_cast<uint8_t>(trace_mark);
  entry[L + 1] = 0;
  p.tx_wr = static_cast<uint32_t>(at + L + 1);
  if (trace) ddprintf(" => w=%u\n", p.tx_wr);
  return L;
}

const uint8_t* read_sendbuffer(serial_interface* iface) {
  if (!iface || !iface->tx_buf) return nullptr;
  serial_interface& p = *iface;
  if (p.tx_rd == p.tx_wr) return nullptr;
  const bool trace = port_trace_level() > 1;
  if (trace) ddprintf("KLF200 read_sendbuffer: w=%u,r=%u", p.tx_wr, p.tx_rd);
  if (p.tx_buf[p.tx_rd] == 0) p.tx_rd = 0;
  const uint8_t* entry = &p.tx_buf[p.tx_rd];
  const uint32_t next = p.tx_rd + entry[0] + 1;
  // Only a ring out of step could hold an empty or overlong entry here.
  if (p.tx_rd == p.tx_wr || entry[0] < 3 || next >= SERIAL_RING_SIZE) {
    if (trace) ddprintf(" => reset\n");
    p.tx_rd = p.tx_wr = 0;
    return nullptr;
  }
  p.tx_rd = next;
  if (trace) ddprintf(" => r=%u\n", p.tx_rd);
  if (p.tx_rd == p.tx_wr) p.tx_rd = p.tx_wr = 0;
  return entry;
}

int write_klf200(serial_interface* iface, const uint8_t* packet, int trace_mark, int send_flag) {
  if (!iface || !packet || packet[0] < 3) return 0;
  // Before the start-up of a reopened port a request waits for its log-in.
  if ((klf200_pending(iface) || !klf200_link_started(iface)) && send_flag) {
    if (port_trace_level() > 1) ddprintf("KLF200 last_cmd=%04X\n", iface->cmd_awaited);
    return write_sendbuffer(iface, packet, trace_mark);
  }
  const int written = send_klf200_packet(iface, packet, trace_mark, send_flag);
  if (!written && send_flag) log_dropped_klf200(iface, packet, "write failed");
  return written;
}

void drain_klf200_sendbuffer(serial_interface* iface) {
  if (!iface || iface->cmd_awaited != 0) return;
  const uint8_t* entry = read_sendbuffer(iface);
  if (!entry) return;
  if (port_trace_level() > 1) ddprintf("KLF200 send_cmd(%02X%02X) len=%hhu\n", entry[1], entry[2], entry[0]);
  send_klf200_packet(iface, entry, entry[entry[0]], 1);
}
