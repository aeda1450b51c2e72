// FS20 devices: the store lines. A first line by kind, then " CODE" (switch,
// dimmer, relay), " TIMER" (a running schedule), " TRANS" (relay) or
// " SYSCMD" (sender). Every field read is held to its record field; a line
// that does not read leaves the record as it was.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/config.h"
#include "core/log.h"
#include "core/strutil.h"
#include "registry/paramset_store.h"
#include "registry/script_text.h"
#include "registry/store_fields.h"
#include "stick/fs20_records.h"

namespace {

constexpr double MAX_TIME = 1e6;

bool trace() { return par_num(P_LOGLEVEL) >= 1; }

// Codes and port names hold letters, digits, '-' and '.' only, as their
// writes leave them, so that they read back as one word.
void word_into(store_fields& f, char* field, size_t n) {
  // An empty word keeps the field as it was. n is the longest text allowed, the terminator not
  // counted.
  const std::string w = f.word();
  if (w.empty()) return;
  clean_string(field, w.c_str(), n);
  fix_param(field);
}
// Keeps the low byte of the number, so 257 reads as 1; a field that is no number changes nothing.
template <class T>
void byte_into(store_fields& f, T& field) {
  int64_t v = 0;
  if (f.number(v)) field = static_cast<T>(v & 0xFF);
}
void time_into(store_fields& f, double& field) {
  double v = 0;
  if (f.real(v)) field = std::clamp(v, 0.0, MAX_TIME);
}
void level_into(store_fields& f, double& field) {
  double v = 0;
  if (f.real(v)) field = std::clamp(v, 0.0, 1.0);
}

// The reads must come in the order _save_qov_fs20_paramset prints the fields, since a value is
// known by its place alone. The same holds for the other readers.
void read_switch(qov_fs20_switch* s, store_fields& f) {
  f.number_into(s->state);
  // State is brought to 0 or 1 because the switch code compares it with 1 and with the schedule's
  // states.
  s->state = s->state != 0;
  time_into(f, s->ptime);
  word_into(f, s->code, 6);
  f.number_into(s->repeat);
  s->repeat = std::clamp(s->repeat, 0, 2);
  byte_into(f, s->notimer);
  byte_into(f, s->swap);
  word_into(f, s->iface_name, 15);
  if (trace())
    ddprintf("o! state:%d ptime:%f codes:%s repeat:%d notimer:%d swap:%d dev:%s\n", s->state, s->ptime, s->code,
             s->repeat, s->notimer, s->swap, s->iface_name);
}

void read_sender(qov_fs20_sender* s, store_fields& f) {
  f.number_into(s->state);
  word_into(f, s->code, 6);
  int64_t link = 0;
  // 0 means no link and leaves linktoaktor alone. Other numbers are held to seven digits and
  // padded, so 345 becomes "0000345"; fs20_linked_actor takes it apart again.
  if (f.number(link) && link != 0) std::snprintf(s->linktoaktor, sizeof s->linktoaktor, "%07d", static_cast<int>(std::clamp<int64_t>(link, 0, 9999999)));
  f.number_into(s->ctr);
  byte_into(f, s->timercmd);
  f.number_into(s->timer_set);
  s->timer_set = std::clamp(s->timer_set, 0, 86400);
  word_into(f, s->iface_name, 15);
  f.number_into(s->pfilter);
  s->pfilter = std::clamp(s->pfilter, 0, 86400);
  byte_into(f, s->control);
  if (trace())
    ddprintf("o! state:%d codes:%s linktoaktor:%07ld ctr:%d timercmd:%d ptime:%d dev:%s pfilter:%d control:%d\n",
             s->state, s->code, std::strtol(s->linktoaktor, nullptr, 10), s->ctr, s->timercmd, s->timer_set,
             s->iface_name, s->pfilter, s->control);
}

void read_dimmer(qov_fs20_dimmer* d, store_fields& f) {
  level_into(f, d->level);
  level_into(f, d->prelevel);
  byte_into(f, d->notimer);
  time_into(f, d->ptime);
  word_into(f, d->code, 6);
  time_into(f, d->psoftontime);
  time_into(f, d->psoftofftime);
  f.number_into(d->repeat);
  d->repeat = std::clamp(d->repeat, 0, 2);
  word_into(f, d->iface_name, 15);
  if (trace())
    ddprintf("o! level:%f prelevel:%f notimer:%d ptime:%f codes:%s psoftontime:%f psoftofftime:%f repeat:%d dev:%s\n",
             d->level, d->prelevel, d->notimer, d->ptime, d->code, d->psoftontime, d->psoftofftime, d->repeat,
             d->iface_name);
}

void read_relay(qov_fs20_relay* r, store_fields& f) {
  f.number_into(r->enabled);
  // The save prints a plain 0 in this place; it has to be read past to reach the address.
  double unused = 0;
  f.real(unused);
  const std::string ccud = f.word();
  // text has the size of ccud, so the whole array can be copied over. A text that fails the check
  // leaves the old address standing.
  char text[sizeof r->ccud];
  clean_string(text, ccud.c_str(), sizeof text - 1);
  // Only an address goes back into the controller's scripts.
  if (!*text || is_ccu_address(text)) std::memcpy(r->ccud, text, sizeof text);
  // The save prints no code or port on a relay's first line; they come from the CODE line, and a
  // word that is missing here changes nothing.
  word_into(f, r->code, 6);
  word_into(f, r->iface_name, 15);
  if (trace()) ddprintf("o! enabled:%d ontime:%f ccud:%s codes:%s dev:%s\n", r->enabled, 0.0, r->ccud, r->code, r->iface_name);
}

// " CODE 'dev' 'code' 'code1' 'code2' 'code3'": quoted words one after the other.
void read_codes(device* dev, const char* rest) {
  fs20_codes* c = fs20_codes_of(dev);
  if (!c) return;
  struct field {
    char* text;
    size_t n;
  } fields[] = {{dev->iface_name, 15}, {c->code, 6}, {c->code1, 6}, {c->code2, 6}, {c->code3, 6}};
  const char* p = rest;
  // A missing quote ends the reading and keeps the fields already filled. An empty pair of quotes
  // empties its field, unlike word_into, which skips an empty word.
  for (const field& fl : fields) {
    const char* open = std::strchr(p, '\'');
    if (!open) return;
    const char* close = std::strchr(open + 1, '\'');
    if (!close) return;
    const std::string text(open + 1, close);
    std::snprintf(fl.text, fl.n + 1, "%s", text.c_str());
    fix_param(fl.text);
    p = close + 1;
  }
}

void read_timer(device* dev, store_fields& f) {
  if (qov_fs20_switch* s = as_fs20_switch(dev)) {
    f.number_into(s->working);
    f.number_into(s->timer_step);
    // A step past the last one counts as no schedule, since the step picks an entry of timer_ts in
    // fs20_switch_timer.
    if (s->timer_step > 2) s->timer_step = 0;
    for (int32_t& v : s->timer_state) f.number_into(v);
    for (int32_t& v : s->timer_ts) f.number_into(v);
  } else if (qov_fs20_dimmer* d = as_fs20_dimmer(dev)) {
    f.number_into(d->working);
    f.number_into(d->ramp_step);
    if (d->ramp_step > 3) d->ramp_step = 0;
    for (double& v : d->ramp_level) level_into(f, v);
    for (int32_t& v : d->ramp_ts) f.number_into(v);
  }
}

void read_trans(qov_fs20_relay* r, store_fields& f) {
  for (fs20_trans& t : r->trans) {
    // Emptied first, so a short line leaves the remaining entries undefined instead of half old.
    t = fs20_trans{};
    f.number_into(t.from);
    f.number_into(t.to);
  }
}

void read_first_line(device* dev, const std::string& line) {
  store_fields f(line.c_str());
  if (qov_fs20_switch* s = as_fs20_switch(dev)) read_switch(s, f);
  else if (qov_fs20_sender* s = as_fs20_sender(dev)) read_sender(s, f);
  else if (qov_fs20_dimmer* d = as_fs20_dimmer(dev)) read_dimmer(d, f);
  else if (qov_fs20_relay* r = as_fs20_relay(dev)) read_relay(r, f);
}

void read_continuation(device* dev, const std::string& line) {
  store_fields f(line.c_str());
  const std::string key = f.word();
  // Skips the leading blank, the key and the blank after it: for " CODE 'x'" that is 4 + 2 = 6,
  // the first quote. min keeps the pointer inside a line that ends with its key.
  const char* rest = line.c_str() + std::min(line.size(), key.size() + 2);
  if (key == "CODE") {
    read_codes(dev, rest);
  } else if (key == "TIMER") {
    read_timer(dev, f);
  } else if (key == "TRANS") {
    if (qov_fs20_relay* r = as_fs20_relay(dev)) read_trans(r, f);
  } else if (key == "SYSCMD") {
    qov_fs20_sender* s = as_fs20_sender(dev);
    // The command is taken from the raw line because it may hold blanks. The newline goes first,
    // and a text of one character is not taken.
    std::string text = rest;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    if (s && text.size() > 1) s->cmd_exec = store_unescape_text(text);
  }
}

}  // namespace

// Writes what _load_qov_fs20_paramset reads back: a first line without a leading blank, then
// continuation lines that begin with one. That blank is how the loader tells them from the next
// device.
void _save_qov_fs20_paramset(device* dev, FILE* file) {
  if (!dev || !file) return;
  if (qov_fs20_sender* s = as_fs20_sender(dev)) {
    std::fprintf(file, "%d '%s' %ld %d %d %d '%s' %d %d\n", s->state, std::strlen(s->code) == 6 ? s->code : "000000",
                 std::strtol(s->linktoaktor, nullptr, 10), s->ctr, s->timercmd, s->timer_set, s->iface_name, s->pfilter,
                 s->control);
    if (s->cmd_exec && !s->cmd_exec->empty()) std::fprintf(file, " SYSCMD %s\n", store_escape_text(*s->cmd_exec).c_str());
    return;
  }
  fs20_codes* c = fs20_codes_of(dev);
  if (!c) return;
  if (qov_fs20_switch* s = as_fs20_switch(dev))
    std::fprintf(file, "%d %f '%s' %d %d %d '%s'\n", s->state, s->ptime, s->code, s->repeat, s->notimer, s->swap,
                 s->iface_name);
  else if (qov_fs20_dimmer* d = as_fs20_dimmer(dev))
    std::fprintf(file, "%f %f %d %f '%s' %f %f %d '%s'\n", d->level, d->prelevel, d->notimer, d->ptime, d->code,
                 d->psoftontime, d->psoftofftime, d->repeat, d->iface_name);
  else if (qov_fs20_relay* r = as_fs20_relay(dev))
    std::fprintf(file, "%d 0 '%s'\n", r->enabled, r->ccud);
  // The CODE line is read after the first line and so has the last word on port and code when both
  // carry them.
  std::fprintf(file, " CODE '%s' '%s' '%s' '%s' '%s'\n", dev->iface_name, c->code, c->code1, c->code2, c->code3);
  // Printed while a schedule is running, so that it can go on after loading; a timer_step of 0
  // writes no line.
  if (qov_fs20_switch* s = as_fs20_switch(dev); s && s->timer_step)
    std::fprintf(file, " TIMER %d %d %d %d %d %ld %ld %ld\n", s->working, s->timer_step, s->timer_state[0],
                 s->timer_state[1], s->timer_state[2], static_cast<long>(s->timer_ts[0]),
                 static_cast<long>(s->timer_ts[1]), static_cast<long>(s->timer_ts[2]));
  if (qov_fs20_dimmer* d = as_fs20_dimmer(dev); d && d->ramp_step)
    std::fprintf(file, " TIMER %d %d %f %f %f %f %ld %ld %ld %ld\n", d->working, d->ramp_step, d->ramp_level[0],
                 d->ramp_level[1], d->ramp_level[2], d->ramp_level[3], static_cast<long>(d->ramp_ts[0]),
                 static_cast<long>(d->ramp_ts[1]), static_cast<long>(d->ramp_ts[2]), static_cast<long>(d->ramp_ts[3]));
  if (qov_fs20_relay* r = as_fs20_relay(dev)) {
    std::fprintf(file, " TRANS");
    // Each entry is printed as its two raw numbers, flags and time code included.
    for (const fs20_trans& t : r->trans) std::fprintf(file, " %u %u", t.from, t.to);
    std::fprintf(file, "\n");
  }
}

// Returns 1 when a line without a leading blank ends the record; line then holds that line for the
// caller to go on with. If the file ends instead, line is emptied and 0 returned.
int _load_qov_fs20_paramset(device* dev, FILE* file, std::string* line, const char*) {
  if (!dev || !file || !line || !is_fs20_type(dev->type)) return 0;
  fs20_index_stale();  // the codes come from the store
  if (!read_paramset_line(file, *line)) return 0;
  if (trace()) ddprintf("i! %s", line->c_str());
  read_first_line(dev, *line);
  for (;;) {
    if (!read_paramset_line(file, *line)) {
      line->clear();
      return 0;
    }
    if ((*line)[0] != ' ') return 1;
    if (trace()) ddprintf("v! %s", line->c_str());
    read_continuation(dev, *line);
  }
}
