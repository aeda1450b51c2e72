// Status text of the system devices for the web device list: one line per
// visible channel with its settings, timers and commands.
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <string>

#include "core/strutil.h"
#include "logic/system_family.h"

namespace {

// Turns a system device's record into list text and sends it. The record casts are tried in turn,
// and the matching kind appends its lines to one string through add; a device that matches none
// gives an empty text. The first line starts without the device name, while later lines write
// their own "QOV" prefix. The records are only read.
const char* const INHIBIT_SPAN = " <span style='color:red'>inhibit</span>";

// printf appended to the text.
void add(std::string& out, const char* format, ...) QOV_PRINTF(2, 3);
void add(std::string& out, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  // A vsnprintf call uses up the argument list it gets, so measuring works on a copy and writing
  // on the original.
  va_list copy;
  va_copy(copy, ap);
  const int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  // An error or an empty result adds nothing. The buffer has one byte more for the closing zero,
  // which resize then takes off.
  if (n > 0) {
    std::string piece(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(piece.data(), piece.size(), format, ap);
    piece.resize(static_cast<size_t>(n));
    out += piece;
  }
  va_end(ap);
}

// Signed 64-bit arithmetic lets a past time come out negative: stamp 100 at time 130 gives -30,
// where unsigned arithmetic would wrap.
long seconds_until(uint32_t stamp) { return static_cast<long>(static_cast<int64_t>(stamp) - time(nullptr)); }

const char* inhibit(uint16_t bits, int idx) { return (bits >> idx) & 1 ? INHIBIT_SPAN : ""; }

void timer_status(const sys_timer_rec* t, std::string& out) {
  // Indexed by a two-bit value, so it needs four entries: the setting stops at 2, but bits read
  // back from the store may hold 3.
  static const char* const funcs[] = {" CMD.system", " CMD.popen", " CMD.process", " CMD.unknown"};
  const int visible = sys_last_index(t->flags) + 1;
  for (int n = 1; n <= visible; n++) {
    const int i = n - 1;
    if (n > 1) add(out, "\n\tQOV%02d%05d:", t->type, t->serial);
    // Stays empty when no timer is armed; the nine characters of a time such as "14:30:00/" fit
    // with their closing zero.
    char fire[16] = "";
    if (t->timer_next[i]) {
      const time_t when = t->timer_next[i];
      struct tm tm {};
      localtime_r(&when, &tm);
      std::strftime(fire, sizeof fire, "%H:%M:%S/", &tm);
    }
    // A timer 90 seconds ahead reads like "timer(14:30:00/90s)", an idle one "timer(0s)".
    add(out, "%d\tstate(%d) timer(%s%lds)", n, (t->state_bits >> i) & 1, fire,
        t->timer_next[i] ? seconds_until(t->timer_next[i]) : 0L);
    if (t->holdoff_time) add(out, " holdoff(%hds)", t->holdoff_time);
    if (!t->timer_expr[i].empty()) add(out, " set(%s):%d", t->timer_expr[i].c_str(), t->timer_word[i]);
    out += inhibit(t->inhibit_bits, i);
    if (t->flags & sys_channel_bit(n)) out += " repeat";
    // The full mask of 255 is left out; a narrower one is shown in hex, so 3 gives "f(03)".
    if (t->filter_event[i] < 255) add(out, " f(%02X)", t->filter_event[i]);
    if (!t->exec_cmd[i].empty()) {
      out += funcs[(t->exec_func_bits >> (2 * i)) & 3u];
      add(out, "(%hus,%s)", t->exec_timeout[i], t->exec_cmd[i].c_str());
    }
  }
}

void command_status(const sys_cmd_rec* c, std::string& out) {
  // Rows are picked by the effective type, so their order must follow the SYS_CT_ values and the
  // type must stay below 7. The columns belong to the short and the long command.
  static const char* const labels[][2] = {
      {"KEY-SHORT", "KEY-LONG"},          {"SWITCH-FALSE", "SWITCH-TRUE"},   {"BLIND-STOP", "BLIND-LEVEL"},
      {"DIMMER-OLDLEVEL", "DIMMER-LEVEL"}, {"DIMMER-OLDLEVEL", "RGBW-LEVEL"}, {"WINDOW-STOP", "WINDOW-LEVEL"},
      {"JALOUSIE-STOP", "JALOUSIE-LEVEL"}};
  const uint8_t t = sys_effective_type(c->channel_type);
  const bool with_max = t == SYS_CT_BLIND || t == SYS_CT_DIMMER || t == SYS_CT_WINMATIC || t == SYS_CT_JALOUSIE;
  const int visible = sys_last_index(c->flags) + 1;
  for (int n = 1; n <= visible; n++) {
    const int i = n - 1;
    if (n > 1) add(out, "\n\tQOV%02d%05d:", c->type, c->serial);
    add(out, "%d\t", n);
    add(out, "rmax(%u)", c->rand_max[i]);
    if (with_max) add(out, " max(%d)", c->max_val[i]);
    if (c->unreach_code) add(out, " unreach(%hd)", c->unreach_code);
    add(out, " t(%hus) p(%d)", c->exec_timeout[i], c->value_count[i]);
    if (c->chan_flags[i] & SYS_CF_BIDI) out += " BiDi";
    if (c->flags & SYS_INVERT) out += " INVERT";
    // The record holds one such value for the whole device, so only the first channel shows it.
    if (n == 1 && c->max_energy) add(out, " emax(%u)", c->max_energy);
    out += "\n\t\t\t";
    if (c->child_pid[i][SYS_PID_SHORT] > 0) add(out, "pid(%d) ", c->child_pid[i][SYS_PID_SHORT]);
    // value_or returns a temporary string that lives until the add call is done, so its c_str can
    // be passed here but not kept.
    add(out, "%s%s %s(%s)\n\t\t\t", labels[t][0], inhibit(c->inhibit_bits, i), "CMD_SHORT",
        c->cmd_short[i].value_or("").c_str());
    if (c->child_pid[i][SYS_PID_LONG] > 0) add(out, "pid(%d) ", c->child_pid[i][SYS_PID_LONG]);
    add(out, "%s%s %s(%s)", labels[t][1], inhibit(c->inhibit_bits, i), "CMD_LONG",
        c->cmd_long[i].value_or("").c_str());
    // A channel with a timer command but no armed timer shows the command alone.
    if (c->timer_cmd[i]) {
      out += "\n\t\t\t";
      if (c->timer_next[i])
        add(out, "timer(%lds) set(%s)%s ", seconds_until(c->timer_next[i]), c->timer_expr[i].value_or("").c_str(),
            inhibit(c->inhibit_bits, i));
      add(out, "%s(%s)", "CMD_TIMER", c->timer_cmd[i]->c_str());
    }
  }
}

void host_watch_status(const sys_ping_rec* p, std::string& out) {
  const int n_max = p->channels > SYS_CH ? SYS_CH : p->channels;
  // Inactive channels are skipped, so the first line need not be channel 1: with 2 and 5 active, 2
  // comes without a prefix and 5 starts a new line with one.
  bool first = true;
  for (int n = 1; n <= n_max; n++) {
    const int i = n - 1;
    if (!(p->chan_flags[i] & SYS_PING_ACTIVE)) continue;
    if (first) add(out, "%d\t", n);
    else add(out, "\n\tQOV%02d%05d:%d\t", p->type, p->serial, n);
    first = false;
    add(out, "host:'%s'", p->host[i].c_str());
    if (p->port[i]) add(out, " port:%d", p->port[i]);
    out += inhibit(p->inhibit_bits, i);
    // The step through uint8_t keeps a negative max_retry from printing as a huge number. The
    // threshold is kept one lower, so a stored 4 is shown as 5.
    add(out, " int-alive:%us int-fail:%us max-retry:%u threshold:%hu", p->interval_alive[i], p->interval_fail[i],
        static_cast<unsigned>(static_cast<uint8_t>(p->max_retry[i])), static_cast<uint16_t>(p->threshold_m1[i] + 1));
    if (!p->cmd_true[i].empty()) add(out, "\n\t\t\tCMD-true(%s)", p->cmd_true[i].c_str());
    if (!p->cmd_false[i].empty()) add(out, "\n\t\t\tCMD-false(%s)", p->cmd_false[i].c_str());
  }
}

}  // namespace

std::string system_status_text(device* dev) {
  std::string out;
  if (sys_timer_rec* t = as_timer_rec(dev)) {
    timer_status(t, out);
  } else if (sys_cmd_rec* c = as_cmd_rec(dev)) {
    command_status(c, out);
  } else if (sys_mdim_rec* m = as_mdim_rec(dev)) {
    add(out, "\tch(%d) CMD(%s)", sys_last_index(m->flags) + 1, m->exec_cmd.value_or("").c_str());
  } else if (sys_ping_rec* p = as_ping_rec(dev)) {
    host_watch_status(p, out);
  } else if (sys_boot_rec* b = as_boot_rec(dev)) {
    // Shows 1 until the sent flag is set; reading the store clears that flag again.
    add(out, "\treboot(%d) offset(%hu)", (b->flags & SYS_BOOT_SENT) ? 0 : 1, b->offset);
  }
  return out;
}

void _list_system_paramset(device* dev, int sock) {
  // write_st takes at most about 1 KiB per call; the text goes in pieces.
  const std::string text = system_status_text(dev);
  constexpr size_t PIECE = 1000;
  // A text of 2500 characters goes out as 1000, 1000 and 500, and an empty one sends nothing. The
  // "%s" keeps percent signs in a command from being read as a format.
  for (size_t at = 0; at < text.size(); at += PIECE)
    write_st(1, sock, "%s", text.substr(at, PIECE).c_str());
}
