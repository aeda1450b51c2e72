// FS20 devices: value reads of the four kinds.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/numeric.h"
#include "stick/fs20_records.h"

namespace {

// Answers a read by name as text in the caller's buffer. _get_qov_fs20_parameter empties the
// buffer, handles DEVICE and CODE, which the four kinds share, and passes the rest to the reader
// of the kind. Switch, dimmer and relay hand names they do not know to read_codes. A name that
// none of them takes leaves the text empty, and snprintf cuts a value that is too long for size.
bool is(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

// Reads every kind with codes shares.
bool read_codes(fs20_codes* c, const char* name, char* out, int size) {
  if (is(name, "CODE1")) std::snprintf(out, size, "%s", c->code1);
  else if (is(name, "CODE2")) std::snprintf(out, size, "%s", c->code2);
  else if (is(name, "CODE3")) std::snprintf(out, size, "%s", c->code3);
  else return false;
  // True means the name was taken; the readers below ignore it, since an unknown name leaves out
  // as it was.
  return true;
}

void read_switch(qov_fs20_switch* s, const char* name, char* out, int size) {
  // state is stored uninverted and INVERT is applied while reading: state 1 with swap set reads as
  // 0.
  if (is(name, "STATE")) std::snprintf(out, size, "%d", s->swap ? !s->state : s->state);
  else if (is(name, "WORKING")) std::snprintf(out, size, "%d", s->working != 0);
  else if (is(name, "ON_TIME")) std::snprintf(out, size, "%.2f", s->ontime);
  else if (is(name, "PROG_TIMER") || is(name, "DEVICE_TIMER")) std::snprintf(out, size, "%.2f", s->ptime);
  else if (is(name, "REPEAT")) std::snprintf(out, size, "%d", s->repeat);
  else if (is(name, "INVERT")) std::snprintf(out, size, "%d", s->swap != 0);
  else if (is(name, "DEV_TIMER")) std::snprintf(out, size, "%d", s->notimer);
  else read_codes(s, name, out, size);
}

void read_dimmer(qov_fs20_dimmer* d, const char* name, char* out, int size) {
  // Goes through fs20_dimmer_level, which follows a running ramp and stamps level_ts, so this read
  // changes the record.
  if (is(name, "LEVEL")) std::snprintf(out, size, "%.2f", fs20_dimmer_level(d));
  else if (is(name, "WORKING")) std::snprintf(out, size, "%d", d->working != 0);
  else if (is(name, "PROG_TIMER") || is(name, "DEVICE_TIMER")) std::snprintf(out, size, "%.2f", d->ptime);
  else if (is(name, "PROG_DIM_UP") || is(name, "DEVICE_DIM_UP")) std::snprintf(out, size, "%.2f", d->psoftontime);
  else if (is(name, "PROG_DIM_DOWN") || is(name, "DEVICE_DIM_DOWN")) std::snprintf(out, size, "%.2f", d->psoftofftime);
  else if (is(name, "REPEAT")) std::snprintf(out, size, "%d", d->repeat);
  else if (is(name, "DEV_TIMER")) std::snprintf(out, size, "%d", d->notimer);
  else read_codes(d, name, out, size);
}

void read_sender(qov_fs20_sender* s, const char* name, char* out, int size) {
  // One field answers both names; which of them a sender declares depends on its control.
  if (is(name, "STATE") || is(name, "MOTION")) std::snprintf(out, size, "%d", s->state);
  else if (is(name, "WORKING")) std::snprintf(out, size, "%d", s->timer_end != 0);
  else if (is(name, "ON_TIME") || is(name, "VALUE")) std::snprintf(out, size, "0");
  else if (is(name, "EVENTCTR")) std::snprintf(out, size, "%d", s->ctr);
  else if (is(name, "CONTROL")) std::snprintf(out, size, "%d", s->control);
  else if (is(name, "LINK_FS20_AKTOR")) std::snprintf(out, size, "%s", s->linktoaktor);
  else if (is(name, "TIMER_RCV_ENABLE")) std::snprintf(out, size, "%d", s->timercmd & FS20_TIMER_RCV ? 1 : 0);
  else if (is(name, "INHIBIT")) std::snprintf(out, size, "%d", s->timercmd & FS20_INHIBIT ? 1 : 0);
  else if (is(name, "TIMER_SET")) std::snprintf(out, size, "%d", s->timer_set);
  else if (is(name, "EVENT_FILTERTIME")) std::snprintf(out, size, "%d", s->pfilter);
  else if (is(name, "CMD_EXEC") && s->cmd_exec) std::snprintf(out, size, "%s", s->cmd_exec->c_str());
}

void read_relay(qov_fs20_relay* r, const char* name, char* out, int size) {
  if (is(name, "STATE")) std::snprintf(out, size, "%d", r->enabled != 0);
  else if (is(name, "ON_TIME") || is(name, "VALUE") || is(name, "RAMP_TIME")) std::snprintf(out, size, "0");
  else if (is(name, "HMSERIAL")) std::snprintf(out, size, "%s", r->ccud);
  else if (is(name, "HSS_TYPE")) std::snprintf(out, size, "%s", r->hss_type);
  else if (std::strncmp(name, "TRANS", 5) == 0 && name[5] >= '1' && name[5] <= '5' && !name[6]) {
    // The test above holds the digit to 1 to 5, so the index is 0 to 4.
    const fs20_trans& t = r->trans[name[5] - '1'];
    // An undefined transition reads as empty text.
    if (!(t.from & FS20_TRANS_DEFINED)) return;
    const int from = static_cast<int>(t.from & 0x1F), to = static_cast<int>(t.to & 0x1F);
    // A from of 1 and a to of 4 read as "1 4", with a time of 10 s as "1 4:10.0", and without a
    // defined to as "1".
    if (!(t.to & FS20_TRANS_DEFINED)) std::snprintf(out, size, "%d", from);
    else if (!(t.to & FS20_TRANS_TIME)) std::snprintf(out, size, "%d %d", from, to);
    else std::snprintf(out, size, "%d %d:%.1f", from, to, FS20_time(static_cast<int16_t>((t.to >> 8) & 0xFF)));
  } else {
    read_codes(r, name, out, size);
  }
}

}  // namespace

char* _get_qov_fs20_parameter(device* dev, int16_t, const char* name, char* out, int size) {
  if (!out || size <= 0) return out;
  // Cleared before the checks below, so a failed read returns an empty string and not old text.
  out[0] = 0;
  if (!dev || !name || !is_fs20_type(dev->type)) return out;
  if (is(name, "DEVICE")) {
    std::snprintf(out, size, "%s", dev->iface_name);
    return out;
  }
  if (is(name, "CODE")) {
    const fs20_codes* c = fs20_codes_of(dev);
    const qov_fs20_sender* s = as_fs20_sender(dev);
    // A sender has its code outside fs20_codes, so both places are tried.
    std::snprintf(out, size, "%s", c ? c->code : s ? s->code : "");
    return out;
  }
  if (qov_fs20_switch* s = as_fs20_switch(dev)) read_switch(s, name, out, size);
  else if (qov_fs20_dimmer* d = as_fs20_dimmer(dev)) read_dimmer(d, name, out, size);
  else if (qov_fs20_sender* s = as_fs20_sender(dev)) read_sender(s, name, out, size);
  else if (qov_fs20_relay* r = as_fs20_relay(dev)) read_relay(r, name, out, size);
  return out;
}
