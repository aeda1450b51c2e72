// The registry of forked children: registration, reaping, exit callbacks.
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <utility>

#include "core/children.h"
#include "core/strutil.h"
#include "core/sysroot.h"

// Keeps a record of each registered child until its callback has run. An ending passes through two
// steps: check_child_status reaps the process and stores its exit code, then check_child_processes
// takes out the records whose status is no longer -1, runs their callbacks and deletes their
// output files. Codes of children reaped before registration wait in a side list for
// add_child_process.
std::list<child_process> child_list;
volatile sig_atomic_t check_child_status_flag = 0;

namespace {

// Children reaped before they were registered, with their exit codes, so that
// a late registration still learns how the child ended.
std::deque<std::pair<pid_t, int>> unregistered_exits;
constexpr size_t max_unregistered_exits = 32;

void remember_unregistered_exit(pid_t pid, int code) {
  unregistered_exits.emplace_front(pid, code);
  // The newest entry sits in front, so a 33rd one pushes out the oldest and a reused pid finds its
  // latest code first.
  if (unregistered_exits.size() > max_unregistered_exits) unregistered_exits.pop_back();
}

int take_unregistered_exit(pid_t pid) {
  for (auto it = unregistered_exits.begin(); it != unregistered_exits.end(); ++it) {
    if (it->first == pid) {
      int code = it->second;
      unregistered_exits.erase(it);
      return code;
    }
  }
  // With nothing remembered, the late record counts as ended with exit code 0.
  return 0;
}

bool set_exit_code(pid_t pid, int code) {
  bool found = false;
  for (auto& c : child_list) {
    if (c.pid == pid) {
      c.status = code;
      found = true;
    }
  }
  return found;
}


}  // namespace

// The result is never negative, which keeps -1 free to mean still running; a child killed by
// SIGTERM (15) gives 143.
int wait_status_code(int ws) {
  if (ws == -1) return 127;
  if (WIFEXITED(ws)) return WEXITSTATUS(ws);
  if (WIFSIGNALED(ws)) return 128 + WTERMSIG(ws);
  return 127;
}

std::string command_output_file(pid_t pid) {
  return sys_path("/var/cache/qovd") + "/" + std::to_string(pid) + ".out";
}

void add_child_process(pid_t pid, child_callback cb, int16_t type, uint32_t number, int16_t channel,
                       std::unique_ptr<child_data> data, const char* fmt, ...) {
  if (pid <= 0) return;
  child_process c;
  c.callback = cb;
  c.data = std::move(data);
  c.start = time(nullptr);
  c.status = -1;
  c.number = number;
  c.pid = pid;
  c.type = type;
  c.channel = channel;
  if (fmt) {
    char buf[150];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    c.description = buf;
  }
  child_list.push_front(std::move(c));
  // The record must already be listed, as set_exit_code searches there. ESRCH means the child was
  // reaped before this call; one not yet reaped still answers kill and gets its code from
  // check_child_status.
  if (kill(pid, 0) != 0 && errno == ESRCH) set_exit_code(pid, take_unregistered_exit(pid));
}

void del_child_process(pid_t pid, int wait_status) {
  if (pid <= 0) return;
  int code = wait_status_code(wait_status);
  if (!set_exit_code(pid, code)) remember_unregistered_exit(pid, code);
}

void (*child_reaped_hook)(pid_t pid) = nullptr;

child_process* get_child_process(pid_t pid) {
  if (pid <= 0) return nullptr;
  for (auto& c : child_list)
    if (c.pid == pid) return &c;
  return nullptr;
}

void check_child_status() {
  // Cleared before reaping, so that a SIGCHLD arriving during the loop sets it again and is not
  // lost.
  check_child_status_flag = 0;
  for (;;) {
    int ws = 0;
    pid_t pid = waitpid(-1, &ws, WNOHANG);
    if (pid > 0) {
      del_child_process(pid, ws);
      if (child_reaped_hook) child_reaped_hook(pid);
      continue;
    }
    if (pid < 0 && errno == EINTR) continue;
    if (pid < 0 && errno != ECHILD) ddprintf("ERROR SIGCHLD: wait() %s\n", strerror(errno));
    break;
  }
}

void check_child_processes() {
  // Take the ended records out first: a callback may start new children.
  std::list<child_process> ended;
  for (auto it = child_list.begin(); it != child_list.end();) {
    // splice moves the node into the other list, so its successor must be taken first.
    auto next = std::next(it);
    if (it->status >= 0) ended.splice(ended.end(), child_list, it);
    it = next;
  }
  for (auto& c : ended) {
    std::string path = command_output_file(c.pid);
    if (c.callback) c.callback(c.type, c.number, c.channel, c.status, c.data.get(), path.c_str());
    // User data and output file last only for the callback, which must copy or move what it wants
    // to keep.
    c.data.reset();
    if (access(path.c_str(), F_OK) == 0) unlink(path.c_str());
  }
}

// The negative pid addresses the process group the child leads after setpgid(0, 0); ended records
// are skipped because their pid may belong to another process by now.
void kill_child_pgids() {
  for (auto& c : child_list)
    if (c.status == -1) kill(-c.pid, SIGTERM);
}

void list_child_pgids(int sock) {
  if (child_list.empty()) return;
  send_st(0, sock, "  <b>gestartete Child-Prozesse:</b>\n");
  time_t now = time(nullptr);
  for (auto& c : child_list) {
    if (c.status == -1)
      send_st(0, sock, "  %5d", c.pid);
    else
      send_st(0, sock, "   EXIT");
    send_st(0, sock, " qovd (%ds): %s\n", static_cast<int>(now - c.start), c.description.c_str());
  }
  send_st(0, sock, "\n");
}

// Type 1, number 42 and channel 3 give "QOV0100042:3"; channel -1 gives "QOV0100042".
const char* create_child_str(int16_t type, uint32_t number, int16_t channel) {
  static char buf[32];
  if (channel < 0)
    std::snprintf(buf, sizeof buf, "QOV%02hd%05d", type, static_cast<int>(number));
  else
    std::snprintf(buf, sizeof buf, "QOV%02hd%05d:%hd", type, static_cast<int>(number), channel);
  return buf;
}
