// Actions of command channels that do not touch the channel's state: a
// command run as written (CMD_EXEC), a device-value log line (LOGIT), a
// value offered to watching devices (POSTIT), a line written to a file
// (WRITE_FILE), and the colour text of RGBW.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/log.h"
#include "core/logmove.h"
#include "core/strutil.h"
#include "core/sysroot.h"
#include "logic/system_commands.h"
#include "logic/system_family.h"
#include "logic/system_set.h"
#include "registry/events.h"

namespace {

// Forks of CMD_EXEC since the start (for the traces).
unsigned fork_count = 0;

bool trace(int level) { return par_num(P_LOGLEVEL) >= level; }

// "true" and "false" as the controller's 1 and 0.
std::string bool_word(std::string v) {
  // Only the exact lower-case words are replaced; other texts pass unchanged.
  if (v == "true") return "1";
  if (v == "false") return "0";
  return v;
}

// Opens name below the folder dir_path without following a symbolic link
// at any step (the caller refuses names with ".."). -1 with errno set.
int open_below(const std::string& dir_path, const std::string& name, int flags) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t slash = name.find('/', start);
    const std::string part = name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    // Empty and "." steps are dropped, so "a//./b" yields a and b.
    if (!part.empty() && part != ".") parts.push_back(part);
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  // A name without a real step, or with a slash at its end, means a folder and cannot be written
  // as a file.
  if (parts.empty() || name.back() == '/') {
    errno = EISDIR;
    return -1;
  }
  int dir = open(dir_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return -1;
  for (size_t i = 0; i + 1 < parts.size(); i++) {
    // O_NOFOLLOW covers only the last step of a path. Each folder is therefore opened singly,
    // relative to the one before it.
    const int next = openat(dir, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // close may overwrite errno, so the result of openat is saved first.
    const int saved = errno;
    close(dir);
    if (next < 0) {
      errno = saved;
      return -1;
    }
    dir = next;
  }
  const int fd = openat(dir, parts.back().c_str(), flags | O_NOFOLLOW, 0666);
  const int saved = errno;
  close(dir);
  errno = saved;
  return fd;
}

bool has_parent_step(const std::string& name) {
  size_t start = 0;
  for (;;) {
    const size_t slash = name.find('/', start);
    // Compares whole steps: "a/../b" matches, "a..b" does not.
    if (name.compare(start, slash == std::string::npos ? std::string::npos : slash - start, "..") == 0) return true;
    if (slash == std::string::npos) return false;
    start = slash + 1;
  }
}

}  // namespace

// An empty value starts nothing and returns 0. Otherwise the result is 1, also after a failed
// fork, which is logged.
int system_cmd_exec(sys_cmd_rec* c, int ch, const char* value) {
  if (!value || !*value) return 0;
  const unsigned n = ++fork_count;
  if (trace(2)) ddprintf("QOV%02d%05d:%d fork(%u)\n", c->type, c->serial, ch, n);
  const pid_t pid = fork();
  // Both processes run this line: the child prints 0, the parent the child's pid. The number n
  // ties it to the line before the fork.
  if (trace(2)) ddprintf("QOV%02d%05d:%d fork(%u) return(%d)\n", c->type, c->serial, ch, n, pid);
  if (pid < 0) {
    write_syslog(3, "fork() %s", strerror(errno));
    return 1;
  }
  // The child must not come back from this call, or it would go on into the parent's bookkeeping
  // below.
  if (pid == 0) run_plain_command_child(c, ch, value);
  add_child_process(pid, nullptr, c->type, static_cast<uint32_t>(c->serial), static_cast<int16_t>(ch), nullptr,
                    "QOV%02d%05d:%d System.CMD_EXEC %s", c->type, c->serial, ch, value);
  system_fork_random();
  if (trace(1)) ddprintf("QOV%02d%05d:%d fork(%d) parent\n", c->type, c->serial, ch, pid);
  return 1;
}

void system_logit(const device*, int, const char* value) {
  // Only the first semicolon splits, so the value may contain more. Without one, the whole text is
  // the name and the value is empty. "Living room; true" is logged as Living_room with 1.
  const char* semi = std::strchr(value, ';');
  std::string name = semi ? std::string(value, semi) : std::string(value);
  const char* v = semi ? semi + 1 : "";
  while (*v && is_blank(*v)) v++;
  for (char& ch : name)
    if (is_blank(ch)) ch = '_';
  logit(name.c_str(), bool_word(v).c_str(), "");
}

void system_postit(const device* dev, int ch, const char* value) {
  const char* dot = std::strchr(value, '.');
  const char* semi = std::strchr(value, ';');
  // A dot behind the first semicolon belongs to the value: "A;0.5" is refused, while "A.LEVEL;0.5"
  // is accepted.
  if (!dot || (semi && semi < dot)) {
    write_syslog(3, "QOV%02d%05d:%d.POSTIT - '%s' . separator missing!", dev->type, dev->serial, ch, value);
    return;
  }
  const char* end = std::strchr(dot + 1, ';');
  if (!end) {
    write_syslog(3, "QOV%02d%05d:%d.POSTIT - '%s' ; separator missing!", dev->type, dev->serial, ch, value);
    return;
  }
  const std::string address(value, dot);
  const std::string datapoint(dot + 1, end);
  // "A:1.STATE;true" is offered as address "A:1", datapoint "STATE" and value "1".
  const std::string v = bool_word(end + 1);
  if (trace(1))
    ddprintf("QOV%02d%05d:%d.POSTIT '%s' (%s) (%s) (%s)\n", dev->type, dev->serial, ch, value, address.c_str(),
             datapoint.c_str(), v.c_str());
  check_subscribed_device(address.c_str(), datapoint.c_str(), v.c_str());
}

void system_write_file(const char* value) {
  const char* p = value;
  int mode = 0;
  // Further digits are consumed, but the number stops growing once it reaches a million, so it
  // cannot overflow. No digits at all mean mode 0.
  for (; *p >= '0' && *p <= '9'; p++)
    if (mode < 1000000) mode = mode * 10 + (*p - '0');
  if (*p != ':') return;
  p++;
  const char* colon = std::strchr(p, ':');
  // The name ends at the next colon and must not be empty, as name[0] is read below. Later colons
  // belong to the text: "2:log:a:b" writes "a:b" to log.
  if (!colon || colon == p) return;
  const std::string name(p, colon);
  const char* text = colon + 1;
  const bool relative = name[0] != '/';
  const std::string path = relative ? sys_path("/tmp/" + name) : name;
  if (trace(1)) ddprintf("write msg(%s) to file(%s) with mode(%d)\n", text, path.c_str(), mode);
  // open_below relies on this check, since O_NOFOLLOW does not stop a ".." step.
  if (relative && has_parent_step(name)) {
    write_syslog(3, "open '%s' %s", path.c_str(), "refused: '..' in a name below /tmp");
    return;
  }
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | ((mode & 4) ? O_TRUNC : O_APPEND);
  // Only relative names take the stepwise walk; an absolute path is opened as written and follows
  // links.
  const int fd = relative ? open_below(sys_path("/tmp"), name, flags) : open(path.c_str(), flags, 0666);
  if (fd < 0) {
    write_syslog(3, "open '%s' %s", path.c_str(), strerror(errno));
    return;
  }
  // On success the stream owns fd and fclose closes it; on failure fd is still ours to close.
  // Emptying the file is done by O_TRUNC, as "wb" in fdopen does not truncate.
  FILE* f = fdopen(fd, (mode & 4) ? "wb" : "ab");
  if (!f) {
    write_syslog(3, "open '%s' %s", path.c_str(), strerror(errno));
    close(fd);
    return;
  }
  if (!(mode & 1)) {
    const time_t now = time(nullptr);
    struct tm tm {};
    localtime_r(&now, &tm);
    char stamp[64];
    // A stamp that does not fit makes strftime return 0 and is left out.
    if (std::strftime(stamp, sizeof stamp, "%d.%m.%Y %X ", &tm)) std::fputs(stamp, f);
  }
  std::fputs(text, f);
  if (!(mode & 2)) std::fputc('\n', f);
  // Buffered text may reach the file only at fclose, so write errors can first show here.
  if (std::fclose(f) != 0) write_syslog(3, "write '%s' %s", path.c_str(), strerror(errno));
}

uint32_t parse_rgbw(const char* value) {
  // "rgbw(" does not contain "rgb(", so the order of the two tests does not matter.
  const char* s = std::strstr(value, "rgb(");
  if (s) s += 4;
  else if ((s = std::strstr(value, "rgbw(")) != nullptr) s += 5;
  else s = value;
  uint32_t colour = 0;
  for (int i = 0; i < 4; i++) {
    char* end = nullptr;
    const long v = std::strtol(s, &end, 10);
    if (end == s) break;
    // "rgb(255,128,0,10)" gives 0xFF80000A. Each part is cut to its low 8 bits.
    colour |= (static_cast<uint32_t>(v) & 255u) << (24 - 8 * i);
    s = end;
    // Reading stops at the first missing number or comma; the parts not reached stay 0.
    if (*s != ',') break;
    s++;
  }
  return colour;
}
