// Test harness for end-to-end runs of the daemon: a fresh root directory and
// system root, free loopback ports written into ROOT/qovd.ini, the built qovd
// started with QOVD_SYSROOT set, and helpers to look at what it did. Every
// daemon it started is stopped when the harness goes away.
#pragma once
#include <sys/types.h>
#include <time.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qovtest {

// A free TCP port on this host, below the range of outgoing connections'
// local ports (bound once to check, and released).
uint16_t free_port();
// A connected TCP socket to 127.0.0.1:port, -1 when the connect fails.
int connect_tcp(uint16_t port, int timeout_ms = 2000);
// True when the peer closed the connection (read returns 0) within the time
// with nothing sent before.
bool peer_closed(int fd, int timeout_ms);
// Reads until the peer closes the connection; false when it stays open for
// the time. What arrived goes to data when given.
bool read_until_closed(int fd, int timeout_ms, std::string* data = nullptr);
// A connected TCP socket from the local address to 127.0.0.1:port, -1 when
// the bind or the connect fails.
int connect_tcp_from(const char* local, uint16_t port);
// Every path below a folder with its size and modification time, one per
// line, sorted: compare two snapshots to see whether anything changed.
std::string tree_snapshot(const std::string& dir);

std::string read_file(const std::string& path);
bool file_exists(const std::string& path);
void write_file(const std::string& path, const std::string& content);
// Creates the folders of a path (mkdir -p).
void make_dirs(const std::string& path);
// The names in a folder, sorted.
std::vector<std::string> list_dir(const std::string& path);
// Polls until the predicate holds or the time is up.
template <class Pred>
bool wait_until(Pred pred, int timeout_ms);

// True when the process exists and is no zombie.
bool process_alive(pid_t pid);

// Runs the body in a forked child and returns how the child ended: its exit
// code, or 128 + signal; -1 when it did not end within the time (it is then
// killed). A body that returns ends the child with 0.
int run_in_child(const std::function<void()>& body, int timeout_ms = 10000);

// A stand-in for a running instance: a process named "qovd" that appends a
// line to hup_file for every SIGHUP and ends by itself after lifetime_ms
// (SIGHUP does not end it). A child of the caller, to be reaped with waitpid.
pid_t spawn_fake_instance(const std::string& hup_file, int lifetime_ms);

struct run_result {
  int status = -1;  // exit code, or 128 + signal
  std::string out;
  std::string err;
};

class daemon_harness {
 public:
  // Root and system root are created; qovd.ini holds LISTENPORT and RPCPORT
  // (free ports) followed by the extra lines.
  explicit daemon_harness(const std::vector<std::string>& extra_ini_lines = {});
  ~daemon_harness();
  daemon_harness(const daemon_harness&) = delete;
  daemon_harness& operator=(const daemon_harness&) = delete;

  const std::string& root() const { return root_; }        // with a trailing '/'
  const std::string& sysroot() const { return sysroot_; }  // without one
  // A fixed system path as the daemon sees it under QOVD_SYSROOT.
  std::string sys(const std::string& path) const { return sysroot_ + path; }
  uint16_t http_port() const { return http_port_; }
  uint16_t rpc_port() const { return rpc_port_; }
  std::string pid_file() const { return sys("/var/run/qovd.pid"); }

  // Rewrites ROOT/qovd.ini with the ports and the given lines.
  void write_ini(const std::vector<std::string>& extra_lines);
  // Removes ROOT/qovd.ini (a first start on an empty root).
  void remove_ini();
  // The built program.
  static std::string binary();
  // Copies the program into the root, so that a restart finds <root>qovd.
  void install_binary();

  // Starts qovd with the arguments (by default -d -r ROOT/); its pid.
  pid_t start(const std::vector<std::string>& args = {});
  // Starts qovd and waits until its pid file names it; its pid, 0 when the
  // pid file did not appear in time.
  pid_t start_and_wait(const std::vector<std::string>& args = {}, int timeout_ms = 10000);
  // The default arguments: -d -r ROOT/.
  std::vector<std::string> default_args() const { return {"-d", "-r", root_}; }
  // Waits until the pid file names the process.
  bool wait_for_pid_file(pid_t pid, int timeout_ms = 10000) const;
  // The pid named in the pid file, 0 when none.
  pid_t pid_in_file() const;
  // Runs qovd to its end and collects its output; status -1 on time-out.
  run_result run(const std::vector<std::string>& args, int timeout_ms = 20000);

  bool send_signal(pid_t pid, int sig) const;
  // Exit status of a started daemon (exit code, or 128 + signal), none when
  // it did not end in time.
  std::optional<int> wait_exit(pid_t pid, int timeout_ms);
  // Watches a daemon that is not a child of this process (after a restart
  // the detached image runs on); stopped like the others.
  void adopt(pid_t pid);
  // Waits until a process is gone (or a zombie).
  static bool wait_gone(pid_t pid, int timeout_ms);
  // What a started daemon wrote to standard output and standard error.
  std::string stdout_of(pid_t pid) const;
  std::string stderr_of(pid_t pid) const;

  // Stops every daemon still running: SIGTERM, then SIGKILL.
  void stop_all();

 private:
  struct child {
    pid_t pid = 0;
    bool own = true;  // a child of this process (reaped with waitpid)
    bool reaped = false;
    int status = -1;
    std::string out_path, err_path;
  };
  child* find(pid_t pid);
  const child* find(pid_t pid) const;
  pid_t spawn(const std::vector<std::string>& args, child& c);

  std::string base_;
  std::string root_;
  std::string sysroot_;
  uint16_t http_port_ = 0;
  uint16_t rpc_port_ = 0;
  std::vector<child> children_;
  int serial_ = 0;
};

template <class Pred>
bool wait_until(Pred pred, int timeout_ms) {
  for (int waited = 0;; waited += 20) {
    if (pred()) return true;
    if (waited >= timeout_ms) return false;
    struct timespec ts {0, 20 * 1000 * 1000};
    nanosleep(&ts, nullptr);
  }
}

}  // namespace qovtest
