// Store lines of the 4BS sensors 35.1 to 35.5: a PARAM line, the kind's
// further value lines and the statistics block. The light sensor keeps its
// history ring, and its profile number changed with store version 2.5.5.
#include <algorithm>

#include "core/log.h"
#include "core/numeric.h"
#include "enocean/enocean_store.h"

namespace {

using K1 = eno_temp_device;
using K2 = eno_temphum_device;
using K3 = eno_occupancy_device;
using K4 = eno_light_device;
using K5 = eno_weather_device;

// The statistics rows find a block only if a PARAM line with a non-zero flag came before them,
// which is the order k1_save writes.
void k1_line(enocean_device* e, const std::string& key, store_line& l, eno_store_state&) {
  auto* d = static_cast<K1*>(e);
  if (key == "PARAM") {
    int64_t stat = 0;
    // The chain ends at the first word it cannot take. The fields behind it keep their values, but
    // stat stays 0 and the block is then dropped.
    store_take_iface(l, d) && store_take_id(l, d->code) && store_take(l, d->flags) && store_take(l, d->eep) &&
        store_take(l, d->lastts) && store_take(l, d->temp) && l.take(stat) && store_take(l, d->tempoffset);
    // Profile 0 is replaced by 5, also when the line ended before the profile.
    if (d->eep == 0) d->eep = 5;
    store_stat_flag(d->stat, 1, stat);
    return;
  }
  store_stat_line(d->stat.get(), 1, key, l);
}

void k1_save(enocean_device* e, FILE* f) {
  auto* d = static_cast<K1*>(e);
  std::fprintf(f, " PARAM %s %u %u %u %ld %hd %d %hd\n", store_iface(d).c_str(), store_id(d->code), d->flags, d->eep,
               static_cast<long>(d->lastts), d->temp, d->stat ? 1 : 0, d->tempoffset);
  store_write_stat(f, d->stat.get(), 1);
}

void k2_line(enocean_device* e, const std::string& key, store_line& l, eno_store_state&) {
  auto* d = static_cast<K2*>(e);
  if (key == "PARAM") {
    int64_t stat = 0;
    // The profile is the last word here, not the one behind the flags as in k1_line. The order has
    // to match k2_save.
    store_take_iface(l, d) && store_take_id(l, d->code) && store_take(l, d->flags) && store_take(l, d->lastts) &&
        store_take(l, d->temp) && store_take(l, d->hum) && l.take(stat) && store_take(l, d->tempoffset) &&
        store_take(l, d->humoffset) && store_take(l, d->eep);
    // Kind 2 must be the same here, in store_stat_line and in store_write_stat, or the humidity
    // rows are lost.
    store_stat_flag(d->stat, 2, stat);
    return;
  }
  store_stat_line(d->stat.get(), 2, key, l);
}

void k2_save(enocean_device* e, FILE* f) {
  auto* d = static_cast<K2*>(e);
  std::fprintf(f, " PARAM %s %u %u %ld %hd %hd %d %hd %hd %u\n", store_iface(d).c_str(), store_id(d->code), d->flags,
               static_cast<long>(d->lastts), d->temp, d->hum, d->stat ? 1 : 0, d->tempoffset, d->humoffset, d->eep);
  store_write_stat(f, d->stat.get(), 2);
}

// Works as k1_line does, with temperature rows only, but a profile of 0 becomes 2 here.
void k3_line(enocean_device* e, const std::string& key, store_line& l, eno_store_state&) {
  auto* d = static_cast<K3*>(e);
  if (key == "PARAM") {
    int64_t stat = 0;
    store_take_iface(l, d) && store_take_id(l, d->code) && store_take(l, d->flags) && store_take(l, d->eep) &&
        store_take(l, d->lastts) && store_take(l, d->bfilter) && store_take(l, d->efilter) &&
        store_take(l, d->lowbat) && store_take(l, d->state) && l.take(stat) && store_take(l, d->tempoffset) &&
        store_take(l, d->timer_set) && store_take(l, d->timer);
    if (d->eep == 0) d->eep = 2;
    store_stat_flag(d->stat, 1, stat);
    return;
  }
  store_stat_line(d->stat.get(), 1, key, l);
}

void k3_save(enocean_device* e, FILE* f) {
  auto* d = static_cast<K3*>(e);
  // The flag for the block stands between state and temperature offset, where k3_line takes it.
  std::fprintf(f, " PARAM %s %u %u %u %ld %u %u %u %u %u %hd %d %ld\n", store_iface(d).c_str(), store_id(d->code),
               d->flags, d->eep, static_cast<long>(d->lastts), d->bfilter, d->efilter, d->lowbat, d->state,
               d->stat ? 1u : 0u, d->tempoffset, d->timer_set, static_cast<long>(d->timer));
  store_write_stat(f, d->stat.get(), 1);
}

// HIDX sizes the ring and HIST lines fill it, so HIDX has to come first. st.hist carries the fill
// position from one HIST line to the next.
void k4_line(enocean_device* e, const std::string& key, store_line& l, eno_store_state& st) {
  auto* d = static_cast<K4*>(e);
  if (key == "PARAM") {
    store_take_iface(l, d) && store_take_id(l, d->code) && store_take(l, d->flags) && store_take(l, d->eep) &&
        store_take(l, d->lastts) && store_take(l, d->illu);
    // Before 2.5.5 the light sensor's profile list was shorter.
    if (compare_version("2.5.5", st.version) >= 1 && d->eep == 4) {
      // Done after the chain, once the profile has been read. A 4 from a newer file stays 4.
      d->eep = 0;
      write_syslog(6, "QOV%02d%05d EnOcean EEP enum changed from 4 to 0", d->type, d->serial);
    }
  } else if (key == "HIDX") {
    // These defaults hold for words that are missing: a bare HIDX gives size 1, which means no
    // ring.
    uint16_t size = 1, count = 0, index = 0;
    store_take(l, size) && store_take(l, count) && store_take(l, index);
    // The size has to fit a byte and be at least 1: 0 becomes 1 and 300 becomes 255.
    d->hist_size = static_cast<uint8_t>(std::clamp<uint16_t>(size, 1, 255));
    // A second HIDX starts over. The new ring is filled with zeros, so slots that no HIST line
    // reaches read as 0.
    d->hist.clear();
    if (d->hist_size > 1) d->hist.assign(d->hist_size, 0);
    // A count above the size is cut to it, and an index outside the ring goes back to 0, so both
    // fit the ring just made.
    d->hist_count = static_cast<uint8_t>(std::min<uint16_t>(count, d->hist_size));
    d->hist_index = d->hist_size > 1 && index < d->hist_size ? static_cast<uint8_t>(index) : 0;
    // The next HIST line starts at slot 0 again.
    st.hist = 0;
  } else if (key == "HIST" && d->hist.size() >= 2 && st.hist < d->hist.size()) {
    // Appends behind what earlier lines filled and asks for no more than the room left. With 25
    // values in a ring of 25 the position goes 0, 10, 20, 25, and a further HIST line is then
    // ignored.
    st.hist += store_take_list(l, d->hist.data() + st.hist, d->hist.size() - st.hist);
  }
}

void k4_save(enocean_device* e, FILE* f) {
  auto* d = static_cast<K4*>(e);
  std::fprintf(f, " PARAM %s %u %u %u %ld %hu\n", store_iface(d).c_str(), store_id(d->code), d->flags, d->eep,
               static_cast<long>(d->lastts), d->illu);
  std::fprintf(f, " HIDX %u %u %u\n", d->hist_size, d->hist_count, d->hist_index);
  // With size 1 the ring is empty, so n is 0 and no HIST line is written even if the count is 1.
  const size_t n = std::min<size_t>(d->hist_count, d->hist.size());
  // Ten values to a line, in slot order and not from hist_index on. The newline in front of HIST
  // closes the line before, so the first one goes without: 12 values give a line of ten and one of
  // two.
  for (size_t i = 0; i < n; i++) std::fprintf(f, "%s %hu", i % 10 == 0 ? (i ? "\n HIST" : " HIST") : "", d->hist[i]);
  if (n) std::fprintf(f, "\n");
}

// The values are spread over three lines. PARAM1 holds the statistics flag, so it must come before
// the SIDX, TMIN and TMAX lines.
void k5_line(enocean_device* e, const std::string& key, store_line& l, eno_store_state&) {
  auto* d = static_cast<K5*>(e);
  if (key == "PARAM") {
    store_take_iface(l, d) && store_take_id(l, d->code) && store_take(l, d->flags) && store_take(l, d->eep) &&
        store_take(l, d->lastts);
  } else if (key == "PARAM1") {
    int64_t stat = 0;
    // The flag is applied only if the whole chain was read; unlike in k1_line, a short PARAM1
    // leaves an existing block alone.
    if (store_take(l, d->dawn) && store_take(l, d->temp) && store_take(l, d->wind) && store_take(l, d->tempoffset) &&
        l.take(stat))
      store_stat_flag(d->stat, 1, stat);
  } else if (key == "PARAM2") {
    store_take(l, d->sun_west) && store_take(l, d->sun_south) && store_take(l, d->sun_east);
  } else {
    // Any other keyword is tried as a statistics line; one that is unknown there changes nothing.
    store_stat_line(d->stat.get(), 1, key, l);
  }
}

void k5_save(enocean_device* e, FILE* f) {
  auto* d = static_cast<K5*>(e);
  std::fprintf(f, " PARAM %s %u %u %u %ld\n", store_iface(d).c_str(), store_id(d->code), d->flags, d->eep,
               static_cast<long>(d->lastts));
  std::fprintf(f, " PARAM1 %hu %hd %hu %hd %d\n", d->dawn, d->temp, d->wind, d->tempoffset, d->stat ? 1 : 0);
  std::fprintf(f, " PARAM2 %hu %hu %hu\n", d->sun_west, d->sun_south, d->sun_east);
  store_write_stat(f, d->stat.get(), 1);
}

}  // namespace

// As these kinds have no first-line reader, even their PARAM line begins with a blank and arrives
// through the line function.
constexpr eno_store_kind eno_store_35_1 = {nullptr, k1_line, nullptr, k1_save};
constexpr eno_store_kind eno_store_35_2 = {nullptr, k2_line, nullptr, k2_save};
constexpr eno_store_kind eno_store_35_3 = {nullptr, k3_line, nullptr, k3_save};
constexpr eno_store_kind eno_store_35_4 = {nullptr, k4_line, nullptr, k4_save};
constexpr eno_store_kind eno_store_35_5 = {nullptr, k5_line, nullptr, k5_save};
