// Value read-out of the system devices: the slot, the level conversion and
// the kinds 0, 2, 3 and 5 (kinds 1 and 4 in system_values_cmd.cpp).
#include "logic/system_values.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "core/strutil.h"
#include "logic/system_family.h"
#include "logic/system_values_detail.h"

bool system_query_child = false;

namespace system_values_detail {

// Longer output is cut, so texts of free length, such as commands and host names, are returned
// directly and not through here. A formatting error gives the empty text.
std::string fmt(const char* format, ...) {
  char text[64];
  va_list ap;
  va_start(ap, format);
  const int n = std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  return n < 0 ? std::string() : std::string(text);
}

std::string bit(bool on) { return on ? "1" : "0"; }

std::string level_text(uint32_t value, uint32_t maximum) { return fmt("%.5f", calc_level(value, maximum)); }

// Exactly one digit must follow the prefix: PARAM3 gives 3, while PARAM0, PARAM10 and PARAM fail
// and leave n untouched. Callers can therefore use n - 1 as an index from 0 to 8.
bool is_numbered(const char* name, const char* prefix, int& n) {
  const size_t len = std::strlen(prefix);
  if (std::strncmp(name, prefix, len) != 0) return false;
  const char d = name[len];
  if (d < '1' || d > '9' || name[len + 1] != '\0') return false;
  n = d - '0';
  return true;
}

}  // namespace system_values_detail

using namespace system_values_detail;

namespace {

// The difference is taken in signed 64 bits, so a stamp already past comes out negative and is
// held at 0 instead of wrapping to a huge count.
long seconds_until(uint32_t stamp, time_t now) {
  const long d = static_cast<long>(static_cast<int64_t>(stamp) - static_cast<int64_t>(now));
  return d > 0 ? d : 0;
}

std::string timer_value(sys_timer_rec* t, int16_t ch, const char* name) {
  if (ch == -1) {
    if (is(name, "CHANNELS")) return fmt("%d", sys_last_index(t->flags) + 1);
    if (is(name, "SYSLOG")) return bit(t->flags & SYS_SYSLOG);
    if (is(name, "HOLDOFF_TIME")) return fmt("%hd", t->holdoff_time);
    return "";
  }
  if (ch < 1 || ch > SYS_CH) return "";
  const int idx = ch - 1;
  if (is(name, "REPEAT")) return bit(t->flags & sys_channel_bit(ch));
  // Stored in units of a sixtieth of what is shown, and rounded to a whole number: 600 reads as
  // 10.
  if (is(name, "EXEC_TIMEOUT")) return fmt("%.0f", t->exec_timeout[idx] / 60.0);
  if (is(name, "FILTER_EVENT")) return fmt("%hhu", t->filter_event[idx]);
  if (is(name, "CMD_EXEC")) return t->exec_cmd[idx];
  // Two bits for each channel: channel 4 has index 3 and reads bits 6 and 7, a value from 0 to 3.
  if (is(name, "EXEC_FUNC")) return fmt("%u", (t->exec_func_bits >> (2 * idx)) & 3u);
  if (is(name, "TIMER_SET") || is(name, "TIMER_PRESET")) return t->timer_expr[idx];
  // The settings above are answered for each of the SYS_CH channels, the running values below only
  // for the visible ones.
  if (ch > sys_last_index(t->flags) + 1) return "";
  const time_t now = time(nullptr);
  if (is(name, "STATE")) return bit((t->state_bits >> idx) & 1);
  if (is(name, "INHIBIT")) return bit((t->inhibit_bits >> idx) & 1);
  if (is(name, "TIMER_GET")) return fmt("%ld", t->timer_next[idx] ? seconds_until(t->timer_next[idx], now) : 0L);
  if (is(name, "TIMER_NUM")) return fmt("%d", t->timer_word[idx] & 0xFF);
  if (is(name, "TIMER_SEC")) {
    // A set time of 0 means none was recorded and reads as 0 seconds. A set time ahead of the
    // clock also reads as 0.
    const uint32_t set = t->timer_set_time[idx];
    const long d = set ? static_cast<long>(static_cast<int64_t>(now) - set) : 0;
    return fmt("%ld", d > 0 ? d : 0L);
  }
  if (is(name, "WORKING")) return bit(t->timer_next[idx] != 0);
  if (is(name, "TS")) return fmt("%ld", static_cast<long>(t->timer_next[idx]));
  return "";
}

std::string mdim_value(sys_mdim_rec* m, int16_t ch, const char* name) {
  if (ch == -1) {
    if (is(name, "CHANNELS")) return fmt("%d", sys_last_index(m->flags) + 1);
    if (is(name, "CMD_EXEC")) return m->exec_cmd.value_or("");
    if (is(name, "SYSLOG")) return bit(m->flags & SYS_SYSLOG);
    return "";
  }
  // Channels of this kind start at 2, so channel 2 uses index 0 and the highest is SYS_CH + 1.
  if (ch < 2 || ch > SYS_CH + 1) return "";
  const int idx = ch - 2;
  if (is(name, "MAX_VAL")) return fmt("%u", m->max_val[idx]);
  if (is(name, "EXEC_ON_CHANGE")) return bit(m->flags & sys_mdim_change_bit(ch));
  if (is(name, "LEVEL")) return level_text(m->level[idx], m->max_val[idx]);
  return "";
}

// The host text as INFO shows it: without a leading "!" and without leading
// blanks and control characters.
std::string host_info(const std::string& host) {
  size_t i = 0;
  while (i < host.size() && is_blank(host[i])) i++;
  // Only one mark is skipped; a second one stays part of the text. IP_DNS_ADR returns the host as
  // stored, mark included.
  if (i < host.size() && host[i] == '!') i++;
  while (i < host.size() && is_blank(host[i])) i++;
  return host.substr(i);
}

std::string ping_value(sys_ping_rec* p, int16_t ch, const char* name) {
  if (ch == -1) return is(name, "SYSLOG") ? bit(p->flags & SYS_SYSLOG) : "";
  // The channel count is capped at SYS_CH, so the index below stays inside the arrays.
  const int n_max = p->channels > SYS_CH ? SYS_CH : p->channels;
  if (ch < 1 || ch > n_max) return "";
  const int idx = ch - 1;
  if (is(name, "INHIBIT")) return bit((p->inhibit_bits >> idx) & 1);
  if (is(name, "ACTIVE")) return bit(p->chan_flags[idx] & SYS_PING_ACTIVE);
  if (is(name, "IP_DNS_ADR")) return p->host[idx];
  if (is(name, "PORT")) return fmt("%hu", p->port[idx]);
  if (is(name, "INTERVAL_ALIVE")) return fmt("%u", p->interval_alive[idx]);
  if (is(name, "INTERVAL_FAIL")) return fmt("%u", p->interval_fail[idx]);
  // A negative count is shown as its unsigned byte, so -1 reads as 255.
  if (is(name, "MAX_RETRY")) return fmt("%u", static_cast<unsigned>(static_cast<uint8_t>(p->max_retry[idx])));
  // Only the text is capped at 255; the counter itself goes on counting.
  if (is(name, "UNREACH_CTR")) return fmt("%d", p->unreach_ctr[idx] > 255 ? 255 : p->unreach_ctr[idx]);
  // The field holds the threshold less one: a stored 2 reads as 3.
  if (is(name, "THRESHOLD")) return fmt("%d", p->threshold_m1[idx] + 1);
  if (is(name, "CMD_EXEC_FALSE")) return p->cmd_false[idx];
  if (is(name, "CMD_EXEC_TRUE")) return p->cmd_true[idx];
  if (is(name, "STATE")) return bit(p->chan_flags[idx] & SYS_PING_REACHABLE);
  if (is(name, "INFO")) return host_info(p->host[idx]);
  if (is(name, "IP")) {
    // The address is kept in network byte order, as inet_ntop expects, so it is not converted. An
    // address of 0 reads as 0.0.0.0.
    in_addr a{};
    a.s_addr = p->ip_addr[idx];
    char dotted[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &a, dotted, sizeof dotted);
    // The port is added only for TCP watches; port 0 marks a channel probed by ICMP.
    return p->port[idx] ? fmt("%s:%hu", dotted, p->port[idx]) : std::string(dotted);
  }
  return "";
}

std::string boot_value(sys_boot_rec* b, const char* name) {
  // Inverted: reads 1 as long as the sent flag is not set.
  if (is(name, "REBOOT")) return bit(!(b->flags & SYS_BOOT_SENT));
  if (is(name, "OFFSET")) return fmt("%hu", b->offset);
  return "";
}

}  // namespace

// Works in whole steps of 1/p, p being the power of ten with as many zeros as maximum - 1 has
// digits. For 129 of 255, 254 has three digits, so p is 1000 and (129000 + 127) / 255 gives 506,
// hence 0.506. Adding half the maximum rounds to the nearest step. A maximum of 1 leaves p at 1,
// and a value above the maximum gives a result above 1.
double calc_level(uint32_t value, uint32_t maximum) {
  if (maximum == 0) return 0;
  uint64_t p = 1;
  for (uint32_t m = maximum - 1; m > 0; m /= 10) p *= 10;
  const uint64_t steps = (static_cast<uint64_t>(value) * p + maximum / 2) / maximum;
  return static_cast<double>(steps) / static_cast<double>(p);
}

// The kind selects the reader, and the cast must also succeed before the record is read. If either
// does not fit, the result is the empty text. Kinds 1 and 4 share one record type and one reader.
std::string system_parameter_value(device* dev, int16_t channel, const char* name) {
  if (!name) return "";
  switch (system_kind_of(dev)) {
    case SYS_KIND_TIMER:
      if (sys_timer_rec* t = as_timer_rec(dev)) return timer_value(t, channel, name);
      break;
    case SYS_KIND_CMD:
    case SYS_KIND_POWER:
      if (sys_cmd_rec* c = as_cmd_rec(dev)) return command_value(c, channel, name);
      break;
    case SYS_KIND_MDIM:
      if (sys_mdim_rec* m = as_mdim_rec(dev)) return mdim_value(m, channel, name);
      break;
    case SYS_KIND_PING:
      if (sys_ping_rec* p = as_ping_rec(dev)) return ping_value(p, channel, name);
      break;
    case SYS_KIND_BOOT:
      if (sys_boot_rec* b = as_boot_rec(dev)) return boot_value(b, name);
      break;
    default:
      break;
  }
  return "";
}

// The size counts characters without the closing zero, so the buffer must have room for size + 1
// bytes. Callers must use the returned pointer: with a null buffer, a negative size or a longer
// text, the buffer is left untouched and the result lies elsewhere.
char* _get_system_parameter(device* dev, int16_t channel, const char* name, char* buffer, int size) {
  // A text longer than the caller's buffer is handed out from here; it stays
  // valid until the next read-out.
  static std::string long_value;
  std::string value = system_parameter_value(dev, channel, name);
  if (buffer && size >= 0 && value.size() <= static_cast<size_t>(size)) {
    std::memcpy(buffer, value.c_str(), value.size() + 1);
    return buffer;
  }
  // The string is shared by all calls, so a second long read-out overwrites the text behind an
  // earlier pointer.
  long_value = std::move(value);
  return long_value.data();
}
