/*
 * Plays a serial radio module on the master end of a pseudo-terminal. The constructor opens the
 * terminal, so the slave path can be linked before start() launches the thread. That thread reads
 * whatever arrives and passes it to take(), which buffers it, cuts out complete frames with good
 * checks, records them and collects the answers. Settings, buffers and records are shared with the
 * test's thread under mu_; answers are written only after mu_ is released, and cv_ wakes the
 * waiting calls after each read.
 */
#include "tests/harness/fake_esp_module.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

namespace qovtest {

namespace {

constexpr int LOW_PTYS = 4;

// The CRC-8 table from the polynomial x^8 + x^2 + x + 1, built bit by bit
// from the top.
std::array<uint8_t, 256> crc_table() {
  // Each index goes through eight shifts above the result byte, and an overflow into bit 16 is
  // cancelled by the polynomial. Index 1: 0x100 becomes 0x10000 on the last shift, xor 0x10700
  // leaves 0x700, so t[1] is 0x07.
  std::array<uint8_t, 256> t{};
  for (unsigned i = 0; i < 256; i++) {
    unsigned r = i << 8;
    for (int b = 0; b < 8; b++) {
      r <<= 1;
      if (r & 0x10000) r ^= 0x107 << 8;
    }
    t[i] = static_cast<uint8_t>(r >> 8);
  }
  return t;
}

// Sum modulo 256 over the half-open range [from, to).
uint8_t sum8(const std::string& s, size_t from, size_t to) {
  unsigned sum = 0;
  for (size_t i = from; i < to; i++) sum += static_cast<uint8_t>(s[i]);
  return static_cast<uint8_t>(sum);
}

}  // namespace

// Passing an earlier result as crc continues it over further bytes; empty input returns crc
// unchanged.
uint8_t fake_crc8(const std::string& bytes, uint8_t crc) {
  static const std::array<uint8_t, 256> table = crc_table();
  for (unsigned char c : bytes) crc = table[crc ^ c];
  return crc;
}

// The header CRC leaves out the sync byte, and one second CRC covers data and optional together.
// The optional length has a single byte, so at most 255 bytes fit. Type 2 with one zero data byte
// gives 55 00 01 00 02 65 00 00.
std::string esp3_frame(uint8_t type, const std::string& data, const std::string& optional) {
  std::string header;
  header += static_cast<char>(data.size() >> 8);
  header += static_cast<char>(data.size() & 0xFF);
  header += static_cast<char>(optional.size());
  header += static_cast<char>(type);
  std::string p = "\x55" + header;
  p += static_cast<char>(fake_crc8(header));
  p += data + optional;
  p += static_cast<char>(fake_crc8(data + optional));
  return p;
}

std::string esp2_frame(uint8_t header, const std::string& bytes) {
  std::string f = "\xA5\x5A";
  f += static_cast<char>(header);
  std::string body = bytes.substr(0, 10);
  body.resize(10, '\0');
  f += body;
  // f holds 13 bytes here; the sum skips the two sync bytes and covers the header and the ten body
  // bytes.
  f += static_cast<char>(sum8(f, 2, 13));
  return f;
}

fake_esp_module::fake_esp_module(kind k) : kind_(k) {
  version_ = from_hex("02 0B 01 00  02 06 03 00  01 A2 B3 C4");
  base_id_ = from_hex("FF 80 12 80");
  esp2_version_ = from_hex("02 06 00 01  02 06 00 01");
  // The lowest pseudo-terminal numbers are passed over: a daemon that an
  // earlier run left behind may still reach one through a stale link and
  // would read the module's answers.
  std::vector<int> passed_over;
  char name[128] = {};
  for (int attempt = 0; attempt < 16; attempt++) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0) break;
    if (grantpt(master_) != 0 || unlockpt(master_) != 0 || ptsname_r(master_, name, sizeof name) != 0) {
      close(master_);
      master_ = -1;
      break;
    }
    const char* digits = std::strrchr(name, '/');
    if (!digits || std::atoi(digits + 1) >= LOW_PTYS) break;
    // Kept open until the loop ends, since a number closed at once could be handed out again by
    // the next attempt.
    passed_over.push_back(master_);
    master_ = -1;
  }
  for (int fd : passed_over) close(fd);
  if (master_ < 0) return;
  slave_path_ = name;
  // Holding the slave side open keeps the master from reporting a hang-up while the daemon has the
  // terminal closed.
  slave_keep_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios t{};
  if (slave_keep_ >= 0 && tcgetattr(slave_keep_, &t) == 0) {
    // Raw mode passes binary bytes unchanged; with echo on, the module would receive its own
    // answers as input.
    cfmakeraw(&t);
    tcsetattr(slave_keep_, TCSANOW, &t);
  }
  termios mt{};
  if (tcgetattr(master_, &mt) == 0) {
    cfmakeraw(&mt);
    tcsetattr(master_, TCSANOW, &mt);
  }
}

fake_esp_module::~fake_esp_module() {
  // The thread must be joined before the descriptor it polls is closed.
  stop();
  if (master_ >= 0) close(master_);
  if (slave_keep_ >= 0) close(slave_keep_);
}

void fake_esp_module::link_as(const std::string& node) const {
  std::error_code ec;
  fs::create_directories(fs::path(node).parent_path(), ec);
  // Creating a symlink fails on an existing name, so an old link goes first. Errors end up in ec
  // and are not reported.
  fs::remove(node, ec);
  fs::create_symlink(slave_path_, node, ec);
}

void fake_esp_module::start() {
  if (running_ || master_ < 0) return;
  // Set before the thread exists, otherwise run() could see false and return at once.
  running_ = true;
  thread_ = std::thread([this] { run(); });
}

void fake_esp_module::stop() {
  // run() notices this after its current poll, which lasts at most 20 ms, and any answers it is
  // still writing.
  running_ = false;
  if (thread_.joinable()) thread_.join();
}

void fake_esp_module::set_version(const std::string& b) {
  std::lock_guard<std::mutex> lock(mu_);
  version_ = b;
}
void fake_esp_module::set_base_id(const std::string& b, uint8_t cycles) {
  std::lock_guard<std::mutex> lock(mu_);
  base_id_ = b;
  cycles_ = cycles;
}
void fake_esp_module::set_esp2_version(const std::string& b) {
  std::lock_guard<std::mutex> lock(mu_);
  esp2_version_ = b;
}
void fake_esp_module::set_bus_number(uint8_t v) {
  std::lock_guard<std::mutex> lock(mu_);
  bus_number_ = v;
}
void fake_esp_module::set_send_answer(uint8_t code) {
  std::lock_guard<std::mutex> lock(mu_);
  send_answer_ = code;
}
void fake_esp_module::set_silent(bool s) {
  std::lock_guard<std::mutex> lock(mu_);
  silent_ = s;
}
void fake_esp_module::set_version_silent(bool s) {
  std::lock_guard<std::mutex> lock(mu_);
  version_silent_ = s;
}
void fake_esp_module::set_base_silent(int times) {
  std::lock_guard<std::mutex> lock(mu_);
  base_silent_ = times;
}

// The hook runs on the module's thread with mu_ held, so it must not call the setters, packets()
// or the wait methods: they would deadlock.
void fake_esp_module::on_packet(std::function<std::vector<std::string>(const esp3_seen&)> hook) {
  std::lock_guard<std::mutex> lock(mu_);
  hook_ = std::move(hook);
}

void fake_esp_module::set_answers_first(bool first) {
  std::lock_guard<std::mutex> lock(mu_);
  answers_first_ = first;
}

// Continues after partial writes and gives up on an error, dropping the rest. It takes no lock, so
// inject() works from inside a hook.
void fake_esp_module::write_all(const std::string& data) {
  size_t done = 0;
  while (done < data.size() && master_ >= 0) {
    ssize_t n = write(master_, data.data() + done, data.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
}

void fake_esp_module::inject(const std::string& bytes) { write_all(bytes); }

void fake_esp_module::inject_esp3(uint8_t type, const std::string& data, const std::string& optional) {
  write_all(esp3_frame(type, data, optional));
}

// Whole ESP3 packets out of the pending bytes; a bad header or data CRC
// drops the sync byte and the search goes on.
void fake_esp_module::take_esp3(std::vector<std::string>& replies) {
  while (true) {
    size_t sync = pending_.find('\x55');
    if (sync == std::string::npos) {
      pending_.clear();
      return;
    }
    pending_.erase(0, sync);
    if (pending_.size() < 6) return;
    const std::string header = pending_.substr(1, 4);
    // Checked before the lengths are used: a stray 0x55 in noise could otherwise announce a huge
    // packet and stall the search.
    if (fake_crc8(header) != static_cast<uint8_t>(pending_[5])) {
      bad_++;
      // Only one byte goes, because the real sync byte may be among those just examined.
      pending_.erase(0, 1);
      continue;
    }
    const size_t n = static_cast<uint8_t>(header[0]) << 8 | static_cast<uint8_t>(header[1]);
    const size_t m = static_cast<uint8_t>(header[2]);
    // Seven is the six bytes up to the header CRC plus the data CRC: n = 7 and m = 7 need 21
    // bytes. Nothing is consumed yet, so the next read retries from the same sync byte.
    if (pending_.size() < n + m + 7) return;
    const std::string body = pending_.substr(6, n + m);
    if (fake_crc8(body) != static_cast<uint8_t>(pending_[6 + n + m])) {
      bad_++;
      pending_.erase(0, 1);
      continue;
    }
    esp3_seen seen;
    seen.type = static_cast<uint8_t>(header[3]);
    seen.data = body.substr(0, n);
    seen.optional = body.substr(n);
    seen.wire = pending_.substr(0, n + m + 7);
    seen.at = std::chrono::steady_clock::now();
    pending_.erase(0, n + m + 7);
    // Recorded before the answer is decided, so unanswered packets count for wait_packets() too.
    packets_.push_back(seen);

    const bool common = seen.type == 0x05 && n >= 1;
    const uint8_t code = n ? static_cast<uint8_t>(seen.data[0]) : 0;
    if (common && code == 0x03) {
      // This request and the base ID request below are answered even when silent_ is set.
      if (!version_silent_) replies.push_back(esp3_frame(0x02, std::string(1, '\0') + version_));
      continue;
    }
    if (common && code == 0x08) {
      if (base_silent_ > 0) {
        base_silent_--;
        continue;
      }
      replies.push_back(esp3_frame(0x02, std::string(1, '\0') + base_id_, std::string(1, static_cast<char>(cycles_))));
      continue;
    }
    // A RESPONSE of the daemon (the answer to a learn event) gets none.
    if (seen.type == 0x02 || silent_) continue;
    const std::string response = esp3_frame(0x02, std::string(1, static_cast<char>(send_answer_)));
    if (!answers_first_) replies.push_back(response);
    // Not reached when silent_ is set, so a silent module gives no hook answers either.
    if (hook_)
      for (auto& r : hook_(seen)) replies.push_back(r);
    if (answers_first_) replies.push_back(response);
  }
}

void fake_esp_module::take_esp2(std::vector<std::string>& replies) {
  while (true) {
    size_t sync = pending_.find("\xA5\x5A");
    if (sync == std::string::npos) {
      // A final A5 may be the first half of a sync pair split between two reads, so it is kept.
      if (!pending_.empty() && pending_.back() == '\xA5')
        pending_.erase(0, pending_.size() - 1);
      else
        pending_.clear();
      return;
    }
    pending_.erase(0, sync);
    if (pending_.size() < 14) return;
    std::string f = pending_.substr(0, 14);
    if (sum8(f, 2, 13) != static_cast<uint8_t>(f[13])) {
      bad_++;
      pending_.erase(0, 1);
      continue;
    }
    pending_.erase(0, 14);
    frames_.push_back(f);
    const uint8_t header = static_cast<uint8_t>(f[2]), org = static_cast<uint8_t>(f[3]);
    if (header == 0xAB && org == 0x4B) {
      if (kind_ == kind::esp2 && !version_silent_) replies.push_back(esp2_frame(0x8B, "\x8C" + esp2_version_));
      continue;
    }
    if (header == 0xAB && org == 0x58) {
      // The explicit length 3 is needed, as a plain literal would end at its first zero. Bus
      // number 1 yields 00 00 00 01.
      std::string id = kind_ == kind::fgw14 ? std::string("\0\0\0", 3) + static_cast<char>(bus_number_) : base_id_;
      replies.push_back(esp2_frame(0x8B, "\x98" + id));
      continue;
    }
    if (kind_ == kind::fgw14 || silent_) continue;
    // A send_answer_ of 0 means the default 0x58 here, whereas ESP3 mode sends the 0 itself.
    replies.push_back(esp2_frame(0x8B, std::string(1, static_cast<char>(send_answer_ ? send_answer_ : 0x58))));
  }
}

void fake_esp_module::take(const char* data, size_t n) {
  std::vector<std::string> replies;
  {
    std::lock_guard<std::mutex> lock(mu_);
    bytes_.append(data, n);
    pending_.append(data, n);
    if (kind_ == kind::esp3)
      take_esp3(replies);
    else
      take_esp2(replies);
  }
  // Waiters are woken before the answers go out, so wait_packets() can return while they are still
  // unwritten.
  cv_.notify_all();
  for (const auto& r : replies) write_all(r);
}

void fake_esp_module::run() {
  char buf[512];
  while (running_) {
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, 20) <= 0) continue;
    if (!(p.revents & POLLIN)) {
      // Without input, a hang-up or error makes poll() return immediately; the pause prevents a
      // busy loop.
      usleep(5000);
      continue;
    }
    ssize_t n = read(master_, buf, sizeof buf);
    if (n > 0) take(buf, static_cast<size_t>(n));
  }
}

std::vector<esp3_seen> fake_esp_module::packets() const {
  std::lock_guard<std::mutex> lock(mu_);
  return packets_;
}

std::vector<std::string> fake_esp_module::frames() const {
  std::lock_guard<std::mutex> lock(mu_);
  return frames_;
}

std::string fake_esp_module::bytes() const {
  std::lock_guard<std::mutex> lock(mu_);
  return bytes_;
}

size_t fake_esp_module::bad_packets() const {
  std::lock_guard<std::mutex> lock(mu_);
  return bad_;
}

// Counts everything since construction or the last clear(), so it returns at once if n was already
// reached. The predicate reads packets_ directly because mu_ is held.
bool fake_esp_module::wait_packets(size_t n, int timeout_ms) const {
  std::unique_lock<std::mutex> lock(mu_);
  return cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return packets_.size() >= n; });
}

bool fake_esp_module::wait_frames(size_t n, int timeout_ms) const {
  std::unique_lock<std::mutex> lock(mu_);
  return cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return frames_.size() >= n; });
}

// Leaves pending_ and the settings alone: a packet half received now is still completed and
// recorded afterwards.
void fake_esp_module::clear() {
  std::lock_guard<std::mutex> lock(mu_);
  packets_.clear();
  frames_.clear();
  bytes_.clear();
  bad_ = 0;
}

}  // namespace qovtest
