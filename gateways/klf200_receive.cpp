// The receive loop of a KLF 200 port: every frame goes to the dispatcher,
// then to the gateway-level handling (log-in, clock, version, reboot, house
// status, lists), then the oldest queued request may go out. And the wait
// for one answer that a parameter read blocks on.
#include <syslog.h>

#include <cstdio>
#include <string>

#include "core/log.h"
#include "gateways/gateways.h"
#include "gateways/klf200_device.h"
#include "gateways/klf200_dispatch.h"
#include "gateways/klf200_lists.h"
#include "gateways/klf200_link.h"
#include "registry/device_upkeep.h"

namespace {

// Waits of read_klf200_response, 50 ms apart.
constexpr int RESPONSE_WAITS = 30;

void set_status_text(serial_interface& p, const std::string& text) { p.version = text.substr(0, 39); }

// "FW(2.0.0.71), HW(6)": the six software version bytes, the first and the
// last only when not 0.
std::string version_text(const uint8_t* packet) {
  std::string fw;
  for (int i = 0; i < 6; i++) {
    const uint8_t b = packet[3 + i];
    if ((i == 0 || i == 5) && b == 0) continue;
    if (!fw.empty()) fw += '.';
    fw += std::to_string(b);
  }
  return "FW(" + fw + "), HW(" + std::to_string(packet[9]) + ")";
}

void reboot_confirmed(serial_interface& p) {
  const double delay = 10 + 110 * klf200_random();
  write_syslog(LOG_INFO, "KLF200(%s) GW_REBOOT_CFM reconnect_delay > %.0fs", p.tty, delay);
  disconnect_port(&p, 0);
  TTY_KLF200_reconnect_ts = klf200_clock() + static_cast<time_t>(delay);
}

}  // namespace

void klf200_gateway_frame(serial_interface* iface, const uint8_t* packet) {
  serial_interface& p = *iface;
  const uint8_t L = packet[0];
  switch (klf200_command(packet)) {
    case GW_PASSWORD_ENTER_CFM:
      if (L > 3 && packet[3] == 0) {
        set_status_text(p, "authenticated");
        if (L == 4) {
          const uint32_t now = static_cast<uint32_t>(klf200_clock());
          const std::vector<uint8_t> utc = klf200_packet(
              GW_SET_UTC_REQ, {static_cast<uint8_t>(now >> 24), static_cast<uint8_t>(now >> 16),
                               static_cast<uint8_t>(now >> 8), static_cast<uint8_t>(now)});
          send_klf200_packet(&p, utc.data(), KLF200_TRACE, 1);
        }
      } else {
        set_status_text(p, "authentication failed");
      }
      break;
    case GW_SET_UTC_CFM:
      if (L == 3 && (!p.version || p.version->empty() || (*p.version)[0] != 'F')) {
        const std::vector<uint8_t> version = klf200_packet(GW_GET_VERSION_REQ);
        send_klf200_packet(&p, version.data(), KLF200_TRACE, 1);
      }
      break;
    case GW_GET_VERSION_CFM:
      if (L != 12) break;
      set_status_text(p, version_text(packet));
      if (TTY_KLF200_connecting == 1) {
        TTY_KLF200_connecting = 0;
        write_syslog(LOG_INFO, "KLF200(%s) connected!", p.tty);
        process_serial_change(&p, 1);
      }
      break;
    case GW_REBOOT_CFM:
      if (L == 3) reboot_confirmed(p);
      break;
    case GW_HOUSE_STATUS_MONITOR_ENABLE_CFM:
      if (L != 3) break;
      p.hsm_state = static_cast<uint32_t>(klf200_clock());
      write_syslog(LOG_INFO, "KLF200(%s) HSM enabled!", p.tty);
      break;
    case GW_HOUSE_STATUS_MONITOR_DISABLE_CFM:
      if (L != 3) break;
      p.hsm_state = 0;
      write_syslog(LOG_INFO, "KLF200(%s) HSM disabled!", p.tty);
      break;
    default:
      klf200_list_frame(&p, packet);
      break;
  }
}

int process_klf200_packet(serial_interface* iface, const uint8_t* packet, int trace_mark) {
  if (!iface || !packet) return 0;
  return klf200_dispatch_packet(iface, packet, trace_mark);
}

int process_klf200_received(serial_interface* iface, int flag) {
  if (!iface) return 0;
  const bool trace = port_trace_level() > 1;
  if (!klf200_link_started(iface)) {
    // Bytes before the new log-in answer the closed link (a late
    // confirmation, a notification): handled with its state they would
    // clear its request and send what waits for the new link ahead of the
    // password. The start-up reads the gateway's state anew.
    if (iface->rx_buf && iface->rx_rd != iface->rx_wr) {
      ddprintf("KLF200(%s) %u byte(s) before the log-in dropped\n", iface->tty, ring_used(iface));
      iface->rx_rd = iface->rx_wr;
    }
    frame_taken(iface);
    return 0;
  }
  int total = 0;
  while (std::optional<std::vector<uint8_t>> frame = read_klf200_packet(iface)) {
    const uint8_t* packet = frame->data();
    if (trace) ddprintf("process_klf200_received:1 buf(%p)\n", static_cast<const void*>(packet));
    klf200_read_answered(packet);
    total += klf200_dispatch_packet(iface, packet, flag);
    if (trace) ddprintf("process_klf200_received:2 buf(%p)\n", static_cast<const void*>(packet));
    if (trace) ddprintf("KLF200 rcvd(%04X:%hhu)\n", klf200_command(packet), packet[0]);
    // A reboot confirmation closes the port; the frame is still handled whole.
    klf200_gateway_frame(iface, packet);
    drain_klf200_sendbuffer(iface);
    if (trace) ddprintf("process_klf200_received:3\n");
    if (trace) ddprintf("process_klf200_received:4\n");
  }
  return total;
}

std::optional<std::vector<uint8_t>> read_klf200_response(serial_interface* iface, uint16_t command) {
  if (!iface) return std::nullopt;
  for (int attempt = 0; attempt < RESPONSE_WAITS; attempt++) {
    if (read_ser_rawbuffer(iface) == 0) {
      port_sleep_ms(50);
      continue;
    }
    std::optional<std::vector<uint8_t>> copy;
    while (std::optional<std::vector<uint8_t>> frame = read_klf200_packet(iface)) {
      if (!copy && klf200_command(frame->data()) == command)
        copy.emplace(frame->begin(), frame->begin() + (*frame)[0]);
      klf200_dispatch_packet(iface, frame->data(), KLF200_TRACE);
    }
    if (copy) return copy;
    port_sleep_ms(50);
  }
  return std::nullopt;
}
