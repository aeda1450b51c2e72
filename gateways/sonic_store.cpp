// The ultrasonic family's lines in the paramset store and its status text.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/config.h"
#include "core/log.h"
#include "core/strutil.h"
#include "gateways/sonic_device.h"
#include "registry/paramset_store.h"

namespace {

// Takes off all trailing CR and LF characters; blanks before them are kept as part of the text.
std::string without_line_end(const std::string& line) {
  size_t n = line.size();
  while (n && (line[n - 1] == '\n' || line[n - 1] == '\r')) n--;
  return line.substr(0, n);
}

// The family's first line: four numbers, a quoted name, four more. A device
// header in its place (no quoted third word) is left to the store reader.
bool first_line(sonic_device* d, const std::string& line) {
  // The locals start with the device's present values, so a line that ends early leaves the later
  // fields unchanged. The flags are the exception: without a stored number they become mode 0 with
  // the value events on.
  int percent = d->percent, distance = d->distance, level = d->level, volume = d->volume;
  char name[64] = {};
  unsigned flags = SONIC_EVENTS;
  long qtimer = d->qtimer;
  unsigned short tpreset = d->tpreset;
  const int n = std::sscanf(line.c_str(), "%d %d %63s %d %d %u %ld %hu", &percent, &distance, name, &level, &volume,
                            &flags, &qtimer, &tpreset);
  // Nothing has been written to the device yet, so a refused line leaves it untouched. In "45
  // 12300 'A' 5000 67800 16128 0 15" the third word opens with a quote: 45 percent, distance
  // 123.00, flags 0x3F00, no query due, 15 minutes.
  if (n < 3 || name[0] != '\'') return false;
  d->percent = percent;
  d->distance = distance;
  d->level = level;
  d->volume = volume;
  d->flags = flags;
  d->qtimer = static_cast<int32_t>(qtimer);
  d->tpreset = tpreset;
  if (par_num(P_LOGLEVEL) >= 1)
    ddprintf("o! percent:%d distance:%.2f dev:%s level:%.2f volume:%.2f flags:%4X qtimer:%ld tpreset:%hu\n",
             d->percent, d->distance / 100.0, name, d->level / 100.0, d->volume / 100.0, d->flags,
             static_cast<long>(d->qtimer), d->tpreset);
  char clean[16];
  clean_string(clean, name, 15);
  std::snprintf(d->iface_name, sizeof d->iface_name, "%s", clean);
  return true;
}

void keyword_line(sonic_device* d, const std::string& line) {
  // Starts at 1 because the caller passes only lines that begin with a blank.
  size_t i = 1;
  while (i < line.size() && !is_blank(line[i])) i++;
  const std::string key = line.substr(1, i - 1);
  // The line end goes before the unescaping, so that a line end restored from an escape is not cut
  // off with it. A keyword with nothing after it gives an empty value.
  const std::string value = i < line.size() ? store_unescape_text(without_line_end(line.substr(i + 1))) : "";
  if (key == "PARAM") {
    // The stored index counts from 0, so "0 abc" sets PARAM1 to "abc". A value without an index
    // from 0 to 2 and a blank is ignored.
    if (value.size() >= 2 && value[0] >= '0' && value[0] <= '2' && value[1] == ' ')
      d->param_values[value[0] - '0'] = value.substr(2);
  } else if (key == "CMDQ") {
    d->cmd_query = value;
  } else if (key == "CMDT") {
    d->cmd_trigger = value;
  }
}

}  // namespace

void _save_sonic_paramset(device* dev, FILE* file) {
  sonic_device* d = sonic_of(dev);
  if (!d || !file) return;
  // Order and number formats must match the sscanf in first_line, and the quote before the name is
  // what that function recognises the line by.
  std::fprintf(file, "%d %d '%s' %d %d %u %ld %hu\n", d->percent, d->distance, d->iface_name, d->level, d->volume,
               d->flags, static_cast<long>(d->qtimer), d->tpreset);
  for (short n = 0; n < 3; n++)
    if (d->param_values[n] && !d->param_values[n]->empty())
      std::fprintf(file, " PARAM %hd %s\n", n, store_escape_text(*d->param_values[n]).c_str());
  // Both commands are written even when empty. If the line were left out, a command the user had
  // cleared would come back as the default that add_sonic_device fills in.
  std::fprintf(file, " CMDQ %s\n", store_escape_text(d->cmd_query).c_str());
  std::fprintf(file, " CMDT %s\n", store_escape_text(d->cmd_trigger).c_str());
}

int _load_sonic_paramset(device* dev, FILE* file, std::string* line, const char*) {
  sonic_device* d = sonic_of(dev);
  if (!d || !file || !line) return 0;
  if (!read_paramset_line(file, *line)) {
    line->clear();
    return 0;
  }
  if (par_num(P_LOGLEVEL) >= 1) ddprintf("i! %s\n", without_line_end(*line).c_str());
  // The refused line stays in *line for the caller to read as something else.
  if (!first_line(d, *line)) return 0;
  // The loop has to read one line too far to find the end. That line, not starting with a blank,
  // stays in *line for the caller; at the end of the file *line is cleared instead.
  bool more;
  while ((more = read_paramset_line(file, *line)) && !line->empty() && (*line)[0] == ' ') keyword_line(d, *line);
  if (!more) line->clear();
  return 0;
}

void _list_sonic_paramset(device* dev, int sock) {
  sonic_device* d = sonic_of(dev);
  if (!d) return;
  // Negative when the query is overdue, 0 when none is planned.
  const long left = d->qtimer ? static_cast<long>(d->qtimer - sonic_clock()) : 0;
  std::string out;
  char head[96];
  // Shows the six event bits moved down: flags of 0x3F00 print as 3F.
  std::snprintf(head, sizeof head, "') active(%02X) timer(%lds)", (d->flags >> 8) & 0x3F, left);
  out = "\tdev('" + escape_markup(d->iface_name) + head;
  for (int n = 0; n < 3; n++)
    if (d->param_values[n] && !d->param_values[n]->empty())
      out += "\n\t\t\tPARAM" + std::to_string(n + 1) + "(" + escape_markup(d->param_values[n]->c_str()) + ")";
  if (!d->cmd_query.empty()) out += "\n\t\t\tCMDQ(" + escape_markup(d->cmd_query.c_str()) + ")";
  if (!d->cmd_trigger.empty()) out += "\n\t\t\tCMDT(" + escape_markup(d->cmd_trigger.c_str()) + ")";
  // Sent in pieces of at most 1000 characters, so 2500 go out as 1000, 1000 and 500. The "%s"
  // keeps a percent sign in a command from being read as a format.
  for (size_t at = 0; at < out.size(); at += 1000) write_st(1, sock, "%s", out.substr(at, 1000).c_str());
}
