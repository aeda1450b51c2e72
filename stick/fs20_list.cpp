// FS20 devices: the settings line of the status page.
#include <cstdlib>

#include "core/strutil.h"
#include "stick/fs20_records.h"

namespace {

// Writes a device's settings to the socket of the status page, in a form that depends on its kind.
// codes_part writes the interface and codes for switch, dimmer and relay, leaving out empty extra
// codes; a sender writes its own single code. Timers at 0 are left out.
void codes_part(device* dev, const fs20_codes* c, int sock) {
  write_st(1, sock, "\tdev('%s') code('%s'", dev->iface_name, c->code);
  for (const char* more : {c->code1, c->code2, c->code3})
    if (*more) write_st(1, sock, ",'%s'", more);
  write_st(1, sock, ")");
}

// Callers test for FS20_TIMER_NO first; here it would read as emu.
const char* timer_word(uint8_t notimer) { return notimer == FS20_TIMER_YES ? "dev" : "emu"; }

}  // namespace

void _list_qov_fs20_paramset(device* dev, int sock) {
  if (qov_fs20_switch* s = as_fs20_switch(dev)) {
    codes_part(s, s, sock);
    if (s->notimer != FS20_TIMER_NO && s->ptime != 0) write_st(1, sock, " %s_timer(%.2fs)", timer_word(s->notimer), s->ptime);
    if (s->swap) write_st(1, sock, " %s", "INVERT");
  } else if (qov_fs20_dimmer* d = as_fs20_dimmer(dev)) {
    codes_part(d, d, sock);
    if (d->notimer != FS20_TIMER_NO) {
      const char* w = timer_word(d->notimer);
      if (d->ptime != 0) write_st(1, sock, " %s_timer(%.2fs)", w, d->ptime);
      if (d->psoftontime != 0) write_st(1, sock, " %s_dimup(%.2fs)", w, d->psoftontime);
      if (d->psoftofftime != 0) write_st(1, sock, " %s_dimdown(%.2fs)", w, d->psoftofftime);
    }
  } else if (qov_fs20_sender* s = as_fs20_sender(dev)) {
    write_st(1, sock, "\tdev('%s') code('%s')", s->iface_name, s->code);
    if (s->timercmd & FS20_TIMER_RCV) write_st(1, sock, " %s", "TIMER_RCV_ENABLE");
    if (s->timer_set) write_st(1, sock, " %s(%d)", "TIMER_SET", s->timer_set);
    if (s->pfilter) write_st(1, sock, " %s(%d)", "EVENT_FILTERTIME", s->pfilter);
    // An empty or zero link is not shown; 0300042 counts as 300042 in the test but is printed as
    // stored, QOV0300042.
    if (std::strtol(s->linktoaktor, nullptr, 10) > 0) write_st(1, sock, " -> QOV%s", s->linktoaktor);
    if (s->cmd_exec && !s->cmd_exec->empty())
      write_st(1, sock, "\n\t\t\tCMD-%s->(%s)", s->timercmd & FS20_INHIBIT ? " X" : "", s->cmd_exec->c_str());
  } else if (qov_fs20_relay* r = as_fs20_relay(dev)) {
    codes_part(r, r, sock);
    // The -X marks a relay that is not enabled.
    write_st(1, sock, " %s-> CCU(%s,'%s')", r->enabled ? "" : "-X", r->hss_type, r->ccud);
  }
}
