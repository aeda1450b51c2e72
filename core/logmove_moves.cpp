// Moving log files into archive folders under dated names, and the move
// child that the rotations and the daily and hourly triggers start.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "core/children.h"
#include "core/config.h"
#include "core/log.h"
#include "core/logmove.h"
#include "core/logmove_files.h"

namespace {

using logmove_files::base_name;
using logmove_files::exists;
using logmove_files::folder_of;

bool is_set(const char* s, size_t min = 2) { return s && std::strlen(s) >= min; }

// fmt must take five ints, from year to minute; at 9:05 the stamps used here hold "-0905". Two
// calls within one minute give the same stamp, so callers must expect names already taken.
std::string date_stamp(const char* fmt) {
  struct tm tm = logmove_files::local_now();
  char buf[40];
  std::snprintf(buf, sizeof buf, fmt, tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min);
  return buf;
}

// Folders are compared by device and inode, so two spellings of one folder, such as "/a/x" and
// "/a/./x", count as the same place. Otherwise the dated file would be found as a taken target and
// be copied beside itself under the next number.
bool same_file_place(const std::string& a, const std::string& b) {
  if (a == b) return true;
  if (base_name(a) != base_name(b)) return false;
  struct stat sa, sb;
  std::string da = folder_of(a), db = folder_of(b);
  return stat(da.empty() ? "." : da.c_str(), &sa) == 0 && stat(db.empty() ? "." : db.c_str(), &sb) == 0 &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The free target in folder for a dated file: none when the folder cannot be
// opened, no free name is left, or the target is the dated file itself.
std::optional<std::string> dated_target(const std::string& dated, const char* folder, const char* base,
                                        const std::string& stamp, const std::string& ext) {
  std::string dir = folder;
  if (dir.empty() || dir.back() != '/') dir += '/';
  DIR* d = opendir(folder);
  if (!d) {
    write_syslog(4, "opendir(%s) %s", folder, strerror(errno));
    return std::nullopt;
  }
  closedir(d);
  std::string target = dir + (base && *base ? base_name(base) + stamp + ext : base_name(dated));
  if (same_file_place(target, dated)) return std::nullopt;
  if (!exists(target)) return target;
  write_syslog(4, "file '%s' exists!", target.c_str());
  // The last two characters make room for a counter up to 99. A name ending in "-0905" counts on
  // from 05, so "-0906" is tried next; one ending in ".log" has no digits there, starts at 01 and
  // becomes ".l01".
  std::string stem = target.size() >= 2 ? target.substr(0, target.size() - 2) : std::string();
  std::string tail = target.substr(stem.size());
  int num = tail.size() == 2 && isdigit(static_cast<unsigned char>(tail[0])) &&
                    isdigit(static_cast<unsigned char>(tail[1]))
                ? std::atoi(tail.c_str())
                : 0;
  while (++num < 100) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%02d", num);
    std::string candidate = stem + digits;
    if (!exists(candidate)) return candidate;
    write_syslog(4, "file '%s' exists!", candidate.c_str());
  }
  write_syslog(3, "file '%s' exists!", target.c_str());
  return std::nullopt;
}

// rename() that never replaces an existing file.
int rename_noreplace(const std::string& from, const std::string& to) {
  // The kernel checks and renames in one step. EINVAL and ENOSYS mean that the flag or the call is
  // not supported; any other error, EEXIST included, goes to the caller as it is.
  int r = renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
  if (r == 0 || (errno != EINVAL && errno != ENOSYS)) return r;
  // File systems without the flag: check first.
  if (exists(to)) {
    errno = EEXIST;
    return -1;
  }
  return rename(from.c_str(), to.c_str());
}

// Gives a log its ".0" hand-over name, unless such a file still waits and a
// size limit is set. True when the log now has that name.
bool rename_to_handover(const char* log, const std::string& moved, long size_limit) {
  // With a limit, a waiting file stays until it is moved and the log keeps its own name; with 0,
  // rename() replaces the waiting file.
  if (exists(moved) && size_limit != 0) return false;
  if (rename(log, moved.c_str()) == 0) {
    write_syslog(6, "rename '%s' -> '%s'", log, moved.c_str());
    return true;
  }
  write_syslog(4, "rename '%s' -> '%s' %s", log, moved.c_str(), strerror(errno));
  return false;
}

}  // namespace

// Works in two steps: a rename beside the log frees its name at once, then the dated file is
// copied into the folder and removed, which also works across file systems. With file
// "/l/dev.log.0", base "/l/dev.log" and stamp ".S", "/l/dev.log.0.S" becomes "/arc/dev.log.S" in
// folder "/arc". When no target is found or the copy fails, the dated file stays beside the log.
void move_file_dated(const char* file, const char* folder, const char* base, const char* ext) {
  if (!file || !folder || !exists(file)) return;
  std::string stamp = date_stamp(".%04d%02d%02d-%02d%02d");
  std::string e = ext ? ext : "";
  std::string dated = std::string(file) + stamp + e;
  if (rename_noreplace(file, dated) != 0) {
    write_syslog(4, "rename '%s' -> '%s' %s", file, dated.c_str(), strerror(errno));
    return;
  }
  if (dated.find('/') == std::string::npos) return;
  std::optional<std::string> target = dated_target(dated, folder, base, stamp, e);
  if (!target) return;
  write_syslog(6, "move '%s' -> '%s'", file, target->c_str());
  if (copy_file(dated.c_str(), target->c_str()) != 0) return;
  if (remove(dated.c_str()) != 0) write_syslog(3, "remove(%s) %s", dated.c_str(), strerror(errno));
}

void move_logfile(const char* file, const char* folder, const char* base, const char* ext) {
  if (is_set(file) && is_set(folder)) move_file_dated(file, folder, base, ext);
}

// The dated name is not created here; it only supplies the target's name and the check against the
// file's own place. Truncating keeps the inode, so a process that holds the file open goes on
// writing to the same one.
void move_logfile3(const char* file, const char* folder, const char* base, const char* ext) {
  if (!file || !folder || !exists(file)) return;
  std::string stamp = date_stamp(".%04d%02d%02d-%02d%02d");
  std::string e = ext ? ext : "";
  std::string dated = std::string(file) + stamp + e;
  if (dated.find('/') == std::string::npos) return;
  std::optional<std::string> target = dated_target(dated, folder, base, stamp, e);
  if (!target) return;
  write_syslog(6, "move '%s' -> '%s'", file, target->c_str());
  if (copy_file(file, target->c_str()) != 0) return;
  if (truncate(file, 0) != 0) write_syslog(3, "truncate(%s) %s", file, strerror(errno));
}

void move_logfile2(const char* file, const char* folder, std::string* out) {
  if (out) out->clear();
  if (!is_set(file) || !is_set(folder) || !exists(file)) return;
  std::string dir = folder;
  if (dir.back() != '/') dir += '/';
  std::string name = date_stamp("%04d%02d%02d-%02d%02d.") + base_name(file);
  std::string target = dir + name;
  if (rename_noreplace(file, target) != 0) {
    write_syslog(4, "rename '%s' -> '%s' %s", file, target.c_str(), strerror(errno));
    return;
  }
  if (out) *out = name;
}

// The renames happen in the parent before the fork, so a renamed log's old name is free when this
// returns; the slow copying is left to the child.
void devlogfilemove(int flags) {
  std::string dev0, log0;
  bool dev_named = false, log_named = false;
  if ((flags & 1) && is_set(par(P_DEVLOGMOVE)) && *par(P_DEVLOGFILE)) {
    dev0 = std::string(par(P_DEVLOGFILE)) + ".0";
    dev_named = rename_to_handover(par(P_DEVLOGFILE), dev0, par_num(P_DEVLOGSIZE));
  }
  if ((flags & 2) && is_set(par(P_LOGFILEMOVE)) && *par(P_LOGFILE)) {
    log0 = std::string(par(P_LOGFILE)) + ".0";
    log_named = rename_to_handover(par(P_LOGFILE), log0, par_num(P_LOGSIZE));
  }
  // 12 is bits 4 and 8: those logs need no hand-over name, so they start a child even when nothing
  // was renamed.
  if (!dev_named && !log_named && !(flags & 12)) return;
  pid_t pid = fork();
  if (pid < 0) {
    write_syslog(3, "fork(devlogfilemove) %s", strerror(errno));
    return;
  }
  if (pid > 0) {
    add_child_process(pid, nullptr, 0, 0, 0, nullptr, "MOVE_LOGFILES");
    return;
  }
  signal(SIGCHLD, SIG_DFL);
  setpgid(0, 0);
  close_all_fds(-1);
  // The name is tested, not dev_named: a ".0" file that blocked the rename is moved too once
  // another log has started a child. A missing file makes move_file_dated return at once.
  if (!dev0.empty()) move_file_dated(dev0.c_str(), par(P_DEVLOGMOVE), par(P_DEVLOGFILE), nullptr);
  if (!log0.empty()) move_file_dated(log0.c_str(), par(P_LOGFILEMOVE), par(P_LOGFILE), nullptr);
  if ((flags & 4) && is_set(par(P_SYSLOGMOVE)) && is_set(par(P_SYSLOGFILENAME)))
    move_file_dated(par(P_SYSLOGFILENAME), par(P_SYSLOGMOVE), nullptr, ".log");
  if ((flags & 8) && is_set(par(P_HMSLOGMOVE)))
    move_logfile3(par(P_HMSLOGFILENAME), par(P_HMSLOGMOVE), nullptr, ".log");
  // _exit skips the exit handlers and stdio buffers copied from the parent, which must not run or
  // be flushed twice.
  _exit(0);
}
