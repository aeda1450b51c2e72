// The family's store writer: the lines of the device's kind after the
// registry's header line.
#include <cstring>

#include "core/log.h"
#include "enocean/enocean_store.h"
#include "registry/paramset_store.h"

// The name must stay one word: a blank inside it would shift every field behind it when the line
// is read. Such a name is stored as '' while the device keeps it in memory.
std::string store_iface(const device* dev) {
  const char* name = dev->iface_name;
  if (std::strpbrk(name, " \t\r\n'\"")) {
    write_syslog(4, "QOV%02d%05d: interface name with blanks or quotes not stored", dev->type, dev->serial);
    name = "";
  }
  return std::string("'") + name + "'";
}

// Writes nothing without a block, matching the 0 in the kind's own line. kind must be the one
// given to store_stat_line, which accepts the humidity rows for 2 only.
void store_write_stat(FILE* f, const weather_stat* s, int kind) {
  if (!s) return;
  std::fprintf(f, " SIDX %d\n TMIN", s->SIDX);
  for (int16_t v : s->TMIN) std::fprintf(f, " %hd", v);
  std::fprintf(f, "\n TMAX");
  for (int16_t v : s->TMAX) std::fprintf(f, " %hd", v);
  if (kind == 2) {
    std::fprintf(f, "\n HMIN");
    for (int16_t v : s->HMIN) std::fprintf(f, " %hd", v);
    std::fprintf(f, "\n HMAX");
    for (int16_t v : s->HMAX) std::fprintf(f, " %hd", v);
  }
  std::fprintf(f, "\n");
}

// The prefix brings its own leading blank, by which the loader knows the line as part of the
// block.
void store_write_cmd(FILE* f, const char* prefix, const std::string& text) {
  if (!text.empty()) std::fprintf(f, "%s%s\n", prefix, store_escape_text(text).c_str());
}

const eno_store_kind* eno_store_of(enocean_kind kind) {
  // Indexed by the kind's number, so the entries must follow the order of enocean_kind.
  static const eno_store_kind* const kinds[ENO_KINDS] = {
      &eno_store_33,     &eno_store_34,   &eno_store_35_0,   &eno_store_35_1,   &eno_store_35_2, &eno_store_35_3,
      &eno_store_35_4,   &eno_store_35_5, &eno_store_35_6,   &eno_store_35_7,   &eno_store_35_8, &eno_store_35_9,
      &eno_store_35_10,  &eno_store_36_act, &eno_store_36_act, &eno_store_36_act, &eno_store_36_3, &eno_store_36_4,
      &eno_store_36_5,   &eno_store_37_0, &eno_store_37_1,   &eno_store_37_act, &eno_store_37_act, &eno_store_37_4,
      &eno_store_37_5,   &eno_store_37_6, &eno_store_37_7};
  return kind > ENO_NONE && kind < ENO_KINDS ? kinds[kind] : nullptr;
}

// A device of another family, a null file or a kind without a writer leaves the file unchanged.
void _save_enocean_paramset(device* dev, FILE* file) {
  enocean_device* d = enocean_of(dev);
  if (!d || !file) return;
  const eno_store_kind* k = eno_store_of(d->kind);
  if (k && k->save) k->save(d, file);
}
