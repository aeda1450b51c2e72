// The DALI devices' lines in the paramset store: " PARAM" with the
// interface, the gateway ID and the flags, then one " CHANNEL" line per
// channel in use.
#include <algorithm>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstring>

#include "core/log.h"
#include "core/strutil.h"
#include "enocean/dali_bus.h"
#include "enocean/dali_device.h"
#include "enocean/esp_link.h"
#include "registry/paramset_store.h"

namespace {

// Writes a DALI device's settings and channel states as indented text lines and reads them back.
// PARAM comes first because load_channel relies on the code and flags that load_param sets: they
// lead to the bus and tell whether the device reports. The loader hands each indented line to one
// of the two by its first word and stops at the first line without indent. Loading also sets the
// device UNREACH and puts its reporting ballasts on the bus's status query.
void load_param(dali_device* d, const char* rest) {
  char name[64] = "";
  unsigned id = 0, flags = 0;
  // The saved quotes are read as part of the name, so an empty name still counts as a field. With
  // fewer than three fields the line changes nothing.
  if (std::sscanf(rest, "%63s %u %u", name, &id, &flags) != 3) return;
  ddprintf("o! dev:%s code:%08X flags:(%04X)\n", name, id, flags);
  d->code = esp_id_of_number(id);
  d->flags = flags;
  char clean[16];
  clean_string(clean, name, 15);
  // Blanks and quotes do not belong in an interface name.
  std::string stored;
  for (const char* c = clean; *c; c++)
    if (!is_blank(*c) && *c != '\'') stored += *c;
  std::snprintf(d->iface_name, sizeof d->iface_name, "%s", stored.c_str());
  // Done here so that find_dalibus can look the bus up for the CHANNEL lines that follow; a code
  // of 0 gets no bus.
  if (d->code) get_dalibus(d->code, d->iface_name);
}

void load_channel(dali_device* d, const char* rest) {
  short channel = 0;
  unsigned id = 0, state = 0, oldstate = 0, status = 0, scene0 = 0, scene1 = 0, alt = 0, rgbw = 0;
  long timer = 0;
  if (std::sscanf(rest, "%hd %u %u %u %u %ld %u %u %u %u", &channel, &id, &state, &oldstate, &status, &timer, &scene0,
                  &scene1, &alt, &rgbw) != 10)
    return;
  // Keeps the index inside the channels in use; a line for another channel is dropped whole.
  if (channel < 1 || channel > dali_channels_in_use(d)) return;
  const int i = channel - 1;
  d->id[i] = static_cast<uint8_t>(id);
  d->state[i] = static_cast<uint8_t>(state);
  d->oldstate[i] = static_cast<uint8_t>(oldstate);
  d->status[i] = static_cast<uint8_t>(status);
  d->timer[i] = static_cast<int32_t>(std::clamp<long>(timer, INT32_MIN, INT32_MAX));
  d->scene0[i] = static_cast<uint8_t>(scene0);
  d->scene1[i] = static_cast<uint8_t>(scene1);
  d->alt_address[i] = static_cast<uint8_t>(alt);
  // The colour belongs to the device, yet each channel line carries it, so the last line loaded
  // decides.
  d->rgbw = rgbw;
  ddprintf("o! ch:%hd id:%hhu state:%hhu oldstate:%hhu status:%hhu timer:%ld scene0:%hhu scene1:%hhu rgbw:%08X\n",
           channel, d->id[i], d->state[i], d->oldstate[i], d->status[i], timer, d->scene0[i], d->scene1[i], d->rgbw);
  const bool reports = d->flags & (DALI_BIDI | DALI_CYCLIC_INFO);
  d->flags = (d->flags | DALI_UNREACH) & ~(DALI_STICKY_UNREACH | DALI_UNREACH_PENDING);
  // Only WORKING survives a restart; the LEVEL block counter and the communication error start
  // cleared.
  d->status[i] &= DALI_WORKING;
  dali_bus* bus = find_dalibus(d->code);
  if (bus && dali_subtype_of(d) != DALI_KEY && dali_short_address(d->id[i]) && reports) {
    // Both masks belong to the bus, so the bit is added without disturbing those of other
    // ballasts.
    bus->known_ballasts |= ballast_bit(d->id[i]);
    bus->status_query |= ballast_bit(d->id[i]);
  }
}

}  // namespace

// Reachability is found out again after every start (a loaded lamp starts
// UNREACH until its gateway answers), so its bits are not kept.
constexpr uint32_t NOT_KEPT = DALI_UNREACH | DALI_STICKY_UNREACH | DALI_UNREACH_PENDING;

void _save_dali_paramset(device* dev, FILE* f) {
  dali_device* d = as_dali(dev);
  if (!d || !f) return;
  // The leading blank is part of the format: without it the loader would take the line for the end
  // of this device.
  std::fprintf(f, " PARAM '%s' %u %u\n", d->iface_name, esp_id_number(d->code), d->flags & ~NOT_KEPT);
  for (int i = 0; i < dali_channels_in_use(d); i++)
    std::fprintf(f, " CHANNEL %hd %hhu %hhu %hhu %hhu %ld %hhu %hhu %hhu %u\n", static_cast<short>(i + 1), d->id[i],
                 d->state[i], d->oldstate[i], d->status[i], static_cast<long>(d->timer[i]), d->scene0[i],
                 d->scene1[i], d->alt_address[i], d->rgbw);
}

int _load_dali_paramset(device* dev, FILE* file, std::string* line, const char*) {
  dali_device* d = as_dali(dev);
  if (!d || !file || !line) return 0;
  for (;;) {
    if (!read_paramset_line(file, *line)) {
      line->clear();
      return 1;
    }
    // The line that ends the device's part stays in *line for the caller; at the end of the file
    // *line is empty instead.
    if (line->empty() || !is_blank((*line)[0])) return 1;
    ddprintf("v! %s", line->c_str());
    const char* p = line->c_str();
    while (*p && is_blank(*p)) p++;
    const char* key = p;
    while (*p && !is_blank(*p)) p++;
    const std::string word(key, p);
    if (word == "PARAM")
      load_param(d, p);
    else if (word == "CHANNEL")
      load_channel(d, p);
  }
}
