// Loading the paramset store at start: the first complete file of
// /tmp/qovd.ps.sav (when not older than qovd.ps), qovd.ps and qovd.ps.bak
// re-creates every device; a richer complete file is kept from rotation.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/daemon.h"
#include "core/file_replace.h"
#include "core/ini_file.h"
#include "core/log.h"
#include "core/sysroot.h"
#include "registry/device.h"
#include "registry/paramset_store.h"

namespace {

struct store_file {
  std::string path;
  int fd = -1;
  struct stat st {};
  bool complete = false;
  int devices = 0;  // device headers, counted for complete files
};

// A complete store begins with its frame line ("0 0") and ends with its
// "EOF" line; anything else is a cut or foreign file.
bool looks_complete(int fd, off_t size) {
  static const char mark[] = "\nEOF\n";
  static const char frame[] = "0 0\n";
  char tail[sizeof mark - 1];
  char head[sizeof frame - 1];
  if (size < static_cast<off_t>(sizeof tail + sizeof head - 1)) return false;
  return pread(fd, tail, sizeof tail, size - static_cast<off_t>(sizeof tail)) ==
             static_cast<ssize_t>(sizeof tail) &&
         std::memcmp(tail, mark, sizeof tail) == 0 &&
         pread(fd, head, sizeof head, 0) == static_cast<ssize_t>(sizeof head) &&
         std::memcmp(head, frame, sizeof head) == 0;
}

// The device headers of a store: lines "<type> <number> ..." with a type
// other than 0 (the version line after the frame is none).
int count_devices(int fd) {
  FILE* f = fdopen(dup(fd), "r");
  if (!f) return 0;
  int n = 0;
  bool after_frame = false;
  std::string line;
  while (read_paramset_line(f, line)) {
    if (line.empty() || static_cast<unsigned char>(line[0]) <= 32) continue;
    if (after_frame) {
      after_frame = false;
      continue;
    }
    int type = 0, serial = 0;
    if (std::sscanf(line.c_str(), "%d %d", &type, &serial) != 2) continue;
    if (type == 0)
      after_frame = true;
    else
      n++;
  }
  std::fclose(f);
  lseek(fd, 0, SEEK_SET);  // the duplicate shared the offset
  return n;
}

// Opens a candidate (never blocking on a special file); -1 when it is not a
// regular file that can be read.
bool open_candidate(store_file& f, bool nofollow) {
  f.fd = open(f.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | (nofollow ? O_NOFOLLOW : 0));
  if (f.fd < 0) return false;
  if (fstat(f.fd, &f.st) != 0 || !S_ISREG(f.st.st_mode)) {
    close(f.fd);
    f.fd = -1;
    errno = EINVAL;
    return false;
  }
  f.complete = looks_complete(f.fd, f.st.st_size);
  if (f.complete) f.devices = count_devices(f.fd);
  return true;
}

bool older(const struct stat& a, const struct stat& b) {
  return a.st_mtim.tv_sec != b.st_mtim.tv_sec ? a.st_mtim.tv_sec < b.st_mtim.tv_sec
                                              : a.st_mtim.tv_nsec < b.st_mtim.tv_nsec;
}

// The files in their order of preference; those that cannot be used are left out.
std::vector<store_file> candidates() {
  std::vector<store_file> root_files;
  for (const char* name : {PARAMSET_FILE, PARAMSET_BAK_FILE}) {
    store_file f{rootdir + name};
    if (open_candidate(f, false)) root_files.push_back(f);
  }
  std::vector<store_file> out;
  // The /tmp file only when it is the daemon's own complete regular file and
  // not older than qovd.ps: a stale or cut copy in RAM never wins over the
  // root directory's store.
  store_file tmp{sys_path(PARAMSET_TMP_FILE)};
  if (open_candidate(tmp, true)) {
    const bool root_newer = !root_files.empty() && root_files[0].path == rootdir + PARAMSET_FILE &&
                            older(tmp.st, root_files[0].st);
    if (tmp.st.st_uid != geteuid()) {
      write_syslog(4, "load paramsets(%s) not owned by the daemon's user, ignored", tmp.path.c_str());
      close(tmp.fd);
    } else if (tmp.st.st_size <= 7) {
      close(tmp.fd);
    } else if (!tmp.complete) {
      write_syslog(4, "load paramsets(%s) incomplete, ignored", tmp.path.c_str());
      close(tmp.fd);
    } else if (root_newer) {
      write_syslog(4, "load paramsets(%s) older than %s, ignored", tmp.path.c_str(), root_files[0].path.c_str());
      close(tmp.fd);
    } else {
      out.push_back(tmp);
    }
  } else if (errno != ENOENT) {
    write_syslog(4, "load paramsets(%s) not a regular file, ignored", tmp.path.c_str());
  }
  out.insert(out.end(), root_files.begin(), root_files.end());
  return out;
}

// A complete candidate that holds more devices than the chosen file is kept
// from being rotated away by the next saves.
void protect_richer(const std::vector<store_file>& files, size_t pick) {
  size_t richest = pick;
  for (size_t i = 0; i < files.size(); i++)
    if (files[i].complete && files[i].devices > files[richest].devices) richest = i;
  if (richest == pick) return;
  write_syslog(4, "load paramsets(%s) holds %d device(s), %s holds %d: %s is kept", files[pick].path.c_str(),
               files[pick].devices, files[richest].path.c_str(), files[richest].devices,
               files[richest].path.c_str());
  if (files[richest].path == rootdir + PARAMSET_FILE)
    store_keep = STORE_KEEP_ROOT;
  else if (files[richest].path == rootdir + PARAMSET_BAK_FILE)
    store_keep = STORE_KEEP_BAK;
}

// The first complete file; without one, the first file at all. The others
// are closed.
std::optional<store_file> choose_file() {
  std::vector<store_file> files = candidates();
  size_t pick = files.size();
  for (size_t i = 0; i < files.size() && pick == files.size(); i++)
    if (files[i].complete) pick = i;
  if (pick == files.size() && !files.empty()) {
    pick = 0;
    write_syslog(4, "load paramsets(%s) no complete store file, incomplete one used",
                 files[0].path.c_str());
  }
  if (pick < files.size() && files[pick].complete) protect_richer(files, pick);
  for (size_t i = 0; i < files.size(); i++) {
    if (i == pick) continue;
    if (i < pick && !files[i].complete)
      write_syslog(4, "load paramsets(%s) incomplete (no EOF), %s used instead",
                   files[i].path.c_str(), files[pick].path.c_str());
    close(files[i].fd);
  }
  if (pick == files.size()) return std::nullopt;
  return files[pick];
}

// Work files a save left when it was killed half-way
// (".<store>.saving-XXXXXX"), the daemon's own regular files only. Copies the
// user keeps beside the store, whatever their names, stay.
void remove_save_leftovers(const std::string& dir, const std::string& stem) {
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (!is_work_file_of(name, stem)) continue;
    struct stat st {};
    const std::string path = dir + "/" + name;
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) continue;
    if (unlink(path.c_str()) == 0) write_syslog(5, "load paramsets: leftover %s removed", path.c_str());
  }
  closedir(d);
}

bool blank_led(const std::string& line) {
  return !line.empty() && static_cast<unsigned char>(line[0]) <= 32;
}

std::string without_line_end(const std::string& line) {
  size_t n = line.size();
  while (n && (line[n - 1] == '\n' || line[n - 1] == '\r')) n--;
  return line.substr(0, n);
}

// The version line after the first header: version word and automount state.
void read_version_line(FILE* file, std::string& version) {
  std::string line;
  if (!read_paramset_line(file, line)) return;
  if (par_num(P_LOGLEVEL) >= 1) ddprintf("i! %s", line.c_str());
  char word[32] = "";
  int mount = 0;
  const int n = std::sscanf(line.c_str(), "%31s %d", word, &mount);
  if (n >= 1) version = word;
  if (n == 2) automount = static_cast<uint8_t>(mount);
}

// The end mark, also as the file's last line without its line end (a store
// written or cut by hand): taken into a block instead, it would be written
// back with a line end and end the next load there, before the devices
// behind it.
bool is_end_mark(const std::string& line) { return line == "EOF\n" || line == "EOF"; }

// The family lines of a device that no loader reads, kept with their header:
// the first line whatever its form (not the end mark), then every line that
// begins with a blank. `line` is left holding the next unread line, or empty.
void keep_unloaded_device(FILE* file, std::string& line, int type, int serial, std::string text,
                          const device* dev) {
  if (read_paramset_line(file, line) && !is_end_mark(line)) {
    text += line;
    // The first line that does not begin with a blank is the next header
    // (or the end mark), left for the reading loop.
    while (read_paramset_line(file, line) && blank_led(line)) text += line;
  }
  if (!dev)
    write_syslog(4, "load paramsets: QOV%02d%05d kept in the store, not served (no family builds it)", type, serial);
  keep_store_block(type, serial, std::move(text));
}

// Lines of the device being loaded that its loader could not read.
std::vector<std::string> unread_lines;

// The device and each line of its block that was not read, in one line.
void log_unread_lines(int type, int serial) {
  if (unread_lines.empty()) return;
  constexpr size_t SHOWN = 8;
  std::string text;
  for (size_t i = 0; i < unread_lines.size() && i < SHOWN; i++)
    text += (i ? " | " : "") + without_line_end(unread_lines[i]).substr(0, 120);
  if (unread_lines.size() > SHOWN) text += " | and " + std::to_string(unread_lines.size() - SHOWN) + " more";
  write_syslog(3, "load paramsets: QOV%02d%05d: %zu store line(s) not read, their settings keep the defaults: %s",
               type, serial, unread_lines.size(), text.c_str());
  unread_lines.clear();
}

// One device header and its family lines; `line` is left holding the next
// unread line, or empty.
void load_device(FILE* file, std::string& line, const std::string& header, int type, int serial,
                 const std::string& base, const std::string& version, int count) {
  if (par_num(P_LOGLEVEL) >= 1)
    ddprintf("LOAD paramset(%d)) %02d%05d (%s)\n", count, type, serial, base.c_str());
  device* dev = paramset_add_device(type, serial, base.empty() ? nullptr : base.c_str(), 0,
                                    nullptr, nullptr);
  if (dev && dev->version && !dev->firmware) dev->firmware = std::string(dev->version);
  unread_lines.clear();
  if (dev && dev->_load_paramset) {
    dev->_load_paramset(dev, file, &line, version.c_str());
    // Continuation lines the loader handed back belong to this block too.
    while (blank_led(line)) {
      unread_lines.push_back(line);
      if (!read_paramset_line(file, line)) line.clear();
    }
    log_unread_lines(type, serial);
  } else {
    keep_unloaded_device(file, line, type, serial, header, dev);
  }
}

// The last loader of every run of devices that share it, then every
// device's parameter declarations.
void finish_load() {
  for (device* d = device_list; d; d = d->next) {
    if (d->_load_paramset && (!d->next || d->next->_load_paramset != d->_load_paramset))
      d->_load_paramset(d, nullptr, nullptr, nullptr);
    if (d->_sync_paramsets) d->_sync_paramsets(d, 99, 0);
  }
}

}  // namespace

void note_unread_store_line(const std::string& line) {
  if (unread_lines.size() < 1000) unread_lines.push_back(line);
}

void log_unread_store_lines(int type, int serial) { log_unread_lines(type, serial); }

store_keep_rule store_keep = STORE_KEEP_NONE;

void load_current_paramsets() {
  kept_store_blocks.clear();
  {
    const std::string tmp = sys_path(PARAMSET_TMP_FILE);
    const size_t slash = tmp.rfind('/');
    remove_save_leftovers(tmp.substr(0, slash), tmp.substr(slash + 1));
    remove_save_leftovers(rootdir.size() > 1 ? rootdir.substr(0, rootdir.size() - 1) : rootdir.empty() ? "." : rootdir,
                          PARAMSET_FILE);
  }
  store_keep = STORE_KEEP_NONE;
  std::optional<store_file> chosen = choose_file();
  if (!chosen) {
    write_syslog(3, "load paramsets (%s%s) failed!", rootdir.c_str(), PARAMSET_FILE);
    return;
  }
  const time_t now = time(nullptr);
  char when[32] = "";
  ctime_r(&chosen->st.st_mtime, when);
  when[strcspn(when, "\n")] = '\0';
  write_syslog(6, "load paramsets(%s) size:%u update(%ds):%s", chosen->path.c_str(),
               static_cast<unsigned>(chosen->st.st_size),
               static_cast<int>(chosen->st.st_mtime - now), when);
  FILE* file = fdopen(chosen->fd, "r");
  if (!file) {
    close(chosen->fd);
    write_syslog(3, "load paramsets (%s%s) failed!", rootdir.c_str(), PARAMSET_FILE);
    return;
  }

  std::string line, version;
  int count = 0;
  bool ok = false;
  for (;;) {
    if (line.empty()) {
      bool got = false;
      while ((got = read_paramset_line(file, line)) && blank_led(line)) {
      }
      if (!got) break;
    }
    if (is_end_mark(line)) {
      ok = true;
      break;
    }
    int type = 0, serial = 0;
    char word[64] = "";
    const int fields = std::sscanf(line.c_str(), "%d %d %63s", &type, &serial, word);
    if (fields < 2) {
      write_syslog(4, "load paramsets: line '%.20s' skipped", without_line_end(line).c_str());
      line.clear();
      continue;
    }
    const std::string header = std::move(line);
    line.clear();
    if (type == 0) {
      read_version_line(file, version);
      continue;
    }
    load_device(file, line, header, type, serial, store_unescape_text(word), version, ++count);
  }
  std::fclose(file);
  write_syslog(6, "%d device-paramset(s) loaded%s!", count, ok ? " ok" : "");
  finish_load();
}
