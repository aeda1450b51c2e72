// The wM-Bus devices' lines in the paramset store and on the status page.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/strutil.h"
#include "gateways/wmbus_family.h"
#include "registry/paramset_store.h"

namespace {

// Devices are written to the paramset store as indented lines named PARAM, VALUE, DMETER1 and
// DMETER2, read back from them, and printed on the status page. The public functions pick the
// meter or the power form by sub-type. Fields are known by position alone, so each save function
// and its load function must keep the same order. Loading starts from the values already in the
// device, with a few exceptions, so that a short line leaves most of the missing fields unchanged.
void save_meter(const wmod_meter* d, FILE* f) {
  std::fprintf(f, " PARAM '%s' %u %u %u %u %.4f %.4f\n", d->iface_name, d->code, d->flags, d->mtype, d->unit,
               d->max_meter, d->diff_meter);
  std::fprintf(f, " VALUE %hd %lu %.4lf %.4lf %hhu %lu %.4f\n DMETER1", static_cast<short>(d->ctr),
               static_cast<unsigned long>(d->lasttr), d->meter, d->smeter, d->hidx,
               static_cast<unsigned long>(d->ts_smeter), d->ldsum);
  for (int i = 0; i < 12; i++) std::fprintf(f, " %.4f", d->dmeter[i]);
  std::fprintf(f, "\n DMETER2");
  for (int i = 12; i < WMBUS_SLOTS; i++) std::fprintf(f, " %.4f", d->dmeter[i]);
  std::fprintf(f, "\n");
}

// The order differs from the meter's lines: master and interval follow the flags here, and ldsum
// comes second in VALUE instead of last. The numbers are decimal, although code and master are
// shown in hex elsewhere.
void save_power(const wmod_power* d, FILE* f) {
  std::fprintf(f, " PARAM '%s' %u %u %u %hu\n", d->iface_name, d->code, d->flags, d->master, d->update_interval);
  std::fprintf(f, " VALUE %lu %u %u %u %hhu %lu %hu %hd %hd %hu %hhd %hhd %lu\n DMETER1",
               static_cast<unsigned long>(d->lasttr), d->ldsum, d->energy, d->senergy, d->hidx,
               static_cast<unsigned long>(d->ts_smeter), d->power, d->cos_phi, d->freq, d->voltage, d->dc_t, d->ac_t,
               static_cast<unsigned long>(d->ts_next_req));
  for (int i = 0; i < 12; i++) std::fprintf(f, " %u", d->dmeter[i]);
  std::fprintf(f, "\n DMETER2");
  // The first twelve slots stand on DMETER1 and the rest on this line; the loaders split them at
  // the same place.
  for (int i = 12; i < WMBUS_SLOTS; i++) std::fprintf(f, " %u", d->dmeter[i]);
  std::fprintf(f, "\n");
}

// WMBUS_NO_SLOT itself passes, so a device saved before its first reading loads as such. Any
// number outside the range, such as -1, also becomes WMBUS_NO_SLOT, which keeps a damaged line
// from giving an arbitrary slot.
uint8_t slot_index(int hidx) { return hidx >= 0 && hidx <= WMBUS_NO_SLOT ? static_cast<uint8_t>(hidx) : WMBUS_NO_SLOT; }

// The interface name: the first word, enclosing quotes removed.
void take_interface_name(device* d, const char* word) { clean_string(d->iface_name, word, sizeof d->iface_name - 1); }

// Hour slots from a DMETER line: numbers until the line ends.
template <class T, class Parse>
void read_slots(T* slots, int first, int count, const char* p, Parse parse) {
  for (int i = first; i < first + count; i++) {
    char* end = nullptr;
    const T v = parse(p, &end);
    // The parser leaves end at p when no number follows. The loop then stops, and the remaining
    // slots keep what they had.
    if (end == p) return;
    slots[i] = v;
    p = end;
  }
}

void load_meter(wmod_meter* d, const std::string& key, const char* rest) {
  if (key == "PARAM") {
    char name[64] = {};
    // Code, type and unit start at 0 and are stored even when the line lacks them, while flags,
    // maximum and difference keep the device's values.
    unsigned code = 0, flags = d->flags, mtype = 0, unit = 0;
    double max = d->max_meter, diff = d->diff_meter;
    // The width 63 leaves room for the closing zero in name. With no word on the line the count is
    // below 1 and the interface name stays.
    if (std::sscanf(rest, "%63s %u %u %u %u %lf %lf", name, &code, &flags, &mtype, &unit, &max, &diff) >= 1)
      take_interface_name(d, name);
    d->code = code;
    d->flags = flags;
    d->mtype = static_cast<uint8_t>(mtype);
    d->unit = static_cast<uint8_t>(unit);
    d->max_meter = max;
    d->diff_meter = diff;
    wmbus_trace(1, "o! dev:%s code:%08X flags:%04X mtype:%02X unit:%02X max_meter:%.3lf diff_meter:%.3lf\n",
                d->iface_name, d->code, d->flags, d->mtype, d->unit, d->max_meter, d->diff_meter);
  } else if (key == "VALUE") {
    // A line that ends before the slot number yields no slot instead of the device's present one.
    int ctr = 0, hidx = WMBUS_NO_SLOT;
    long lasttr = d->lasttr, ts = d->ts_smeter;
    double meter = d->meter, smeter = d->smeter, ldsum = d->ldsum;
    // The count of fields read is not needed: each variable was preset, so whatever sscanf did not
    // reach is stored back as preset.
    std::sscanf(rest, "%d %ld %lf %lf %d %ld %lf", &ctr, &lasttr, &meter, &smeter, &hidx, &ts, &ldsum);
    d->ctr = static_cast<uint8_t>(ctr);
    d->lasttr = static_cast<uint32_t>(lasttr);
    d->meter = meter;
    d->smeter = smeter;
    d->hidx = slot_index(hidx);
    d->ts_smeter = static_cast<uint32_t>(ts);
    d->ldsum = ldsum;
    wmbus_trace(1, "o! ctr:%hu lasttr:%lu meter:%.3lf smeter:%.3lf hidx:%hu ts_smeter:%ld\n",
                static_cast<unsigned short>(d->ctr), static_cast<unsigned long>(d->lasttr), d->meter, d->smeter,
                static_cast<unsigned short>(d->hidx), static_cast<long>(d->ts_smeter));
  } else if (key == "DMETER1" || key == "DMETER2") {
    const int first = key == "DMETER1" ? 0 : 12;
    // DMETER1 fills slots 0 to 11 and DMETER2 up to 13 numbers, slots 12 to 24.
    read_slots(d->dmeter, first, first ? 13 : 12, rest, [](const char* p, char** e) { return std::strtod(p, e); });
  }
}

void load_power(wmod_power* d, const std::string& key, const char* rest) {
  if (key == "PARAM") {
    char name[64] = {};
    // Unlike the meter's loader, code also starts from the device's value here, so a short line
    // does not clear it.
    unsigned code = d->code, flags = d->flags, master = d->master;
    unsigned short interval = d->update_interval;
    if (std::sscanf(rest, "%63s %u %u %u %hu", name, &code, &flags, &master, &interval) >= 1)
      take_interface_name(d, name);
    d->code = code;
    d->flags = flags;
    d->master = master;
    if (interval) d->update_interval = interval;  // 0 would poll every second
    wmbus_trace(1, "o! dev:%s code:%08X flags:%04X master:%08X update_interval:%hu\n", d->iface_name, d->code,
                d->flags, d->master, d->update_interval);
  } else if (key == "VALUE") {
    // The time of the next request is stored too, so the polling schedule carries on after
    // loading.
    long lasttr = d->lasttr, ts = d->ts_smeter, next = d->ts_next_req;
    unsigned ldsum = d->ldsum, energy = d->energy, senergy = d->senergy;
    int hidx = WMBUS_NO_SLOT, cos_phi = d->cos_phi, freq = d->freq, dc = d->dc_t, ac = d->ac_t;
    unsigned power = d->power, voltage = d->voltage;
    // The narrow fields are read into full-width variables that match the format and are cut to
    // size below. The order is that of save_power.
    std::sscanf(rest, "%ld %u %u %u %d %ld %u %d %d %u %d %d %ld", &lasttr, &ldsum, &energy, &senergy, &hidx, &ts,
                &power, &cos_phi, &freq, &voltage, &dc, &ac, &next);
    d->lasttr = static_cast<uint32_t>(lasttr);
    d->ldsum = ldsum;
    d->energy = energy;
    d->senergy = senergy;
    d->hidx = slot_index(hidx);
    d->ts_smeter = static_cast<uint32_t>(ts);
    d->power = static_cast<uint16_t>(power);
    d->cos_phi = static_cast<int16_t>(cos_phi);
    d->freq = static_cast<int16_t>(freq);
    d->voltage = static_cast<uint16_t>(voltage);
    d->dc_t = static_cast<int8_t>(dc);
    d->ac_t = static_cast<int8_t>(ac);
    d->ts_next_req = static_cast<uint32_t>(next);
    wmbus_trace(1,
                "o! lasttr:%ld ldsum:%u energy:%u senergy:%u hidx:%hhu ts_smeter:%ld power:%hu cos_phi:%hd freq:%hd "
                "voltage:%hu dc_t:%hhd ac_t:%hhd ts_next_req:%ld\n",
                static_cast<long>(d->lasttr), d->ldsum, d->energy, d->senergy, d->hidx, static_cast<long>(d->ts_smeter),
                d->power, d->cos_phi, d->freq, d->voltage, d->dc_t, d->ac_t, static_cast<long>(d->ts_next_req));
  } else if (key == "DMETER1" || key == "DMETER2") {
    const int first = key == "DMETER1" ? 0 : 12;
    read_slots(d->dmeter, first, first ? 13 : 12, rest,
               [](const char* p, char** e) { return static_cast<uint32_t>(std::strtoul(p, e, 10)); });
  }
}

}  // namespace

void _save_wmod_paramset(device* dev, FILE* file) {
  if (!dev || !file) return;
  switch (wmbus_subtype_of(dev)) {
    case WMBUS_METER: save_meter(static_cast<wmod_meter*>(dev), file); break;
    case WMBUS_POWER: save_power(static_cast<wmod_power*>(dev), file); break;
    default: break;
  }
}

// Returns 1 when a line of the next device was met, which stays in *line for the caller, and 0 at
// the end of the store or for a null argument.
int _load_wmod_paramset(device* dev, FILE* file, std::string* line, const char*) {
  if (!dev || !file || !line) return 0;
  while (read_paramset_line(file, *line)) {
    // Lines of one device begin with a blank, so a first character above 32 ends it. The cast
    // keeps bytes above 127 from counting as negative and being taken for a blank.
    if (line->empty() || static_cast<unsigned char>((*line)[0]) > 32) return 1;  // the next device
    wmbus_trace(1, "v! %s", line->c_str());
    // One leading blank is skipped: " VALUE 3 17" gives the key VALUE and the rest "3 17".
    const char* p = line->c_str() + 1;
    const char* key_end = p;
    while (*key_end && static_cast<unsigned char>(*key_end) > 32) key_end++;
    const std::string key(p, key_end);
    // Without anything after the key, rest points at the closing zero, so the parsers see an empty
    // text and do not read beyond the line.
    const char* rest = *key_end ? key_end + 1 : key_end;
    // Neither loader acts on a key it does not know, so such a line is passed over and reading
    // goes on.
    if (wmbus_subtype_of(dev) == WMBUS_METER)
      load_meter(static_cast<wmod_meter*>(dev), key, rest);
    else if (wmbus_subtype_of(dev) == WMBUS_POWER)
      load_power(static_cast<wmod_power*>(dev), key, rest);
  }
  // Cleared so that the caller does not take the last line for the start of another device.
  line->clear();
  return 0;
}

void _list_wmod_paramset(device* dev, int sock) {
  if (!dev) return;
  if (wmbus_subtype_of(dev) == WMBUS_METER) {
    const auto* d = static_cast<const wmod_meter*>(dev);
    write_st(1, sock, "\tdev('%s') code('%08X')", d->iface_name, d->code);
    // Zero means no correction and is left out of the status line, as is a maximum of zero below.
    if (d->diff_meter != 0) write_st(1, sock, " diff(%.3f)", d->diff_meter);
    if (d->max_meter != 0) write_st(1, sock, " max(%.3f)", d->max_meter);
    if (d->flags & WM_CHECK) write_st(1, sock, " CHECK");
    if (d->flags & WM_LRN) write_st(1, sock, " LRN");
  } else if (wmbus_subtype_of(dev) == WMBUS_POWER) {
    const auto* d = static_cast<const wmod_power*>(dev);
    // The difference is taken in 64 bits so that an overdue request shows as negative: due at 1000
    // with the clock at 1010 gives -10. A time of 0 is shown as 0 instead of a huge negative
    // number.
    const int next = d->ts_next_req ? static_cast<int>(static_cast<int64_t>(d->ts_next_req) - wmbus_now()) : 0;
    // Code and master appear as eight hex digits, the form in which the CODE and MASTER settings
    // are entered.
    write_st(1, sock, "\tdev('%s') code('%08X') master('%08X') update(%hu) next_req(%ds)", d->iface_name, d->code,
             d->master, d->update_interval, next);
    if (d->flags & WM_CHECK) write_st(1, sock, " CHECK");
    if (d->flags & WM_ACTIVE) write_st(1, sock, " ACTIVE");
  }
}
