// Saving the paramset store: the /tmp file on every save, the copy into the
// root directory when saving is due.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/daemon.h"
#include "core/ini_file.h"
#include "core/log.h"
#include "core/sysroot.h"
#include "registry/device.h"
#include "registry/family_table.h"
#include "registry/paramset_store.h"

#include "core/file_replace.h"

paramsets_trigger save_paramsets_trigger;
uint32_t last_paramset_copy = 0;
store_save_fault_rec store_save_fault;

namespace {

constexpr mode_t STORE_MODE = 0600;
constexpr uint32_t TRIGGER_DELAY = 180;     // a change is copied once this old
constexpr uint32_t COPY_INTERVAL = 39600;  // copy at least this often

bool trace_on() { return par_num(P_LOGLEVEL) >= 1; }

// A kept block, ending in a line end and holding at least one family line.
void write_kept_block(FILE* out, const kept_store_block& b) {
  std::fwrite(b.text.data(), 1, b.text.size(), out);
  if (b.text.empty() || b.text.back() != '\n') std::fputc('\n', out);
  const size_t first_end = b.text.find('\n');
  if (first_end == std::string::npos || first_end + 1 >= b.text.size()) std::fputs(" \n", out);
}

// One listed device: its header and what its family writes.
void write_device(FILE* out, char*& buf, size_t& size, device* d, int flags) {
  const std::string base = store_escape_text(d->base ? *d->base : std::string());
  std::fprintf(out, "%02d %05d %s\n", d->type, d->serial, base.c_str());
  if (flags && trace_on()) ddprintf("SAVE paramset %02d%05d\n", d->type, d->serial);
  std::fflush(out);
  const size_t before = size;
  if (d->_save_paramset) d->_save_paramset(d, out);
  std::fflush(out);
  // Every header is followed by at least one family line ending in a line
  // end, so that the reader never takes the next header as family line.
  if (size == before)
    std::fputs(" \n", out);
  else if (buf[size - 1] != '\n')
    std::fputc('\n', out);
}

bool listed_before(const kept_store_block& b, const device* d) {
  const int32_t k = sort_dev_type(b.type), key = sort_dev_type(d->type);
  return k < key || (k == key && b.serial < d->serial);
}

// The whole store text: frame, device headers, family lines, "EOF". The
// blocks that no family loaded go in their place in the list: as read for
// a device nobody writes, dropped once a family writes the device.
std::string build_store(int flags) {
  char* buf = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&buf, &size);
  if (!out) return {};
  std::fprintf(out, "0 0\n%s %d\n", QOVD_VERSION, automount);
  std::vector<kept_store_block>& kept = kept_store_blocks;
  size_t k = 0;
  for (device* d = device_list; d; d = d->next) {
    for (; k < kept.size() && listed_before(kept[k], d); k++) write_kept_block(out, kept[k]);
    bool written = false;
    for (; k < kept.size() && kept[k].type == d->type && kept[k].serial == d->serial; k++) {
      if (d->_save_paramset) {
        kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(k--));
        continue;
      }
      write_kept_block(out, kept[k]);
      written = true;
    }
    if (!written) write_device(out, buf, size, d, flags);
  }
  for (; k < kept.size(); k++) write_kept_block(out, kept[k]);
  std::fputs("EOF\n", out);
  const bool ok = std::fflush(out) == 0 && !std::ferror(out);
  std::fclose(out);
  std::string text = ok ? std::string(buf, size) : std::string();
  std::free(buf);
  return text;
}

// Replaces path by a file holding text, owner-only, crash-safe.
bool write_store_file(const std::string& path, const std::string& text) {
  return replace_file_contents(path, text, STORE_MODE, true);
}

bool exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

// Whether the store is to be copied now; a periodic copy counts as flags 1.
bool copy_due(int* flags, uint32_t now) {
  if (par_num(P_AUTOSAVE) == 0) return (*flags & SAVE_COPY_ALWAYS) != 0;
  if (*flags) return true;
  const paramsets_trigger& t = save_paramsets_trigger;
  const bool change_due = t.time != 0 && now - t.time > TRIGGER_DELAY;
  const bool interval_due = now - last_paramset_copy >= COPY_INTERVAL;
  if (!change_due && !interval_due) return false;
  *flags = SAVE_COPY;
  return true;
}

std::string trigger_reason(uint32_t now) {
  const paramsets_trigger& t = save_paramsets_trigger;
  char buf[96] = "";
  const int age = static_cast<int>(t.time - now);
  if (t.source == SAVE_SOURCE_VALUE || t.source == SAVE_SOURCE_LEARN) {
    int n = std::snprintf(buf, sizeof buf, " trigger(%ds) from QOV%02hd%05d", age,
                          static_cast<short>(t.type), static_cast<int>(t.serial));
    if (t.channel > 0) n += std::snprintf(buf + n, sizeof buf - n, ":%hd", t.channel);
    if (t.source == SAVE_SOURCE_LEARN) std::snprintf(buf + n, sizeof buf - n, " LRN");
  } else if (t.source == SAVE_SOURCE_BUTTON) {
    std::snprintf(buf, sizeof buf, " trigger(%ds) from button", age);
  }
  return buf;
}

void copy_failed(const std::string& tmp, const std::string& target, int err, uint32_t now) {
  write_syslog(3, "copy %s to %s failed! %s", tmp.c_str(), target.c_str(), strerror(err));
  store_save_fault = {now, target, strerror(err)};
}

// A file that failed before is written again: the fault leaves the status
// page.
void written_again(const std::string& path) {
  if (!store_save_fault.time || store_save_fault.path != path) return;
  write_syslog(5, "save paramsets(%s) succeeds again", path.c_str());
  store_save_fault = {};
}

// The working copy in /tmp was not written: kept for the status page unless
// a failed root copy is shown already, and logged once while it is the fault
// shown (while the root copy fails too, each save logs both, as it logs
// every failed root copy).
void tmp_write_failed(const std::string& tmp, int err, uint32_t now) {
  if (store_save_fault.time && store_save_fault.path == tmp) return;
  write_syslog(3, "write %s failed! %s", tmp.c_str(), strerror(err));
  if (store_save_fault.path != rootdir + PARAMSET_FILE) store_save_fault = {now, tmp, strerror(err)};
}

// The old copy becomes qovd.ps.bak. A second name for it keeps qovd.ps in
// place until the new one is renamed over it; where the file system has no
// such links it is renamed, right before the new one takes its place.
void keep_previous_copy(const std::string& target, const std::string& bak) {
  // A richer store found at start stays as qovd.ps.bak.
  if (store_keep == STORE_KEEP_BAK) {
    if (trace_on()) ddprintf("%s kept, not rotated\n", bak.c_str());
    return;
  }
  if (!exists(target)) return;
  if (store_keep == STORE_KEEP_ROOT) store_keep = STORE_KEEP_BAK;
  unlink(bak.c_str());
  if (link(target.c_str(), bak.c_str()) == 0 || rename(target.c_str(), bak.c_str()) == 0) {
    chmod(bak.c_str(), STORE_MODE);
    if (trace_on()) ddprintf("rename(%s -> %s) ok\n", target.c_str(), bak.c_str());
  } else if (trace_on()) {
    ddprintf("rename(%s -> %s) %s\n", target.c_str(), bak.c_str(), strerror(errno));
  }
}

// The root copy: written whole beside qovd.ps and flushed to disk first, so
// that a full disk or a kill leaves qovd.ps as it was; then the previous
// copy becomes qovd.ps.bak and the new one is renamed over qovd.ps.
bool copy_to_root(const std::string& tmp, const std::string& text, uint32_t now) {
  const std::string target = rootdir + PARAMSET_FILE;
  const std::string bak = rootdir + PARAMSET_BAK_FILE;
  std::string work;
  if (!write_work_file(target, text, STORE_MODE, &work)) {
    copy_failed(tmp, target, errno, now);
    return false;
  }
  keep_previous_copy(target, bak);
  if (!commit_work_file(work, target)) {
    copy_failed(tmp, target, errno, now);
    return false;
  }
  written_again(target);
  write_syslog(6, "save paramsets(%s) size:%u%s", target.c_str(),
               static_cast<unsigned>(text.size()), trigger_reason(now).c_str());
  save_paramsets_trigger.time = 0;
  save_paramsets_trigger.source = 0;
  last_paramset_copy = now;
  return true;
}

}  // namespace

void trigger_saveparamset(uint16_t type, uint32_t serial, int16_t channel, uint32_t time,
                          uint16_t source) {
  save_paramsets_trigger = {serial, type, channel, time, source};
}

void save_current_paramsets(int flags) {
  if (!working) return;
  // Without families every device was loaded as a bare head: a save would
  // write them all without their settings.
  if (!families_installed()) {
    static bool told = false;
    if (!told) write_syslog(3, "save_current_paramsets: no device families installed, store not written");
    told = true;
    return;
  }
  const uint32_t now = static_cast<uint32_t>(time(nullptr));
  if (last_paramset_copy == 0) last_paramset_copy = now;

  const std::string tmp = sys_path(PARAMSET_TMP_FILE);
  if (trace_on()) ddprintf("save_current_paramsets(%d)\n", flags);
  const std::string text = build_store(flags);
  if (text.empty()) return;
  // A full or missing /tmp is no reason to skip the copy into the root
  // folder: the store is whole in memory, and a start takes a root copy
  // that is newer than the /tmp file.
  const bool tmp_written = write_store_file(tmp, text);
  const int tmp_error = errno;
  if (tmp_written) written_again(tmp);
  const bool copied = copy_due(&flags, now) && copy_to_root(tmp, text, now);
  if (!tmp_written) tmp_write_failed(tmp, tmp_error, now);
  if (!copied) return;

  if (flags & SAVE_COPY_REMOVE) {
    if (unlink(tmp.c_str()) == 0) {
      if (trace_on()) ddprintf("remove(%s) ok\n", tmp.c_str());
    } else if (trace_on()) {
      ddprintf("remove(%s) %s\n", tmp.c_str(), strerror(errno));
    }
  }
}
