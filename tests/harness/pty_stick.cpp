/*
 * Plays the device end of a pseudo-terminal: a thread polls the master side, cuts what arrives
 * into lines, records them and writes back the replies scripted for each. The constructor makes
 * the terminal pair, answer() fills the script, start() launches the loop, and stop(), hang_up()
 * or the destructor ends it. The script and the recorded input are shared between that thread and
 * the test under one mutex, and a condition variable wakes a waiting test after each chunk.
 */
#include "tests/harness/pty_stick.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

namespace qovtest {

pty_pair open_pty_pair() {
  pty_pair pp;
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) return pp;
  char name[128] = {};
  if (grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name) != 0) {
    close(master);
    return pp;
  }
  pp.master = master;
  pp.slave_path = name;
  // While this descriptor is open, the master sees no hang-up when the daemon closes its own, and
  // the raw mode set below is kept.
  pp.slave_keep = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  struct stat st {};
  if (stat(name, &st) == 0) {
    pp.major = static_cast<int>(major(st.st_rdev));
    pp.minor = static_cast<int>(minor(st.st_rdev));
  }
  // No echo and no line editing until the daemon sets its own mode.
  termios t{};
  if (pp.slave_keep >= 0 && tcgetattr(pp.slave_keep, &t) == 0) {
    cfmakeraw(&t);
    tcsetattr(pp.slave_keep, TCSANOW, &t);
  }
  return pp;
}

void link_pty_node(const std::string& slave_path, const std::string& node) {
  std::error_code ec;
  fs::create_directories(fs::path(node).parent_path(), ec);
  // An existing node has to go first, as create_symlink fails on a name already in use. Errors go
  // to ec, so none of these calls throws for a file system failure.
  fs::remove(node, ec);
  fs::create_symlink(slave_path, node, ec);
}

pty_stick::pty_stick() {
  const pty_pair pp = open_pty_pair();
  master_ = pp.master;
  slave_keep_ = pp.slave_keep;
  slave_path_ = pp.slave_path;
  major_ = pp.major;
  minor_ = pp.minor;
}

pty_stick::~pty_stick() {
  // The thread must be joined before the descriptors are closed, or run() could poll a number that
  // is closed or already reused.
  stop();
  if (master_ >= 0) close(master_);
  if (slave_keep_ >= 0) close(slave_keep_);
}

std::string pty_stick::dev_numbers() const { return std::to_string(major_) + ":" + std::to_string(minor_); }

void pty_stick::link_as(const std::string& node) const { link_pty_node(slave_path_, node); }

void pty_stick::answer(const std::string& line, const std::vector<std::string>& replies) {
  std::lock_guard<std::mutex> lock(mu_);
  // A later call for the same line replaces its replies. Lines without an entry are recorded but
  // get no answer.
  script_[line] = replies;
}

void pty_stick::answer_like_cul(const std::string& version, const std::string& hw, const std::string& housecode) {
  answer("V", {version});
  answer("VH", {hw});
  if (!housecode.empty()) answer("T01", {housecode});
}

void pty_stick::answer_fht_buffer(const std::string& free_bytes, const std::string& contents) {
  answer("T03", {free_bytes});
  answer("T02", {contents});
}

void pty_stick::start() {
  // Assigning to a std::thread that is still joinable ends the program, so a second start is
  // ignored.
  if (running_ || master_ < 0) return;
  running_ = true;
  thread_ = std::thread([this] { run(); });
}

void pty_stick::stop() {
  running_ = false;
  // run() looks at the flag between polls of at most 20 ms, so the join is normally short. The
  // joinable test lets stop() be called again, as the destructor does after hang_up().
  if (thread_.joinable()) thread_.join();
}

void pty_stick::write_all(const std::string& data) {
  size_t done = 0;
  while (done < data.size() && master_ >= 0) {
    ssize_t n = write(master_, data.data() + done, data.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
}

void pty_stick::send_line(const std::string& line) { write_all(line + "\r\n"); }
void pty_stick::send_line_rssi(const std::string& line, uint8_t strength) {
  static const char digits[] = "0123456789ABCDEF";
  // The high half comes first: 0x3C gives digits[3] and digits[12], so "3C" is appended.
  send_line(line + digits[strength >> 4] + digits[strength & 15]);
}
void pty_stick::send_bytes(const std::string& bytes) { write_all(bytes); }

void pty_stick::hang_up() {
  stop();
  if (master_ >= 0) close(master_);
  // With -1 here, ok() turns false and later sends and starts do nothing.
  master_ = -1;
  if (slave_keep_ >= 0) close(slave_keep_);
  slave_keep_ = -1;
}

void pty_stick::take(const char* data, size_t n) {
  // Replies are collected under the lock but sent after its release, so a write that blocks does
  // not hold up a test calling lines() or answer().
  std::vector<std::string> replies;
  {
    std::lock_guard<std::mutex> lock(mu_);
    bytes_.append(data, n);
    partial_.append(data, n);
    size_t pos;
    // A chunk may end inside a line, and the rest waits in partial_: "V\r\nT0" yields "V", and a
    // following "3\r\n" completes "T03".
    while ((pos = partial_.find('\n')) != std::string::npos) {
      std::string line = partial_.substr(0, pos);
      partial_.erase(0, pos + 1);
      while (!line.empty() && line.back() == '\r') line.pop_back();
      lines_.push_back(line);
      auto it = script_.find(line);
      if (it != script_.end()) replies.insert(replies.end(), it->second.begin(), it->second.end());
    }
  }
  // Waiters are woken before the replies are written, so a test returning from wait_for() cannot
  // assume the answer has gone out.
  cv_.notify_all();
  for (const auto& r : replies) send_line(r);
}

void pty_stick::run() {
  char buf[512];
  while (running_) {
    pollfd p{master_, POLLIN, 0};
    int rc = poll(&p, 1, 20);
    if (rc <= 0) continue;
    // A hang-up or error makes poll return at once each time, and the short sleep keeps the loop
    // from spinning.
    if (!(p.revents & POLLIN)) {
      usleep(5000);
      continue;
    }
    ssize_t n = read(master_, buf, sizeof buf);
    if (n > 0) take(buf, static_cast<size_t>(n));
  }
}

std::vector<std::string> pty_stick::lines() const {
  std::lock_guard<std::mutex> lock(mu_);
  return lines_;
}

std::string pty_stick::bytes() const {
  std::lock_guard<std::mutex> lock(mu_);
  return bytes_;
}

size_t pty_stick::count(const std::string& line) const {
  std::lock_guard<std::mutex> lock(mu_);
  size_t n = 0;
  for (const auto& l : lines_) n += l == line;
  return n;
}

bool pty_stick::wait_for(const std::string& line, int timeout_ms, size_t times) const {
  std::unique_lock<std::mutex> lock(mu_);
  // Lines recorded before the call count too, since lines_ is not cleared. To wait for a repeat,
  // pass a higher times value.
  return cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
    size_t n = 0;
    for (const auto& l : lines_) n += l == line;
    return n >= times;
  });
}

bool pty_stick::wait_bytes(size_t n, int timeout_ms) const {
  std::unique_lock<std::mutex> lock(mu_);
  return cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return bytes_.size() >= n; });
}

}  // namespace qovtest
