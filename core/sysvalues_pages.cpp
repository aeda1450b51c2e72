// Status-page sections from system files, file system statistics, and the
// kernel cache drop.
#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "core/log.h"
#include "core/strutil.h"
#include "core/sysroot.h"
#include "core/sysvalues.h"


// The cast matters where char is signed: bytes from 128 up, as in UTF-8 text, would be negative
// and count as control characters.
static bool is_ctl(char c) { return static_cast<unsigned char>(c) < 32; }

static void trim_end(std::string& s) {
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= 32) s.pop_back();
}

// Subfolders count as well as files; the dot test also leaves out the "." and ".." entries.
int count_dirfiles(const char* path) {
  DIR* d = path ? ::opendir(path) : nullptr;
  if (!d) return 0;
  int n = 0;
  while (struct dirent* de = ::readdir(d))
    if (de->d_name[0] != '.') n++;
  ::closedir(d);
  return n;
}

// Works in whole kB. A block size of 4096 with 1000 blocks, 250 of them available, gives k = 4,
// total 4000k, free 1000k and used 3000k, shown as 75.0% and 25.0%.
std::string format_fs_stat(unsigned long block_size, uint64_t blocks, uint64_t blocks_avail) {
  long long k = static_cast<long long>(block_size / 1024);
  long long total = k * static_cast<long long>(blocks);
  long long free_k = k * static_cast<long long>(blocks_avail);
  long long used = total - free_k;
  // A block size below 1024 gives zero totals; its shares are shown as 0.
  double used_pc = total ? 100.0 * static_cast<double>(used) / static_cast<double>(total) : 0.0;
  double free_pc = total ? 100.0 * static_cast<double>(free_k) / static_cast<double>(total) : 0.0;
  // The text takes 69 characters while each figure fits its width; longer figures use up the spare
  // room and beyond that snprintf cuts the end off.
  char text[80];
  std::snprintf(text, sizeof text, "Total %10lldk  Used %10lldk (%4.1f%%)  Free %10lldk (%4.1f%%)", total, used,
                used_pc, free_k, free_pc);
  return text;
}

std::string get_fs_stat(const char* path) {
  struct statvfs st;
  if (!path || ::statvfs(path, &st) != 0) {
    ddprintf("ERROR: get_fs_stat() statvfs(%s) %s\n", path ? path : "", std::strerror(errno));
    return std::string();
  }
  // statvfs counts blocks in units of f_frsize; f_bsize stands in when that is 0. f_bavail leaves
  // out blocks reserved for privileged users, so these show up as used.
  unsigned long bs = st.f_frsize ? st.f_frsize : st.f_bsize;
  return format_fs_stat(bs, st.f_blocks, st.f_bavail);
}

void write_linuxversion(int sock) {
  read_file_lines("/proc/version", [&](std::string& line) {
    if (line.size() > 254) line.resize(254);
    send_st(0, sock, "  %s\n", line.c_str());
    // Returning false ends the reading after the first line.
    return false;
  });
}

// Text after the first ':' with leading blanks skipped; none without ':'.
static const char* after_colon(const std::string& line) {
  size_t c = line.find(':');
  if (c == std::string::npos) return nullptr;
  // The result points into the line's own buffer, so it holds only while the line exists
  // unchanged.
  const char* v = line.c_str() + c + 1;
  while (*v == ' ' || *v == '\t') v++;
  return v;
}

// Output is built piecewise: a CPU's line is left open because further BogoMIPS values may follow,
// and the next CPU or the end of the file closes it. Model X with 4000.00 gives "CPU(1): X
// [4000.00 bogomips]".
void write_cpuinfo_from(int sock, const char* path) {
  int cpus = 0;
  int bogo_values = 0;  // BogoMIPS values of the current CPU
  bool readable = read_file_lines(path, [&](std::string& line) {
    if (line.size() > 254) line.resize(254);
    trim_end(line);
    // Case matters: the lower-case "processor" index lines do not match, so a CPU that has both
    // that line and a "model name" is counted once.
    if (line.rfind("Processor", 0) == 0 || line.rfind("model name", 0) == 0) {
      if (const char* v = after_colon(line)) {
        const char* lead = cpus == 0 ? "" : bogo_values ? " bogomips]\n" : "\n";
        send_st(0, sock, "%s  CPU(%d): %s", lead, ++cpus, v);
        bogo_values = 0;
        return true;
      }
    }
    // Values ahead of the first CPU line are ignored, as there is no open line to add them to. The
    // first value opens the bracket, later ones are joined with " + ".
    if (cpus > 0 && (line.rfind("BogoMIPS", 0) == 0 || line.rfind("bogomips", 0) == 0)) {
      if (const char* v = after_colon(line)) send_st(0, sock, "%s%s", bogo_values++ ? " + " : " [", v);
    }
    return true;
  });
  // Closes the last CPU's line; a readable file without CPU lines gives just a line end.
  if (readable) send_st(0, sock, "%s\n", bogo_values ? " bogomips]" : "");
}

void write_cpuinfo(int sock) { write_cpuinfo_from(sock, "/proc/cpuinfo"); }

// Fields separated by runs of control characters.
static std::vector<std::string> split_ctl(const std::string& s) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && is_ctl(s[i])) i++;
    size_t b = i;
    while (i < s.size() && !is_ctl(s[i])) i++;
    if (i > b) out.push_back(s.substr(b, i - b));
  }
  return out;
}

// Each line needs at least three fields separated by control characters such as tabs; blanks stay
// inside a field. Further fields are ignored, and a missing file writes nothing.
void write_dutycycle(int sock) {
  std::string path = sys_path("/var/cache/qovd_dutycycle.txt");
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return;
  long age = static_cast<long>(std::time(nullptr) - st.st_mtime);
  // Figures 999 s old or older are not shown.
  if (age >= 999) return;
  read_file_lines(path.c_str(), [&](std::string& line) {
    if (line.size() > 254) line.resize(254);
    auto f = split_ctl(line);
    if (f.size() < 3) return true;
    char* end = nullptr;
    long value = std::strtol(f[2].c_str(), &end, 10);
    // strtol leaves end at the start when the field holds no number; such a line is skipped
    // instead of being shown as 0.
    if (end == f[2].c_str()) return true;
    send_st(0, sock, "  RFD-DutyCycle(-%lds): (%s) (%s) = <b>%hd%%</b>\n", age, f[0].c_str(), f[1].c_str(),
              static_cast<short>(value));
    return true;
  });
}

void write_df_from(int sock, const char* path) {
  // Compared as prefixes of the device name, so any device whose name begins with one of these is
  // left out too.
  static const char* const pseudo[] = {"proc", "sysfs", "none", "rootfs", "nfsd", "debugfs", "rpc_pipefs", "devpts"};
  read_file_lines(path, [&](std::string& line) {
    for (const char* p : pseudo)
      if (line.rfind(p, 0) == 0) return true;
    char dev[256], mnt[4096], type[256], opts[4096];
    // The widths in the format are one below the buffer sizes, leaving room for the terminating
    // zero. Lines with fewer than four fields are skipped.
    if (line.size() >= sizeof mnt ||
        std::sscanf(line.c_str(), "%255s %4095s %255s %4095s", dev, mnt, type, opts) != 4)
      return true;
    // The options begin with the access mode, so "rw,relatime" gives "rw".
    std::string mode = std::string(opts).substr(0, 2);
    // Empty when the file system cannot be queried; the mount is still listed, without figures.
    std::string usage = get_fs_stat(mnt);
    send_st(0, sock, "  <a href='?sid=<!SID!>&file=%s'>Filesystem:</a> %-18s %-9s(%s) %s\n", mnt, mnt, type,
              mode.c_str(), usage.c_str());
    return true;
  });
}

void write_df(int sock) { write_df_from(sock, "/proc/mounts"); }

void free_linux_cache() {
  std::string path = sys_path("/proc/sys/vm/drop_caches");
  int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  // Without the right to write this file nothing happens, and the caller is not told.
  if (fd < 0) return;
  (void)!::write(fd, "3", 1);
  ::close(fd);
}
