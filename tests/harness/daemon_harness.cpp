/*
 * Runs the daemon under test in a throw-away directory and gives tests the means to reach and
 * watch it. The constructor creates the directories, picks two different ports and writes the ini
 * file; start() forks through spawn() and keeps a child record, which wait_exit(), stdout_of() and
 * stop_all() later use. Most waiting is polling through wait_until(), on the pid file, on
 * waitpid() or on /proc. An exit status can be fetched from the kernel only once, so the record
 * caches it. The destructor stops the processes before it deletes the directories they work in.
 */
#include "tests/harness/daemon_harness.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace qovtest {

namespace {

// Whether `port` can be bound on every address just now.
bool can_bind(uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  addr.sin_port = htons(port);
  const bool free = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return free;
}

// The low end of the range the kernel takes local ports of outgoing
// connections from.
unsigned ephemeral_low() {
  // These defaults hold when the proc file cannot be opened; a half-read line puts low back, as
  // fscanf may already have overwritten it.
  unsigned low = 32768, high = 60999;
  if (FILE* f = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
    if (std::fscanf(f, "%u %u", &low, &high) != 2) low = 32768;
    std::fclose(f);
  }
  return low;
}

}  // namespace

uint16_t free_port() {
  // Below the range of outgoing connections: a port the kernel handed out
  // there may be taken by any test's next connect() before the daemon binds
  // it. Tests running side by side start from places far apart.
  const unsigned low = 10000, high = std::min(ephemeral_low(), 65536u);
  // With an ephemeral range from 32768 there are 22768 candidates, 10000 to 32767. With 100 or
  // fewer below the range, the search is skipped and the kernel chooses.
  if (high > low + 100) {
    // Initialised once per process; later calls go on counting from there, so calls in a row try
    // different ports.
    static std::atomic<unsigned> next = low + (static_cast<unsigned>(getpid()) * 7919u + static_cast<unsigned>(time(nullptr))) % (high - low);
    for (unsigned tries = 0; tries < 200; tries++) {
      // The counter only grows and the modulo wraps it: 32768 gives (32768 - 10000) % 22768 = 0,
      // hence port 10000 again.
      const unsigned port = low + (next++ - low) % (high - low);
      if (can_bind(static_cast<uint16_t>(port))) return static_cast<uint16_t>(port);
    }
  }
  // Last resort: binding to port 0 lets the kernel pick, and getsockname() tells which port it
  // was. A result of 0 means failure.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  socklen_t len = sizeof addr;
  uint16_t port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    port = ntohs(addr.sin_port);
  close(fd);
  return port;
}

// Tries again every 50 ms, so a daemon that is still starting can be reached. Each try takes a new
// socket, and a time-out of 0 still makes one try.
int connect_tcp(uint16_t port, int timeout_ms) {
  for (int waited = 0;; waited += 50) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
    close(fd);
    if (waited >= timeout_ms) return -1;
    usleep(50000);
  }
}

bool peer_closed(int fd, int timeout_ms) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, timeout_ms) <= 0) return false;
  char c;
  // Only an orderly close reads as 0; waiting data or a reset gives false. A waiting byte is
  // consumed by this check.
  return recv(fd, &c, 1, MSG_DONTWAIT) == 0;
}

bool read_until_closed(int fd, int timeout_ms, std::string* data) {
  for (int waited = 0; waited <= timeout_ms; waited += 50) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    char buf[1024];
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n == 0) return true;
    // A reset counts as closed too: a peer that closes with unread input sends one instead of an
    // orderly end.
    if (n < 0) return errno == ECONNRESET;
    if (data) data->append(buf, static_cast<size_t>(n));
  }
  return false;
}

int connect_tcp_from(const char* local, uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in src{};
  src.sin_family = AF_INET;
  inet_pton(AF_INET, local, &src.sin_addr);
  sockaddr_in dst{};
  dst.sin_family = AF_INET;
  dst.sin_port = htons(port);
  dst.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Binding before the connect fixes the source address the peer sees; the source port stays 0, so
  // the kernel picks it.
  if (bind(fd, reinterpret_cast<sockaddr*>(&src), sizeof src) != 0 ||
      connect(fd, reinterpret_cast<sockaddr*>(&dst), sizeof dst) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

std::string tree_snapshot(const std::string& dir) {
  std::vector<std::string> lines;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // lstat records a symbolic link itself, not its target, so a dangling link still shows up with
    // its own size and time.
    struct stat st {};
    lstat(it->path().c_str(), &st);
    lines.push_back(it->path().string() + " " + std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) +
                    "." + std::to_string(st.st_mtim.tv_nsec));
  }
  std::sort(lines.begin(), lines.end());
  std::string text;
  for (const auto& l : lines) text += l + "\n";
  return text;
}

// Reads to the end instead of asking for the size, which matters for /proc files that report size
// 0. A missing file gives an empty string, and pid_in_file() and process_alive() build on that.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool file_exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

void make_dirs(const std::string& path) {
  std::error_code ec;
  fs::create_directories(path, ec);
}

void write_file(const std::string& path, const std::string& content) {
  make_dirs(fs::path(path).parent_path().string());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

std::vector<std::string> list_dir(const std::string& path) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(path, ec)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

bool process_alive(pid_t pid) {
  // Signal 0 delivers nothing and only checks that the process can be signalled.
  if (pid <= 0 || kill(pid, 0) != 0) return false;
  std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  // The process name stands in parentheses and may itself hold spaces or a ')', so the last one is
  // searched: in "42 (a) b) S 1" the state S is two places after it.
  size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size()) return true;
  char state = stat[close + 2];
  return state != 'Z' && state != 'X';
}

// A signal handler gets no context argument, so the descriptor reaches it through this static; -1
// means there is no file.
static int fake_hup_fd = -1;

static void fake_hup_handler(int) {
  if (fake_hup_fd >= 0) (void)!write(fake_hup_fd, "HUP\n", 4);
}

pid_t spawn_fake_instance(const std::string& hup_file, int lifetime_ms) {
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) return pid;
  if (pid == 0) {
    fake_hup_fd = open(hup_file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    struct sigaction sa {};
    sa.sa_handler = fake_hup_handler;
    sigaction(SIGHUP, &sa, nullptr);
    prctl(PR_SET_NAME, "qovd", 0, 0, 0);  // last: the name says it is ready
    // 2500 ms become 2 s and 500000000 ns. When SIGHUP interrupts the sleep, nanosleep stores the
    // rest in left, so signals do not prolong the lifetime.
    struct timespec left {lifetime_ms / 1000, (lifetime_ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
    _exit(0);
  }
  std::string comm = "/proc/" + std::to_string(pid) + "/comm";
  // Returning earlier would let a SIGHUP arrive before the handler is installed and end the child.
  // The kernel adds the newline to the name.
  wait_until([&] { return read_file(comm) == "qovd\n" || !process_alive(pid); }, 2000);
  return pid;
}

int run_in_child(const std::function<void()>& body, int timeout_ms) {
  // Buffered output would otherwise be copied into the child, whose own flush below would print it
  // a second time.
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    body();
    std::fflush(nullptr);
    _exit(0);
  }
  int result = -1;
  bool done = wait_until(
      [&] {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) != pid) return false;
        result = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return true;
      },
      timeout_ms);
  // The child is killed and reaped, so no zombie stays; result keeps its -1.
  if (!done) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  return result;
}

daemon_harness::daemon_harness(const std::vector<std::string>& extra_ini_lines) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/qovd-test-XXXXXX";
  // mkdtemp replaces the X characters in place, so it needs a writable buffer with a closing zero.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back(0);
  if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
  base_ = buf.data();
  root_ = base_ + "/root/";
  sysroot_ = base_ + "/sysroot";
  make_dirs(root_);
  make_dirs(sysroot_ + "/var/run");
  http_port_ = free_port();
  // free_port() releases the port it checked, so a second call could return the same one; the loop
  // keeps the two apart.
  do rpc_port_ = free_port();
  while (rpc_port_ == http_port_);
  write_ini(extra_ini_lines);
}

daemon_harness::~daemon_harness() {
  stop_all();
  std::error_code ec;
  fs::remove_all(base_, ec);
}

void daemon_harness::write_ini(const std::vector<std::string>& extra_lines) {
  std::string text = ";INI-file for QovD\n";
  text += "LISTENPORT=" + std::to_string(http_port_) + "\n";
  text += "RPCPORT=" + std::to_string(rpc_port_) + "\n";
  for (const auto& line : extra_lines) text += line + "\n";
  write_file(root_ + "qovd.ini", text);
}

void daemon_harness::remove_ini() { unlink((root_ + "qovd.ini").c_str()); }

std::string daemon_harness::binary() { return std::string(QOVD_BIN_DIR) + "/qovd"; }

void daemon_harness::install_binary() {
  std::error_code ec;
  fs::copy_file(binary(), root_ + "qovd", fs::copy_options::overwrite_existing, ec);
  chmod((root_ + "qovd").c_str(), 0755);
}

// Fills c with the output paths and the pid but does not store it; start() does that, and only
// when the fork worked. The serial number gives each run its own output files.
pid_t daemon_harness::spawn(const std::vector<std::string>& args, child& c) {
  c.out_path = base_ + "/out-" + std::to_string(serial_) + ".txt";
  c.err_path = base_ + "/err-" + std::to_string(serial_) + ".txt";
  serial_++;
  std::string bin = binary();
  std::vector<std::string> argv_text;
  argv_text.push_back(bin);
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::fflush(nullptr);
  const pid_t test_pid = getpid();
  pid_t pid = fork();
  if (pid == 0) {
    // A daemon never outlives the test that started it (a test killed half-way
    // would leave it holding its pseudo-terminals and ports).
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The death signal covers only a parent that dies after the prctl call. If it died before, the
    // child already has another parent, and this comparison notices.
    if (getppid() != test_pid) _exit(127);
    int out = open(c.out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(c.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int in = open("/dev/null", O_RDONLY);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    setenv("QOVD_SYSROOT", sysroot_.c_str(), 1);
    std::vector<char*> argv;
    // The pointers lead into argv_text, which must stay unchanged until execv has run.
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(bin.c_str(), argv.data());
    _exit(127);
  }
  c.pid = pid;
  return pid;
}

pid_t daemon_harness::start(const std::vector<std::string>& args) {
  child c;
  pid_t pid = spawn(args.empty() ? default_args() : args, c);
  if (pid > 0) children_.push_back(c);
  return pid;
}

// On a time-out the process is not stopped here; it stays in children_ until stop_all().
pid_t daemon_harness::start_and_wait(const std::vector<std::string>& args, int timeout_ms) {
  pid_t pid = start(args);
  return pid > 0 && wait_for_pid_file(pid, timeout_ms) ? pid : 0;
}

run_result daemon_harness::run(const std::vector<std::string>& args, int timeout_ms) {
  run_result r;
  pid_t pid = start(args);
  if (pid <= 0) return r;
  if (auto status = wait_exit(pid, timeout_ms)) r.status = *status;
  r.out = stdout_of(pid);
  r.err = stderr_of(pid);
  return r;
}

// The pointer leads into children_ and may dangle after the next start() or adopt(), which append
// to that vector.
daemon_harness::child* daemon_harness::find(pid_t pid) {
  for (auto& c : children_)
    if (c.pid == pid) return &c;
  return nullptr;
}

const daemon_harness::child* daemon_harness::find(pid_t pid) const {
  for (const auto& c : children_)
    if (c.pid == pid) return &c;
  return nullptr;
}

pid_t daemon_harness::pid_in_file() const {
  return static_cast<pid_t>(std::strtol(read_file(pid_file()).c_str(), nullptr, 10));
}

bool daemon_harness::wait_for_pid_file(pid_t pid, int timeout_ms) const {
  // Comparing with the pid keeps a file left by an earlier daemon from counting as ready.
  return wait_until([&] { return pid_in_file() == pid; }, timeout_ms);
}

// A pid of 0 or below would address process groups instead of one process.
bool daemon_harness::send_signal(pid_t pid, int sig) const { return pid > 0 && kill(pid, sig) == 0; }

std::optional<int> daemon_harness::wait_exit(pid_t pid, int timeout_ms) {
  child* c = find(pid);
  if (!c) return std::nullopt;
  if (c->reaped) return c->status;
  // waitpid works only on children, so an adopted process is watched through /proc. Its exit
  // status cannot be known: success returns the initial -1, a time-out nullopt.
  if (!c->own) {
    if (!wait_gone(pid, timeout_ms)) return std::nullopt;
    c->reaped = true;
    return c->status;
  }
  bool done = wait_until(
      [&] {
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r != pid) return false;
        c->reaped = true;
        c->status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return true;
      },
      timeout_ms);
  if (!done) return std::nullopt;
  return c->status;
}

// An adopted entry has no output paths, so stdout_of() and stderr_of() give empty strings for it.
// Known pids are left as they are, which keeps an own child reapable.
void daemon_harness::adopt(pid_t pid) {
  if (pid <= 0 || find(pid)) return;
  child c;
  c.pid = pid;
  c.own = false;
  children_.push_back(c);
}

bool daemon_harness::wait_gone(pid_t pid, int timeout_ms) {
  return wait_until([&] { return !process_alive(pid); }, timeout_ms);
}

std::string daemon_harness::stdout_of(pid_t pid) const {
  const child* c = find(pid);
  return c ? read_file(c->out_path) : std::string();
}

std::string daemon_harness::stderr_of(pid_t pid) const {
  const child* c = find(pid);
  return c ? read_file(c->err_path) : std::string();
}

void daemon_harness::stop_all() {
  for (auto& c : children_) {
    if (c.reaped) continue;
    if (c.own) {
      int status = 0;
      // Collects a child that has already ended, so its status is cached and no signal is sent to
      // it.
      if (waitpid(c.pid, &status, WNOHANG) == c.pid) {
        c.reaped = true;
        continue;
      }
    }
    if (!process_alive(c.pid)) continue;
    kill(c.pid, SIGTERM);
    if (!wait_exit(c.pid, 3000)) {
      kill(c.pid, SIGKILL);
      wait_exit(c.pid, 2000);
    }
  }
}

}  // namespace qovtest
