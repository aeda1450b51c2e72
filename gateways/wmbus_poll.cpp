// The power device's requests: energy request, power-data request and set
// command as wM-Bus telegrams from the C field on, sent through a module
// that is switched to the polling configuration first when it runs another.
#include <syslog.h>

#include <vector>

#include "core/log.h"
#include "gateways/wmbus_family.h"
#include "gateways/wmod_link.h"

namespace {

// A request is built from the power device's state, sent through the module, and followed by
// scheduling the next one. send_wmod_request first moves req_state from due to sent, and
// build_request then picks the telegram by that state, so the two steps cannot be swapped. The
// port's configuration time is shared with the receiving side: nonzero means the polling
// configuration is active and has to be restored.
void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; i++) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// Low byte first: 3000 is 0x0BB8 and goes out as B8 0B.
void put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v & 0xFF));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

// C field, manufacturer, identification, version 01, electricity 02, CI 51
// and the record 0C 79 carrying the master's identification.
std::vector<uint8_t> request_head(uint8_t c_field, const wmod_power* d) {
  std::vector<uint8_t> t = {c_field, 0xB4, 0xB0};
  put32(t, d->code);
  t.insert(t.end(), {0x01, 0x02, 0x51, 0x0C, 0x79});
  put32(t, d->master);
  return t;
}

std::vector<uint8_t> build_request(const wmod_power* d) {
  switch (d->req_state) {
    case REQ_SET_SENT: {
      std::vector<uint8_t> t = request_head(0x44, d);  // SND_NR
      t.insert(t.end(), {0x12, 0x2B});
      // The command carries both settings even when one was changed; the other is filled with the
      // last known value.
      put16(t, (d->wflags & WF_MAXPOWER_SET) ? d->max_power_set : d->max_power);
      uint8_t name[8];
      smi_param_name(name, "cos_phi");
      t.insert(t.end(), {0x02, 0x7C});
      t.insert(t.end(), name, name + 8);
      // The cast keeps the bits of a negative value: -950 becomes 0xFC4A.
      put16(t, static_cast<uint16_t>((d->wflags & WF_COSPHI_SET) ? d->cos_phi_set : d->cos_phi));
      t.insert(t.end(), {0x01, 0xFD, 0x66, 0x01});
      return t;
    }
    case REQ_POWER_SENT: {
      std::vector<uint8_t> t = request_head(0x5B, d);  // REQ_UD2
      t.insert(t.end(), {0x00, 0xFF, 0xA7});
      return t;
    }
    default: return request_head(0x5B, d);
  }
}

}  // namespace

void send_wmod_request(wmod_power* d, serial_interface* port, uint32_t now) {
  // Any state other than these two due ones, such as a request left unanswered, starts again with
  // the energy request.
  if (d->req_state == REQ_SET_DUE)
    d->req_state = REQ_SET_SENT;
  else if (d->req_state == REQ_POWER_DUE)
    d->req_state = REQ_POWER_SENT;
  else
    d->req_state = REQ_ENERGY_SENT;
  const std::vector<uint8_t> telegram = build_request(d);

  // The time is recorded only when the configuration was sent, so a failed switch is tried again
  // at the next request.
  if (!wmod_cfg_time(port) && wmod_modes(port) != WMOD_POLL_MODES &&
      send_wmod_config(port, WMOD_POLL_CONFIG, sizeof WMOD_POLL_CONFIG))
    wmod_cfg_time(port) = now;

  if (send_wmod_packet(port, WMOD_RADIOLINK, RADIOLINK_MSG_WMBUSMSG_REQ, static_cast<uint8_t>(telegram.size()),
                       telegram.data(), 1, 1)) {
    if (std::optional<wmod_frame> answer = read_wmod_response(port)) {
      // The length is tested before the status byte behind it is read. A missing answer is not
      // logged, a negative one is.
      const bool sent = (*answer)[2] == RADIOLINK_MSG_WMBUSMSG_RSP && (*answer)[3] >= 1 && (*answer)[4] == 1;
      if (!sent)
        write_syslog(LOG_ERR, "USB(%s/%s) WMOD RADIOLINK_MSG_WMBUSMSG_RSP failed!", port->usb_path, port->tty);
    }
    if (wmod_cfg_time(port)) wmod_cfg_time(port) = now;
    if (!power_retries(d)) set_power_retries(d, 1);
    port->req_time = now;
  }
  if (wmod_cfg_time(port)) d->wflags |= WF_RESTORE;
  // Set even when sending failed, so the next try waits a full interval: 5 minutes gives now +
  // 300.
  d->ts_next_req = now + 60u * d->update_interval;
}
