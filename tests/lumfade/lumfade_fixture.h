// Test fixture for the lumfade program: an Art-Net receiver on its own
// loopback address, runs of the built program under a private system root,
// and access to the universe segment the runs share.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Runs the built program as a child process and gives a test the places where its work shows:
// packets on a UDP socket, text output, the level file and the shared segment. run() goes through
// start(), which prepares the level file, and spawn(); finish() then waits in wait_all(), which
// keeps reading the socket meanwhile. Packets pile up in rx until take() hands them over, so those
// of an earlier run stay in the list until then. A segment's key comes from its level file, so the
// file must exist whenever the segment is looked up or removed.
extern char** environ;

namespace lftest {

// 18 header bytes, 512 levels, then 64 bytes with one stop bit for each channel.
constexpr int segment_size = 594;
constexpr int data_offset = 18;

// Reads the same clock the kernel stamps packets with, so that started_us can be subtracted from
// t_us.
inline int64_t realtime_us() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

struct packet {
  std::vector<uint8_t> bytes;
  int64_t t_us;  // kernel receive time (CLOCK_REALTIME)
  // Channels count from 1: channel 1 is byte 18 and channel 512 is byte 529. at() throws on a
  // packet too short to hold the channel.
  int level(int channel) const { return bytes.at(data_offset + channel - 1); }
};

// UDP receiver on port 6454 of a loopback address no other test uses.
class artnet_receiver {
 public:
  ~artnet_receiver() {
    if (fd >= 0) close(fd);
  }

  bool open_unique() {
    uint32_t seed = static_cast<uint32_t>(getpid()) * 2654435761u ^ static_cast<uint32_t>(realtime_us());
    for (int attempt = 0; attempt < 200; ++attempt) {
      seed = seed * 1103515245u + 12345u;
      char ip[32];
      snprintf(ip, sizeof ip, "127.%u.%u.%u", 20 + (seed >> 8) % 200, (seed >> 16) % 250,
               1 + (seed >> 24) % 250);
      if (open_on(ip)) return true;
      if (errno != EADDRINUSE) return false;
    }
    return false;
  }

  bool open_on(const std::string& addr) {
    if (fd >= 0) close(fd);
    fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int big = 8 << 20, on = 1;
    // The forced size needs a privilege; without it the kernel may cap the size. A large buffer
    // holds the packets that arrive while the test is not reading.
    if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &big, sizeof big) != 0)
      setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(6454);
    inet_pton(AF_INET, addr.c_str(), &a.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      // close() may change errno, which open_unique() reads to decide whether to try another
      // address.
      int e = errno;
      close(fd);
      fd = -1;
      errno = e;
      return false;
    }
    ip = addr;
    return true;
  }

  // Reads what arrives within timeout_ms (0: only what is queued).
  void read_for(int timeout_ms) {
    pollfd p{fd, POLLIN, 0};
    // Only the first packet is waited for: the timeout drops to 0 after it, and the rest of the
    // queue is drained.
    while (poll(&p, 1, timeout_ms) > 0) {
      uint8_t buf[2048];
      char ctl[256];
      iovec iov{buf, sizeof buf};
      msghdr m{};
      m.msg_iov = &iov;
      m.msg_iovlen = 1;
      m.msg_control = ctl;
      m.msg_controllen = sizeof ctl;
      ssize_t n = recvmsg(fd, &m, MSG_DONTWAIT);
      if (n < 0) break;
      packet pk{std::vector<uint8_t>(buf, buf + n), realtime_us()};
      for (cmsghdr* c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SO_TIMESTAMPNS) {
          timespec ts;
          std::memcpy(&ts, CMSG_DATA(c), sizeof ts);
          pk.t_us = static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
        }
      }
      got.push_back(std::move(pk));
      timeout_ms = 0;
    }
  }

  // Everything received so far; the list starts anew.
  std::vector<packet> take() {
    read_for(0);
    std::vector<packet> out;
    out.swap(got);
    return out;
  }

  // Counts without removing, so a later take() still returns these packets.
  size_t pending() {
    read_for(0);
    return got.size();
  }

  int fd = -1;
  std::string ip;

 private:
  std::vector<packet> got;
};

struct run_result {
  int status = -1;
  std::string out, err;
};

// A status of -1 means the result is not yet collected, and a pid of -1 that the start failed.
struct child_run {
  pid_t pid = -1;
  std::string out_path, err_path;
  int64_t started_us = 0;
  int status = -1;
};

inline std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

inline void write_file(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream s(text);
  for (std::string line; std::getline(s, line);) out.push_back(line);
  return out;
}

// The median keeps one late packet from spoiling the result. Of an even number of intervals it
// takes the upper middle one, and fewer than two packets give 0.
inline int64_t median_interval_us(const std::vector<packet>& p) {
  std::vector<int64_t> d;
  for (size_t i = 1; i < p.size(); ++i) d.push_back(p[i].t_us - p[i - 1].t_us);
  if (d.empty()) return 0;
  std::sort(d.begin(), d.end());
  return d[d.size() / 2];
}

class lumfade_test : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/lumfade_test.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root = tmpl;
    std::filesystem::create_directories(root + "/tmp");
    ASSERT_TRUE(rx.open_unique()) << strerror(errno);
  }

  // The order matters: runs are killed first so that they no longer use a segment, and segments go
  // before the directory because ftok() needs the level files.
  void TearDown() override {
    for (child_run& c : running)
      if (c.pid > 0) {
        kill(c.pid, SIGKILL);
        waitpid(c.pid, nullptr, 0);
      }
    // Remove every segment keyed on one of this test's level files.
    std::error_code ec;
    for (auto& e : std::filesystem::directory_iterator(root + "/tmp", ec))
      remove_segment_of(e.path().string());
    std::filesystem::remove_all(root, ec);
  }

  static void remove_segment_of(const std::string& level_file) {
    key_t key = ftok(level_file.c_str(), 1);
    if (key == -1) return;
    // Size 0 without a create flag finds an existing segment of any size and makes none.
    int id = shmget(key, 0, 0);
    if (id >= 0) shmctl(id, IPC_RMID, nullptr);
  }

  std::string level_file(int universe, const std::string& ip = "") const {
    return root + "/tmp/lumnet_" + (ip.empty() ? rx.ip : ip) + "_" + std::to_string(universe) +
           ".dat";
  }

  // Makes the level file of a universe and drops any stale segment with its key.
  void prepare(int universe, const std::string& ip = "") {
    std::string path = level_file(universe, ip);
    // A file that is already there is kept, so levels carry over between the runs of a test.
    if (access(path.c_str(), F_OK) == 0) return;
    write_file(path, "");
    // ftok() builds the key from the inode number, which can be used again once a file is deleted,
    // so a new file may meet an old segment.
    remove_segment_of(path);
  }

  // The segment of a universe, attached in this process.
  uint8_t* segment(int universe, const std::string& ip = "") {
    key_t key = ftok(level_file(universe, ip).c_str(), 1);
    int id = key == -1 ? -1 : shmget(key, segment_size, 0);
    if (id < 0) return nullptr;
    void* p = shmat(id, nullptr, 0);
    if (p == reinterpret_cast<void*>(-1)) return nullptr;
    // Each successful call attaches again. The pointer stays valid until the destructor detaches
    // it, even if the segment is removed before.
    attached.push_back(p);
    return static_cast<uint8_t*>(p);
  }

  int shared_level(int universe, int channel) {
    uint8_t* s = segment(universe);
    return s ? s[data_offset + channel - 1] : -1;
  }

  // Starts the program with the given words (host and options included).
  child_run spawn(const std::vector<std::string>& words) {
    child_run c;
    int n = counter++;
    c.out_path = root + "/out" + std::to_string(n);
    c.err_path = root + "/err" + std::to_string(n);
    std::vector<std::string> args{std::string(QOVD_BIN_DIR) + "/lumfade"};
    args.insert(args.end(), words.begin(), words.end());
    std::vector<char*> argv;
    // The pointers lead into args, so args must be complete by now and outlive the spawn call.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env{"QOVD_SYSROOT=" + root};
    // An inherited value is left out, so the child sees one root, that of this test.
    for (char** e = environ; *e; ++e)
      if (std::strncmp(*e, "QOVD_SYSROOT=", 13) != 0) env.push_back(*e);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    // Output goes to files rather than pipes, so a child that prints much cannot block while
    // nobody reads.
    posix_spawn_file_actions_addopen(&fa, 1, c.out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, c.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    c.started_us = realtime_us();
    if (posix_spawn(&c.pid, argv[0], &fa, nullptr, argv.data(), envp.data()) != 0) c.pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    running.push_back(c);
    return c;
  }

  // Starts a run on this test's node address.
  child_run start(int universe, const std::vector<std::string>& fwords,
                  const std::vector<std::string>& options = {}) {
    prepare(universe);
    std::vector<std::string> words = options;
    words.push_back(rx.ip);
    words.push_back(std::to_string(universe));
    words.insert(words.end(), fwords.begin(), fwords.end());
    return spawn(words);
  }

  // Waits for the runs to end (receiving meanwhile); at most 20 s.
  void wait_all(std::vector<child_run*> runs) {
    int64_t deadline = realtime_us() + 20000000;
    for (;;) {
      bool all = true;
      for (child_run* c : runs) {
        if (c->pid <= 0 || c->status != -1) continue;
        int st;
        if (waitpid(c->pid, &st, WNOHANG) == c->pid) {
          // A run ended by a signal gets 128 plus the signal number, so SIGKILL gives 137.
          c->status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
          // Once collected, the pid may be given to another process, so TearDown() must not kill
          // it.
          forget(c->pid);
        } else {
          all = false;
        }
      }
      if (all) break;
      if (realtime_us() > deadline) {
        for (child_run* c : runs)
          if (c->status == -1 && c->pid > 0) kill(c->pid, SIGKILL);
        ADD_FAILURE() << "lumfade run did not end";
        // The loop goes on to collect the killed runs, and the far deadline keeps the failure from
        // being reported again.
        deadline = INT64_MAX;
      }
      rx.read_for(5);
    }
    rx.read_for(0);
  }

  run_result finish(child_run& c) {
    wait_all({&c});
    return {c.status, read_file(c.out_path), read_file(c.err_path)};
  }

  run_result run(int universe, const std::vector<std::string>& fwords,
                 const std::vector<std::string>& options = {}) {
    child_run c = start(universe, fwords, options);
    return finish(c);
  }

  // Waits until at least n packets have arrived (at most 10 s).
  bool wait_packets(size_t n) {
    for (int i = 0; i < 2000 && rx.pending() < n; ++i) rx.read_for(5);
    return rx.pending() >= n;
  }

  std::string playlist(const std::string& text) {
    std::string path = root + "/list" + std::to_string(counter++) + ".txt";
    write_file(path, text);
    return path;
  }

  ~lumfade_test() override {
    for (void* p : attached) shmdt(p);
  }

  std::string root;
  artnet_receiver rx;

 private:
  void forget(pid_t pid) {
    for (child_run& c : running)
      if (c.pid == pid) c.pid = -1;
  }
  // Copies of what spawn() returned, kept so that TearDown() finds runs a failed assertion left
  // behind.
  std::vector<child_run> running;
  std::vector<void*> attached;
  int counter = 0;
};

}  // namespace lftest
