// The compiled patterns of a universal channel: compiled once after a
// change of a pattern text or of REG_MATCH, kept until the next change.
#include "core/config.h"
#include "core/log.h"
#include "gateways/universal_device.h"
#include "gateways/universal_match.h"

// Manages the lifetime of a channel's compiled patterns through two sorts of bits. UPAT_SHORT,
// UPAT_LONG and UPAT_THIRD each say that one regex_t is valid and must be freed, while
// UPAT_COMPILED says that compiling was attempted. Freeing leaves UPAT_COMPILED set, so whoever
// changes a pattern must clear it before universal_compile_patterns does anything again.
void universal_free_patterns(univ_channel& c) {
  if (c.pattern_state & UPAT_SHORT) regfree(&c.re_short);
  if (c.pattern_state & UPAT_LONG) regfree(&c.re_long);
  if (c.pattern_state & UPAT_THIRD) regfree(&c.re_2);
  c.pattern_state &= static_cast<uint8_t>(~(UPAT_SHORT | UPAT_LONG | UPAT_THIRD));
}

void universal_compile_patterns(universal_device* d, int channel) {
  univ_channel* c = universal_channel(d, channel);
  if (!c || !(c->flags & UCH_REG_MATCH) || (c->pattern_state & UPAT_COMPILED)) return;
  // Releases earlier results first, since regcomp would overwrite them and leak their memory.
  universal_free_patterns(*c);
  const struct {
    const std::string& text;
    regex_t& re;
    uint8_t bit;
    const char* name;
    const char* key;
  } rows[] = {{c->rcv_short, c->re_short, UPAT_SHORT, "rcvs", "RCV_SHORT"},
              {c->rcv_long, c->re_long, UPAT_LONG, "rcvl", "RCV_LONG"},
              {c->rcv_2, c->re_2, UPAT_THIRD, "rcv2", "RCV_2"}};
  for (const auto& r : rows) {
    if (r.text.empty()) continue;
    const int reti = universal_compile(&r.re, r.text.c_str());
    if (par_num(P_LOGLEVEL) >= 2)
      ddprintf("QOV%02d%05d:%d universal_received() regcomp %s(%s) reti(%d)\n", d->type, d->serial, channel,
               r.name, r.text.c_str(), reti);
    // The bit is set on success only, because regfree must not run on a failed compilation.
    if (reti == 0)
      c->pattern_state |= r.bit;
    else
      write_syslog(4, "QOV%02d%05d:%d %s pattern does not compile (%d), it never matches", d->type, d->serial,
                   channel, r.key, reti);
  }
  // Set even after failures, so a bad pattern is not compiled and logged again on every call.
  c->pattern_state |= UPAT_COMPILED;
}
