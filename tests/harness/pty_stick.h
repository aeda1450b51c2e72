// A radio stick played by the test on the master side of a pseudo-terminal.
// The daemon opens the slave side through /dev/<tty> below the system root
// (a link, or a node with the slave's numbers); the stick reads the lines the
// daemon sends and answers them from a script, as a CUL-type stick does.
#pragma once
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qovtest {

// A pseudo-terminal: the master side, the slave side kept open in raw mode,
// the slave's path and device numbers; master -1 when none could be made.
struct pty_pair {
  int master = -1;
  int slave_keep = -1;
  std::string slave_path;
  int major = 0, minor = 0;
};
pty_pair open_pty_pair();
// Makes node (a path below the system root) a link to a slave side.
void link_pty_node(const std::string& slave_path, const std::string& node);

class pty_stick {
 public:
  pty_stick();
  ~pty_stick();
  pty_stick(const pty_stick&) = delete;
  pty_stick& operator=(const pty_stick&) = delete;

  bool ok() const { return master_ >= 0; }
  const std::string& slave_path() const { return slave_path_; }
  int slave_major() const { return major_; }
  int slave_minor() const { return minor_; }
  // "major:minor" as a sysfs dev file holds it.
  std::string dev_numbers() const;
  // Makes node (a path below the system root) a link to the slave side.
  void link_as(const std::string& node) const;

  // The replies to a received line (each sent with CR LF).
  void answer(const std::string& line, const std::vector<std::string>& replies);
  // The start-up answers of a CUL stick: version, hardware version and the
  // housecode (none when empty).
  void answer_like_cul(const std::string& version = "V 1.67 CUL868", const std::string& hw = "CUL868 hw 3",
                       const std::string& housecode = "");
  // The answers of a CUL stick to the FHT buffer query: "T03" gives the free
  // bytes (two hex digits), "T02" the buffer's contents ("N/A" when empty,
  // else entries beginning with a house code and ':').
  void answer_fht_buffer(const std::string& free_bytes = "4A", const std::string& contents = "N/A");
  // Starts and stops the thread that reads and answers.
  void start();
  void stop();

  void send_line(const std::string& line);
  // A line as a stick with reception strength on sends it: two hex digits
  // of the strength byte appended ("3C" is -44 dBm).
  void send_line_rssi(const std::string& line, uint8_t strength = 0x3C);
  void send_bytes(const std::string& bytes);
  // Closes the master side: the slave reads fail from then on.
  void hang_up();

  // Lines received so far (CR and LF removed), and every byte received.
  std::vector<std::string> lines() const;
  std::string bytes() const;
  size_t count(const std::string& line) const;
  bool wait_for(const std::string& line, int timeout_ms, size_t times = 1) const;
  bool wait_bytes(size_t n, int timeout_ms) const;

 private:
  void run();
  void take(const char* data, size_t n);
  void write_all(const std::string& data);

  int master_ = -1;
  int slave_keep_ = -1;  // keeps the slave side alive between opens
  std::string slave_path_;
  int major_ = 0, minor_ = 0;
  std::thread thread_;
  std::atomic<bool> running_{false};
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::map<std::string, std::vector<std::string>> script_;
  std::vector<std::string> lines_;
  std::string bytes_;
  std::string partial_;
};

// What the port code handed to the registry, as a test program records it
// through a device of its own (a receiver that records the routed lines and
// a serial change slot); the program defines the storage.
struct routed_line {
  std::string tty;
  std::string text;
};
struct serial_change_seen {
  std::string tty;
  int state;
};
extern std::mutex seam_mu;
extern std::vector<routed_line> routed_lines;
extern std::vector<serial_change_seen> serial_changes;

inline std::vector<routed_line> routed_snapshot() {
  std::lock_guard<std::mutex> lock(seam_mu);
  return routed_lines;
}
inline std::vector<serial_change_seen> changes_snapshot() {
  std::lock_guard<std::mutex> lock(seam_mu);
  return serial_changes;
}
inline void clear_seams() {
  std::lock_guard<std::mutex> lock(seam_mu);
  routed_lines.clear();
  serial_changes.clear();
}

}  // namespace qovtest
