// Running the commands of webcam children with a time limit, and the folder
// work of the webcam devices.
#include "logic/webcam_exec.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>

#include "core/children.h"
#include "core/children_shell.h"
#include "core/ini_file.h"
#include "core/log.h"

// Runs a program under a time limit and creates or clears webcam folders. webcam_run forks, notes
// the process group in running_command and polls with wait_until; on a timeout it ends the whole
// group. webcam_child_signals has to be called earlier in the child, so that a signal to the child
// also reaches the command it is waiting for.
int webcam_command_seconds = 60;

namespace {

// The process group of the command a webcam child runs, 0 between commands.
volatile sig_atomic_t running_command = 0;

// Restricted to kill and _exit, which may be called in a signal handler. The test matters because
// kill with 0 would signal the child's own group.
void end_child(int) {
  if (running_command > 0) kill(-running_command, SIGTERM);
  _exit(1);
}

// In the started process: default signals, own group, output to /dev/null.
[[noreturn]] void exec_program(const std::vector<std::string>& argv) {
  reset_signals_for_exec();
  setpgid(0, 0);
  const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null_fd >= 0) dup2(null_fd, STDOUT_FILENO);
  children_shell::close_above_2(-1);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // execv does not search PATH, so the first argument has to be a usable path.
  execv(args[0], args.data());
  _exit(127);
}

// Waits for the process at most until the deadline; 0 with the wait
// status, -1 at the deadline.
int wait_until(pid_t pid, time_t deadline, int* ws) {
  for (;;) {
    const pid_t r = waitpid(pid, ws, WNOHANG);
    if (r == pid) return 0;
    // An interrupted wait is tried again; another error means there is nothing to wait for, and -1
    // is handed on as the status.
    if (r < 0 && errno != EINTR) {
      *ws = -1;
      return 0;
    }
    // Checked after waitpid, so a process that has already ended is still collected at the
    // deadline. The clock counts whole seconds: a start at 10.9 with a limit of 60 ends at 70.0,
    // after 59.1 seconds.
    if (time(nullptr) >= deadline) return -1;
    const timespec pause{0, 20 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
}

}  // namespace

void webcam_child_signals() {
  struct sigaction sa {};
  sa.sa_handler = end_child;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
}

// Returns the code from the wait status, 127 when there is no program or fork fails, and 1 after a
// timeout.
int webcam_run(const std::vector<std::string>& argv, int seconds, const webcam_run_label& label) {
  if (argv.empty()) return 127;
  const time_t start = time(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return 127;
  if (pid == 0) exec_program(argv);
  // Set by both parent and child, so the group exists whichever of them runs first.
  setpgid(pid, pid);
  running_command = pid;
  int ws = 0;
  const int done = wait_until(pid, start + seconds, &ws);
  // A collected pid can be given to another process, so the handler must no longer signal it.
  running_command = 0;
  if (done == 0) return wait_status_code(ws);
  write_syslog(4, "QOV%02d%05d:%d timeout(%ds) %s", label.type, label.number, 0,
               static_cast<int>(time(nullptr) - start), label.shown);
  // The negative pid reaches what a shell command has started as well. SIGTERM gets two seconds to
  // work before SIGKILL follows.
  kill(-pid, SIGTERM);
  if (wait_until(pid, time(nullptr) + 2, &ws) != 0) {
    kill(-pid, SIGKILL);
    waitpid(pid, &ws, 0);
  }
  return 1;
}

int webcam_run_shell(const std::string& command, int seconds, const webcam_run_label& label) {
  return webcam_run({"/bin/sh", "-c", command}, seconds, label);
}

std::string webcam_curl_path() { return rootdir.empty() ? std::string("./curl") : rootdir + "curl"; }

std::string with_slash(const std::string& dir) {
  if (!dir.empty() && dir.back() == '/') return dir;
  return dir + "/";
}

bool is_folder(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Creates the path level by level: "/a/b" tries "/a", then "/a/b". The search starts behind the
// first character, so a leading slash is no level of its own.
bool webcam_make_folder(const std::string& dir) {
  std::string path;
  size_t pos = 0;
  int err = 0;
  while (pos != std::string::npos) {
    pos = dir.find('/', pos + 1);
    path = dir.substr(0, pos);
    if (path.empty() || is_folder(path)) continue;
    // EEXIST is no failure, as another process may have made the folder in between. The error is
    // kept because the later is_folder call can overwrite errno.
    if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) err = errno;
  }
  if (is_folder(dir)) {
    write_syslog(6, "mkdir (%s)", dir.c_str());
    return true;
  }
  write_syslog(3, "mkdir(%s) %s", dir.c_str(), std::strerror(err ? err : errno));
  return false;
}

// Deletes the .jpg files directly in the folder, then the folder itself. Other files stay, and
// rmdir then fails and is logged.
void webcam_remove_folder(const std::string& dir) {
  const std::string folder = with_slash(dir);
  int removed = 0, failed = 0;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d)) {
      const size_t n = std::strlen(e->d_name);
      // The length test keeps the pointer from running in front of a short name such as "..".
      if (n < 4 || std::strcmp(e->d_name + n - 4, ".jpg") != 0) continue;
      const std::string file = folder + e->d_name;
      if (unlink(file.c_str()) == 0) {
        removed++;
      } else {
        failed++;
        write_syslog(3, "remove(%s) %s", file.c_str(), std::strerror(errno));
      }
    }
    closedir(d);
  }
  write_syslog(failed ? 3 : 6, "'remove %s*.jpg' removed(%d) failed(%d)", folder.c_str(), removed, failed);
  if (rmdir(folder.c_str()) == 0)
    write_syslog(6, "rmdir (%s)", folder.c_str());
  else
    write_syslog(3, "rmdir(%s) %s", folder.c_str(), std::strerror(errno));
}
