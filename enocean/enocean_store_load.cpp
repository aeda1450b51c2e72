// The family's store reader: the first line of the kinds that have one,
// then every continuation line by its keyword, up to the first line that
// does not begin with a blank, which stays in the registry's buffer.
#include "core/config.h"
#include "core/log.h"
#include "enocean/enocean_family.h"
#include "enocean/enocean_store.h"
#include "registry/paramset_store.h"

namespace {

// As the store reader sees it: a line that begins with a blank (or any
// control byte) belongs to the block.
bool continuation(const std::string& line) { return !line.empty() && static_cast<unsigned char>(line[0]) <= 32; }

// A line the kind could not read: a word that is no number where one
// stands, or a keyword line of which nothing behind the keyword was taken.
bool unread(const store_line& l, bool keyword) {
  return l.bad || (keyword && l.next == 1 && l.words.size() > 1);
}

}  // namespace

int _load_enocean_paramset(device* dev, FILE* file, std::string* line, const char* version) {
  enocean_device* d = enocean_of(dev);
  // The finishing call after the family's last device: the sender offsets
  // of every device read are settled together.
  if (!file && !line) {
    eno_settle_loaded_offsets();
    return 0;
  }
  if (!d || !file || !line) return 0;
  const eno_store_kind* k = eno_store_of(d->kind);
  if (k && k->first) {
    if (!read_paramset_line(file, *line)) return 0;
    // The first line begins with the quoted interface word; anything else
    // is the next device's header (or a block without its first line).
    if (!line->empty() && (*line)[0] == '\'') {
      ddprintf("i! %s", line->c_str());
      store_line l(*line);
      k->first(d, l);
      if (unread(l, false)) note_unread_store_line(*line);
      line->clear();
    } else if (!continuation(*line)) {
      write_syslog(4, "QOV%02d%05d: store block without its first line", d->type, d->serial);
      return 0;
    }
  }
  eno_store_state st;
  st.version = version ? version : "";
  for (;;) {
    if (line->empty() && !read_paramset_line(file, *line)) break;
    if (!continuation(*line)) break;
    ddprintf("v! %s", line->c_str());
    store_line l(*line);
    const std::string key = store_keyword(l);
    if (k && k->line) k->line(d, key, l, st);
    if (!k || !k->line || unread(l, true)) note_unread_store_line(*line);
    line->clear();
  }
  if (k && k->end) k->end(d);
  eno_store_hold(d);
  return 0;
}
