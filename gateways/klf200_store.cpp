// The KLF 200 family's lines in the paramset store, after the registry's
// header line of each device: PARAM (interface, node or scene ids, flags and
// levels), PRIO (priorities) and NODES (the configured node selection).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/config.h"
#include "core/log.h"
#include "core/strutil.h"
#include "gateways/klf200_device.h"
#include "gateways/klf200_lists.h"
#include "gateways/klf200_link.h"
#include "registry/paramset_store.h"

namespace {

// Reads the numbers of a store line one after the other; once one is
// missing, the rest are left as they were.
struct number_reader {
  const char* p;
  bool ok = true;
  bool next(long long& v) {
    if (!ok) return false;
    char* end = nullptr;
    v = std::strtoll(p, &end, 10);
    if (end == p) return ok = false;
    p = end;
    return true;
  }
  // As sscanf's conversions do, a number wraps into the field.
  template <class T>
  number_reader& operator>>(T& field) {
    long long v = 0;
    if (next(v)) field = static_cast<T>(v);
    return *this;
  }
};

// The interface name: a quoted word (the quotes stripped) or a bare one.
const char* read_name(const char* p, char* out, size_t n) {
  while (*p == ' ' || *p == '\t') p++;
  std::string word;
  if (*p == '\'') {
    const char* end = std::strchr(p + 1, '\'');
    const char* stop = end ? end + 1 : p + std::strlen(p);
    word.assign(p, stop);
    p = stop;
  } else {
    while (*p && !is_blank(*p)) word += *p++;
  }
  clean_string(out, word.c_str(), n);
  return p;
}

void read_param_line(klf200_device* d, const char* values) {
  number_reader r{read_name(values, d->iface_name, sizeof d->iface_name - 1)};
  uint8_t ids[16] = {};
  std::memcpy(ids, klf200_kind_of(d) == KLF_REMOTE ? d->scene : &d->node_id, klf200_kind_of(d) == KLF_REMOTE ? 16 : 1);
  for (uint8_t& id : ids) r >> id;
  if (klf200_kind_of(d) == KLF_REMOTE)
    std::memcpy(d->scene, ids, sizeof d->scene);
  else
    d->node_id = ids[0];
  r >> d->dev_flags >> d->speed >> d->mp >> d->pli[0] >> d->lock_time[0] >> d->poll_mp >> d->old_level >>
      d->ontime_end >> d->ontime_target >> d->ontime_restore;
  if (par_num(P_LOGLEVEL) >= 1)
    ddprintf("o! dev:%s id1:%hhu id2:%hhu id2:%hhu flags:(%04X) speed:%08X level:%hu\n", d->iface_name, ids[0], ids[1],
             ids[2], d->dev_flags, d->speed, d->mp);
  if (klf200_kind_of(d) == KLF_WINDOW && d->poll_mp != 0) {
    d->mp_poll_time = klf200_clock() - d->poll_mp;  // a poll is due at once
  } else {
    d->poll_mp = 0;
    d->mp_poll_time = 0;
  }
}

void read_nodes_line(klf200_device* d, const char* values) {
  number_reader r{values};
  r >> d->group;
  for (uint8_t& n : d->nodes_set) r >> n;
  copy_nodes(d);
}

}  // namespace

void _klf200_save_paramset(device* dev, FILE* file) {
  klf200_device* d = as_klf200(dev);
  if (!d || !file) return;
  std::fprintf(file, " PARAM '%s'", d->iface_name);
  const bool remote = klf200_kind_of(d) == KLF_REMOTE;
  for (int i = 0; i < 16; i++) std::fprintf(file, " %hhu", remote ? d->scene[i] : i == 0 ? d->node_id : uint8_t{0});
  std::fprintf(file, " %u %u %hu %hu %hhu %hu %hu %ld %hu %hu", d->dev_flags, d->speed, d->mp, d->pli[0],
               d->lock_time[0], d->poll_mp, d->old_level, static_cast<long>(d->ontime_end), d->ontime_target,
               d->ontime_restore);
  std::fprintf(file, "\n PRIO");
  for (uint8_t p : d->priority) std::fprintf(file, " %hhu", p);
  std::fprintf(file, "\n NODES %hd", d->group);
  for (uint8_t n : d->nodes_set) std::fprintf(file, " %hhu", n);
  std::fprintf(file, "\n");
}

int _klf200_load_paramset(device* dev, FILE* file, std::string* line, const char*) {
  if (!file || !line) {
    // The last device of the run: value lists from the (still empty) lists.
    process_sn_list(nullptr, SN_NODES);
    process_sn_list(nullptr, SN_SCENES);
    return 0;
  }
  klf200_device* d = as_klf200(dev);
  line->clear();
  while (read_paramset_line(file, *line)) {
    if (line->empty() || (*line)[0] != ' ') return 1;  // the registry's next line
    if (par_num(P_LOGLEVEL) >= 1) ddprintf("v! %s", line->c_str());
    if (d) {
      const char* text = line->c_str() + 1;
      if (!std::strncmp(text, "PARAM", 5))
        read_param_line(d, text + 5);
      else if (!std::strncmp(text, "PRIO", 4))
        for (number_reader r{text + 4}; uint8_t & p : d->priority) r >> p;
      else if (!std::strncmp(text, "NODES", 5))
        read_nodes_line(d, text + 5);
    }
    line->clear();
  }
  line->clear();
  return 1;
}
