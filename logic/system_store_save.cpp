// Store lines of the system devices: what _save_system_paramset writes below
// the device's header line. Every line begins with a blank. Texts that run
// to the end of a line are written with store_escape_text, so that a line
// end inside a command can never split its line.
#include <cstdio>
#include <string>

#include "core/strutil.h"
#include "logic/system_family.h"
#include "registry/paramset_store.h"

namespace {

std::string text(const std::string& s) { return store_escape_text(s); }

// Channels without an expression or a command leave no line of that kind, so the written number n,
// not the line's position, tells which channel a line belongs to.
void save_timer(const sys_timer_rec* t, FILE* f) {
  std::fprintf(f, " PARA %u %u %hu %hd %hu\n", t->flags, t->exec_func_bits, t->state_bits, t->holdoff_time,
               t->inhibit_bits);
  // sys_last_index gives a zero-based index, so adding 1 makes it the last channel number.
  // Whatever the record holds for channels above it is not written.
  const int visible = sys_last_index(t->flags) + 1;
  for (int n = 1; n <= visible; n++) {
    const int i = n - 1;
    // The next time, item word and set time are stored only along with an expression.
    if (!t->timer_expr[i].empty())
      std::fprintf(f, " TIMERCH %d %lu %hd %s %lu\n", n, static_cast<unsigned long>(t->timer_next[i]),
                   t->timer_word[i], t->timer_expr[i].c_str(), static_cast<unsigned long>(t->timer_set_time[i]));
  }
  for (int n = 1; n <= visible; n++) {
    const int i = n - 1;
    // The timeout shares the command's line, so a timeout without a command is not stored.
    if (!t->exec_cmd[i].empty())
      std::fprintf(f, " SYSCMD %d %hu %s\n", n, t->exec_timeout[i], text(t->exec_cmd[i]).c_str());
  }
}

// The record is not const because saving changes it: blanks are removed from the timer expressions
// in the record itself.
void save_command(sys_cmd_rec* c, FILE* f) {
  std::fprintf(f, " PARA %u %hhu %hu %hd %hhu\n", c->flags, c->channel_type, c->inhibit_bits, c->unreach_code,
               c->mode);
  // Parameter numbers start at 1: a text in dev_param[2] goes out as " PARAMD 1 3 text". Empty
  // ones are skipped.
  for (int k = 1; k <= SYS_PARAMS; k++)
    if (!c->dev_param[k - 1].empty()) std::fprintf(f, " PARAMD 1 %d %s\n", k, text(c->dev_param[k - 1]).c_str());
  const int visible = sys_last_index(c->flags) + 1;
  for (int n = 1; n <= visible; n++) {
    const int i = n - 1;
    // The test is for presence, not content: a command that is present but empty still gets its
    // line, whereas empty parameters and values get none.
    if (c->cmd_short[i]) std::fprintf(f, " SYSCMDS %d %s\n", n, text(*c->cmd_short[i]).c_str());
    if (c->cmd_long[i]) std::fprintf(f, " SYSCMDL %d %s\n", n, text(*c->cmd_long[i]).c_str());
    // Written for each visible channel, even one without commands. max_energy belongs to the
    // device and is simply repeated on these lines.
    std::fprintf(f, " SYSCMDP %d %hu %d %hu %hu %hu %u %u %hu %hhu %hhu %hhu %hu %u\n", n, c->exec_timeout[i],
                 c->value_count[i], c->max_val[i], c->level[i], c->restore_level[i], c->rand_max[i], c->rgbw[i],
                 c->white[i], c->rt_top_bottom[i], c->rt_bottom_top[i], c->chan_flags[i], c->slats[i],
                 c->max_energy);
    // An expression whose next time is 0 is not stored; the timer command below does not depend on
    // this.
    if (c->timer_next[i] && c->timer_expr[i]) {
      // The expression is kept as one word.
      remove_blanks(*c->timer_expr[i]);
      std::fprintf(f, " TIMER %d %lu '%s'\n", n, static_cast<unsigned long>(c->timer_next[i]),
                   c->timer_expr[i]->c_str());
    }
    if (c->timer_cmd[i]) std::fprintf(f, " TIMERCMD %d %s\n", n, text(*c->timer_cmd[i]).c_str());
    for (int k = 1; k <= SYS_PARAMS; k++)
      if (!c->ch_param[i][k - 1].empty())
        std::fprintf(f, " PARAMC %d %d %s\n", n, k, text(c->ch_param[i][k - 1]).c_str());
    // One loop body serves the short and the long values. Both value_count and the list's size
    // bound it: with value_count 4 and a list of 2, only values 1 and 2 can be written.
    for (const auto& [key, list] : {std::pair{"PARAMS", &c->values_short[i]}, std::pair{"PARAML", &c->values_long[i]}})
      for (int k = 1; k <= c->value_count[i] && static_cast<size_t>(k) <= list->size(); k++)
        if (!(*list)[static_cast<size_t>(k - 1)].empty())
          std::fprintf(f, " %s %d %d %s\n", key, n, k, text((*list)[static_cast<size_t>(k - 1)]).c_str());
  }
}

// All levels and maxima are written, zeros included, since only their position on the line
// identifies them.
void save_multi_dimmer(const sys_mdim_rec* m, FILE* f) {
  std::fprintf(f, " PAR %u", m->flags);
  for (uint16_t v : m->level) std::fprintf(f, " %hu", v);
  std::fputs("\n MAX", f);
  for (uint16_t v : m->max_val) std::fprintf(f, " %hu", v);
  std::fputs("\n", f);
  if (m->exec_cmd) std::fprintf(f, " CMD %s\n", text(*m->exec_cmd).c_str());
}

void save_host_watch(const sys_ping_rec* p, FILE* f) {
  std::fprintf(f, " PARA %u\n", p->flags);
  // The channel arrays are indexed up to this number, so a larger count in the record must be cut
  // to SYS_CH.
  const int n_max = p->channels > SYS_CH ? SYS_CH : p->channels;
  for (int n = 1; n <= n_max; n++) {
    const int i = n - 1;
    // The casts fix the written form: flags of 0x8000 appear as -32768, and a max_retry of -1
    // appears as 255.
    std::fprintf(f, " CHANNEL %u %hd %u %d %u %u '%s' %hu %hu\n", n, static_cast<int16_t>(p->chan_flags[i]),
                 p->interval_alive[i], p->unreach_ctr[i], p->interval_fail[i],
                 static_cast<unsigned>(static_cast<uint8_t>(p->max_retry[i])), p->host[i].c_str(), p->port[i],
                 p->threshold_m1[i]);
    // The number after the channel is the state the command belongs to, 0 or 1. In a timer
    // device's SYSCMD line the same place holds the timeout.
    if (!p->cmd_false[i].empty()) std::fprintf(f, " SYSCMD %u 0 %s\n", n, text(p->cmd_false[i]).c_str());
    if (!p->cmd_true[i].empty()) std::fprintf(f, " SYSCMD %u 1 %s\n", n, text(p->cmd_true[i]).c_str());
  }
}

}  // namespace

// The as_ functions double as the kind test: the first one that gives a record decides the format,
// and a device matching none of them writes nothing.
void _save_system_paramset(device* dev, FILE* file) {
  if (!file) return;
  if (sys_timer_rec* t = as_timer_rec(dev)) save_timer(t, file);
  else if (sys_cmd_rec* c = as_cmd_rec(dev)) save_command(c, file);
  else if (sys_mdim_rec* m = as_mdim_rec(dev)) save_multi_dimmer(m, file);
  else if (sys_ping_rec* p = as_ping_rec(dev)) save_host_watch(p, file);
  else if (sys_boot_rec* b = as_boot_rec(dev)) std::fprintf(file, " PARA %u %hu\n", b->flags, b->offset);
}
