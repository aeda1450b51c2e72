// The universal family's lines in the paramset store. Texts are written with
// the store's escapes, so a line end inside a command cannot start a line of
// its own (or forge another device's header).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/config.h"
#include "core/log.h"
#include "core/strutil.h"
#include "gateways/universal_device.h"
#include "registry/paramset_store.h"

namespace {

// Writes a universal device's settings as keyword lines and reads them back, along with an older
// block format. Saving puts out one DEV line, then CHANNEL, CDEV and the text lines for each
// channel. Loading first takes any old block, then hands each line that starts with a space to
// load_keyword_line, which picks the reader for its keyword. The line buffer belongs to the caller
// and is left holding the first line that is not part of this device, or empty at the end.
struct text_key {
  const char* key;
  std::string univ_channel::*text;
};
// Saving and loading both walk this table, so a text added here is written and read back under the
// same key.
constexpr text_key text_keys[] = {
    {"CMDS", &univ_channel::cmd_short}, {"CMDL", &univ_channel::cmd_long},  {"CMD3", &univ_channel::cmd3},
    {"CMDC", &univ_channel::cmd_connect}, {"RCVS", &univ_channel::rcv_short}, {"RCVL", &univ_channel::rcv_long},
    {"RCV2", &univ_channel::rcv_2}};

bool trace() { return par_num(P_LOGLEVEL) >= 1; }

std::string without_line_end(const std::string& line) {
  size_t n = line.size();
  while (n && (line[n - 1] == '\n' || line[n - 1] == '\r')) n--;
  return line.substr(0, n);
}

int clamp_channel(const universal_device* d, long n) {
  // The result is a valid channel from 1 to UNIV_CH even for a bad number: with 4 channels, 9
  // gives 4 and 0 gives 1.
  const int last = d->channels < 1 ? 1 : (d->channels > UNIV_CH ? UNIV_CH : d->channels);
  return n < 1 ? 1 : n > last ? last : static_cast<int>(n);
}

// A pattern text as stored: at most 255 characters.
std::string pattern_text(std::string t) {
  if (t.size() > UNIV_PATTERN_MAX) t.resize(UNIV_PATTERN_MAX);
  return t;
}

// The lines of the earlier format: a line "flags repeat" per channel, then a
// line of four quoted words (CMD_SHORT, CMD_LONG, RCV_SHORT, RCV_LONG).
bool load_old_block(universal_device* d, FILE* file, std::string& line) {
  bool more = true;
  // An old block starts with 0 or 1 and a blank, while keyword lines start with a space, so the
  // first keyword line ends this loop.
  for (int index = 0; more && line.size() > 1 && (line[0] == '0' || line[0] == '1') && is_blank(line[1]); index++) {
    if (trace()) ddprintf("i! %s\n", without_line_end(line).c_str());
    if (index >= d->channels || index >= UNIV_CH) {
      line.clear();
      return read_paramset_line(file, line);
    }
    univ_channel& c = d->chan[index];
    unsigned flags = 0, repeat = 0;
    std::sscanf(line.c_str(), "%u %u", &flags, &repeat);
    // CONNECTED describes the link at run time, so a stored value is dropped.
    c.flags = static_cast<uint16_t>(flags & ~UCH_CONNECTED);
    c.repeat = static_cast<uint8_t>(repeat);
    if (trace()) ddprintf("o! flags[%d]:%hu repeat[%d]:%hhu\n", index, c.flags, index, c.repeat);
    char word[200];
    // The words are read from the stream itself, not from the line buffer, so their order here
    // must match the order in the store.
    for (std::string* t : {&c.cmd_short, &c.cmd_long, &c.rcv_short, &c.rcv_long}) {
      get_delimit_string(file, word, 0, sizeof word);
      *t = word;
    }
    c.rcv_short = pattern_text(c.rcv_short);
    c.rcv_long = pattern_text(c.rcv_long);
    std::fgetc(file);
    more = read_paramset_line(file, line);
  }
  return more;
}

void load_channel_line(universal_device* d, const char* rest) {
  // Values for fields a shorter line lacks. "2 5 3" sets channel 2, flags 5 and repeat 3, and
  // leaves level 0, previous level 1000 and both running times 0.
  long v[7] = {0, 0, 0, 0, 1000, 0, 0};
  const char* p = rest;
  for (long& x : v) {
    char* end = nullptr;
    const long n = std::strtol(p, &end, 10);
    // The first thing that is not a number ends the reading, and the remaining fields keep their
    // defaults.
    if (end == p) break;
    x = n;
    p = end;
  }
  univ_channel& c = d->chan[clamp_channel(d, v[0]) - 1];
  c.flags = static_cast<uint16_t>(v[1] & ~UCH_CONNECTED);
  c.repeat = static_cast<uint8_t>(v[2]);
  c.state_level = static_cast<int16_t>(v[3]);
  c.prev_level = static_cast<int16_t>(v[4]);
  c.rt_top_bottom = static_cast<uint8_t>(v[5]);
  c.rt_bottom_top = static_cast<uint8_t>(v[6]);
}

void load_text_line(universal_device* d, const text_key& k, const std::string& line, size_t rest) {
  const char* p = line.c_str() + rest;
  char* end = nullptr;
  const long n = std::strtol(p, &end, 10);
  // Only the single blank after the number is skipped later, so further leading spaces belong to
  // the text. An empty text is saved with that blank, passes this test and loads as empty.
  if (end == p || !*end || *end == '\n' || *end == '\r') return;  // nothing after the number
  univ_channel& c = d->chan[clamp_channel(d, n) - 1];
  // The real line end is removed before the escapes are decoded; the other way round, a line end
  // that belongs to the end of the text would be lost.
  std::string t = store_unescape_text(without_line_end(end + 1));
  if (k.text == &univ_channel::rcv_short || k.text == &univ_channel::rcv_long || k.text == &univ_channel::rcv_2)
    t = pattern_text(std::move(t));
  c.*k.text = std::move(t);
  // The compiled forms belong to the earlier text, so they are released and marked for compiling
  // again.
  universal_free_patterns(c);
  c.pattern_state &= static_cast<uint8_t>(~UPAT_COMPILED);
}

void load_dev_line(universal_device* d, const char* rest) {
  char name[64] = {};
  int control = 0;
  // A line without the third value keeps the flags the device already has.
  unsigned flags = d->dev_flags;
  std::sscanf(rest, "%63s %d %u", name, &control, &flags);
  d->control = static_cast<uint8_t>(control);
  d->dev_flags = flags & ~UNIV_SETUP;
  // At most 15 characters, to fit iface_name with its terminator.
  char clean[16];
  clean_string(clean, name, 15);
  std::snprintf(d->iface_name, sizeof d->iface_name, "%s", clean);
}

void load_keyword_line(universal_device* d, const std::string& line) {
  size_t i = 1;
  const size_t start = i;
  while (i < line.size() && !is_blank(line[i])) i++;
  const std::string key = line.substr(start, i - start);
  // Steps over just one blank, so that load_text_line still sees the spacing of the text.
  const size_t rest = i < line.size() ? i + 1 : i;
  const char* r = line.c_str() + rest;
  if (key == "CHANNEL") return load_channel_line(d, r);
  if (key == "DEV") return load_dev_line(d, r);
  if (key == "CDEV") {
    char* end = nullptr;
    const long n = std::strtol(r, &end, 10);
    if (end == r || !*end || *end == '\n') return;
    char word[64] = {};
    std::sscanf(end, "%63s", word);
    univ_channel& c = d->chan[clamp_channel(d, n) - 1];
    clean_string(c.channel_device, word, 15);
    return;
  }
  // A keyword found nowhere is passed over, and loading goes on with the next line.
  for (const text_key& k : text_keys)
    if (key == k.key) return load_text_line(d, k, line, rest);
}

}  // namespace

void _save_universal_paramset(device* dev, FILE* file) {
  universal_device* d = universal_of(dev);
  if (!d || !file) return;
  // The quotes keep an empty name visible as a word; without them the reader would take the
  // control number for the name.
  std::fprintf(file, " DEV '%s' %d %u\n", d->iface_name, d->control, d->dev_flags);
  for (int n = 1; n <= d->channels && n <= UNIV_CH; n++) {
    const univ_channel& c = d->chan[n - 1];
    std::fprintf(file, " CHANNEL %d %hu %hhu %hd %hd %hhu %hhu\n", n, c.flags, c.repeat, c.state_level, c.prev_level,
                 c.rt_top_bottom, c.rt_bottom_top);
    std::fprintf(file, " CDEV %d '%s'\n", n, c.channel_device);
    for (const text_key& k : text_keys)
      std::fprintf(file, " %s %d %s\n", k.key, n, store_escape_text(c.*k.text).c_str());
  }
}

int _load_universal_paramset(device* dev, FILE* file, std::string* line, const char*) {
  universal_device* d = universal_of(dev);
  if (!d || !file || !line) return 0;
  if (!read_paramset_line(file, *line)) {
    line->clear();
    return 0;
  }
  bool more = load_old_block(d, file, *line);
  // A line that does not start with a space ends the device's part and stays in the buffer for the
  // caller.
  while (more && !line->empty() && (*line)[0] == ' ') {
    if (trace()) ddprintf("v! %s\n", without_line_end(*line).c_str());
    load_keyword_line(d, *line);
    more = read_paramset_line(file, *line);
  }
  // At the end of the input the buffer must not keep the last line, or the caller would see it as
  // the next one.
  if (!more) line->clear();
  return 0;
}
