/*
 * Plays the device end of a byte stream with one reader thread. run polls master_ and hands what
 * it reads to take, which cuts whole frames out of pending_, records them and lets answer build
 * the replies. mu_ guards the record, the settings and the queued radio requests; replies are
 * written and the radio callback is run after it is released. The thread exists between start and
 * stop, and the destructor calls stop itself.
 */
#include "tests/harness/fake_wmod_module.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>

#include "tests/harness/pty_stick.h"

namespace qovtest {

namespace {

// Mirrors the bits of a byte: 0x01 becomes 0x80, while 0xA5 reads the same both ways.
uint8_t reverse8(uint8_t b) {
  uint8_t r = 0;
  for (int i = 0; i < 8; i++)
    if (b & (1 << i)) r = static_cast<uint8_t>(r | (0x80 >> i));
  return r;
}

// Mirroring 16 bits swaps the two bytes and mirrors each of them: 0x1234 becomes 0x2C48.
uint16_t reverse16(uint16_t v) {
  return static_cast<uint16_t>(reverse8(static_cast<uint8_t>(v & 0xFF)) << 8 | reverse8(static_cast<uint8_t>(v >> 8)));
}

// Forward (most significant bit first) table of a polynomial.
std::array<uint16_t, 256> forward_table(uint16_t poly) {
  std::array<uint16_t, 256> t{};
  for (int n = 0; n < 256; n++) {
    uint16_t r = static_cast<uint16_t>(n << 8);
    // The index sits in the top byte and is shifted out bit by bit; a set bit leaving the register
    // subtracts the polynomial, whose top term is that bit. So entry 0 is 0 and entry 1 is the
    // polynomial itself.
    for (int i = 0; i < 8; i++) r = (r & 0x8000) ? static_cast<uint16_t>((r << 1) ^ poly) : static_cast<uint16_t>(r << 1);
    t[static_cast<size_t>(n)] = r;
  }
  return t;
}

// Needs at least four bytes, as the length is the fourth. Header and payload come first, then the
// control bits add their trailers: control 0xC1 with a length of 2 gives 4 + 2 + 1 + 2 = 9 bytes.
size_t frame_size(const bytes& b) {
  const auto control = static_cast<uint8_t>(b[1]);
  size_t n = 4 + static_cast<uint8_t>(b[3]);
  if (control & 0x20) n += 4;
  if (control & 0x40) n += 1;
  if (control & 0x80) n += 2;
  return n;
}

}  // namespace

uint16_t x25_crc(const bytes& data) {
  // The reflected CRC through its forward form: each byte bit-reversed in,
  // the register bit-reversed out.
  static const auto table = forward_table(0x1021);
  uint16_t r = 0xFFFF;
  for (char c : data) r = static_cast<uint16_t>((r << 8) ^ table[((r >> 8) ^ reverse8(static_cast<uint8_t>(c))) & 0xFF]);
  return static_cast<uint16_t>(reverse16(r) ^ 0xFFFF);
}

// Unlike x25_crc this one takes the bits of each byte in forward order and starts from zero, so
// there is no mirroring; just the final inversion is shared. Empty input gives 0xFFFF here and 0
// there.
uint16_t en13757_crc(const bytes& data) {
  static const auto table = forward_table(0x3D65);
  uint16_t r = 0;
  for (char c : data) r = static_cast<uint16_t>((r << 8) ^ table[((r >> 8) ^ static_cast<uint8_t>(c)) & 0xFF]);
  return static_cast<uint16_t>(r ^ 0xFFFF);
}

bytes module_frame(uint8_t endpoint, uint8_t id, const bytes& payload, std::optional<uint8_t> rssi, bool crc) {
  bytes f;
  uint8_t control = endpoint;
  if (rssi) control |= 0x40;
  if (crc) control |= 0x80;
  f.push_back(static_cast<char>(0xA5));
  f.push_back(static_cast<char>(control));
  f.push_back(static_cast<char>(id));
  // The length is a single byte, so a payload may have at most 255 bytes.
  f.push_back(static_cast<char>(payload.size()));
  f += payload;
  if (rssi) f.push_back(static_cast<char>(*rssi));
  if (crc) {
    // The CRC covers everything after the start byte, including the RSSI byte, which therefore has
    // to be appended before this point.
    const uint16_t c = x25_crc(f.substr(1));
    f.push_back(static_cast<char>(c & 0xFF));
    f.push_back(static_cast<char>(c >> 8));
  }
  return f;
}

std::string stick_line(const bytes& telegram) {
  auto crc_text = [](const bytes& block) {
    const uint16_t c = en13757_crc(block);
    char b[5];
    std::snprintf(b, sizeof b, "%04X", c);
    return std::string(b);
  };
  // The first block is the length byte and up to nine telegram bytes; the length counts neither
  // itself nor the CRCs. Later blocks take 16 bytes and the last one what remains: a telegram of
  // 30 bytes gives blocks of 10, 16 and 5 bytes.
  const bytes first = bytes(1, static_cast<char>(telegram.size())) + telegram.substr(0, 9);
  std::string line = "b" + to_hex(first) + crc_text(first);
  for (size_t at = 9; at < telegram.size(); at += 16) {
    const bytes block = telegram.substr(at, 16);
    line += to_hex(block) + crc_text(block);
  }
  return line;
}

fake_wmod_module::fake_wmod_module(bool over_socket) {
  if (over_socket) {
    int sv[2];
    // On failure master_ stays -1, so ok() is false and start does nothing.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return;
    master_ = sv[0];
    slave_keep_ = sv[1];
    return;
  }
  const pty_pair pp = open_pty_pair();
  master_ = pp.master;
  slave_keep_ = pp.slave_keep;
  slave_path_ = pp.slave_path;
}

int fake_wmod_module::open_peer() const {
  if (slave_path_.empty()) {
    // The caller gets a duplicate to close on its own. O_NONBLOCK belongs to the open file shared
    // by the duplicates, so it applies to slave_keep_ too, but not to the master end.
    const int fd = slave_keep_ >= 0 ? fcntl(slave_keep_, F_DUPFD_CLOEXEC, 0) : -1;
    if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    return fd;
  }
  const int fd = open(slave_path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  termios t{};
  if (fd >= 0 && tcgetattr(fd, &t) == 0) {
    // Without raw mode the terminal layer would echo, translate line ends and wait for whole
    // lines, which breaks binary frames.
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
  }
  return fd;
}

fake_wmod_module::~fake_wmod_module() {
  // The thread uses master_, so it must have ended before the descriptors are closed.
  stop();
  if (master_ >= 0) close(master_);
  if (slave_keep_ >= 0) close(slave_keep_);
}

void fake_wmod_module::link_as(const std::string& node) const { link_pty_node(slave_path_, node); }

void fake_wmod_module::set_config(const bytes& fields) {
  std::lock_guard<std::mutex> lock(mu_);
  config_ = fields;
}

void fake_wmod_module::set_device_info(const bytes& payload) {
  std::lock_guard<std::mutex> lock(mu_);
  device_info_ = payload;
}

void fake_wmod_module::silence(uint8_t endpoint, uint8_t id) {
  std::lock_guard<std::mutex> lock(mu_);
  silent_.insert({endpoint, id});
}

void fake_wmod_module::on_radio_request(std::function<std::vector<bytes>(const bytes&)> f) {
  std::lock_guard<std::mutex> lock(mu_);
  on_radio_ = std::move(f);
}

void fake_wmod_module::start() {
  // Assigning to a thread that is still joinable would terminate the program, so a second start
  // while running is ignored.
  if (running_ || master_ < 0) return;
  running_ = true;
  thread_ = std::thread([this] { run(); });
}

void fake_wmod_module::stop() {
  running_ = false;
  if (thread_.joinable()) thread_.join();
}

void fake_wmod_module::write_all(const bytes& data) {
  size_t done = 0;
  while (done < data.size() && master_ >= 0) {
    const ssize_t n = write(master_, data.data() + done, data.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
}

void fake_wmod_module::send_telegram(const bytes& telegram, std::optional<uint8_t> rssi) {
  write_all(module_frame(2, 3, telegram, rssi));
}

void fake_wmod_module::send_raw(const bytes& data) { write_all(data); }

// Called with mu_ held.
void fake_wmod_module::answer(const seen_frame& f, std::vector<bytes>& out) {
  // A frame without a CRC also has crc_ok false. Such frames are already in the record at this
  // point; they just get no answer.
  if (!f.crc_ok || silent_.count({f.endpoint(), f.id})) return;
  if (f.endpoint() == 1) {
    // The answers below carry the request's ID plus one, as does the radio answer.
    switch (f.id) {
      case 0x01: out.push_back(module_frame(1, 0x02, from_hex("00"))); break;
      case 0x03:
        // substr(1) throws on an empty string, so an empty payload leaves the configuration as it
        // was and is still acknowledged.
        if (!f.payload.empty()) config_ = f.payload.substr(1);
        out.push_back(module_frame(1, 0x04, from_hex("00")));
        break;
      case 0x05: out.push_back(module_frame(1, 0x06, config_)); break;
      case 0x0F: out.push_back(module_frame(1, 0x10, device_info_)); break;
      default: break;
    }
  } else if (f.endpoint() == 2 && f.id == 0x01) {
    out.push_back(module_frame(2, 0x02, bytes(1, static_cast<char>(radio_status_.load()))));
    // Only queued here, since mu_ is held; take runs the callback later, after this answer has
    // been written.
    radio_requests_.push_back(f.payload);
  }
}

void fake_wmod_module::take(const char* data, size_t n) {
  std::vector<bytes> replies;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // A read may end in the middle of a frame or hold several, so the unused rest waits in
    // pending_ for the next call.
    pending_.append(data, n);
    for (;;) {
      const size_t start = pending_.find(static_cast<char>(0xA5));
      if (start == bytes::npos) {
        pending_.clear();
        break;
      }
      pending_.erase(0, start);
      // The size test comes first because frame_size reads the fourth byte. An incomplete frame
      // stays at the front of the buffer.
      if (pending_.size() < 4 || pending_.size() < frame_size(pending_)) break;
      const size_t size = frame_size(pending_);
      seen_frame f;
      f.at = std::chrono::steady_clock::now();
      f.raw = pending_.substr(0, size);
      f.control = static_cast<uint8_t>(f.raw[1]);
      f.id = static_cast<uint8_t>(f.raw[2]);
      f.payload = f.raw.substr(4, static_cast<uint8_t>(f.raw[3]));
      if (f.control & 0x80) {
        const uint16_t got = static_cast<uint16_t>(static_cast<uint8_t>(f.raw[size - 2]) |
                                                   static_cast<uint8_t>(f.raw[size - 1]) << 8);
        // size - 3 leaves out the start byte and the two CRC bytes: in a frame of 9 bytes the CRC
        // covers bytes 1 to 6.
        f.crc_ok = got == x25_crc(f.raw.substr(1, size - 3));
      }
      pending_.erase(0, size);
      frames_.push_back(f);
      answer(f, replies);
    }
  }
  // Waiters wake before the replies are written, so a return from wait_frames does not mean that
  // the answer is already on the line.
  cv_.notify_all();
  for (const bytes& r : replies) write_all(r);
  // The test's answers to radio requests, outside the lock (they may look
  // at the module).
  std::vector<bytes> requests;
  std::function<std::vector<bytes>(const bytes&)> radio;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // The swap empties the queue, so each request reaches the callback once. Without a callback
    // the requests taken here are dropped.
    requests.swap(radio_requests_);
    radio = on_radio_;
  }
  if (radio)
    for (const bytes& t : requests)
      for (const bytes& b : radio(t)) write_all(b);
}

void fake_wmod_module::run() {
  char buf[512];
  while (running_) {
    pollfd p{master_, POLLIN, 0};
    // The timeout lets the loop look at running_ again, so an idle thread notices stop within
    // about 20 ms.
    const int rc = poll(&p, 1, 20);
    if (rc <= 0) continue;
    // A condition such as a hang-up makes poll return at once each time; the pause keeps the loop
    // from spinning.
    if (!(p.revents & POLLIN)) {
      usleep(5000);
      continue;
    }
    const ssize_t n = read(master_, buf, sizeof buf);
    if (n > 0) take(buf, static_cast<size_t>(n));
  }
}

std::vector<seen_frame> fake_wmod_module::frames() const {
  std::lock_guard<std::mutex> lock(mu_);
  return frames_;
}

bool fake_wmod_module::wait_frames(size_t n, int timeout_ms) const {
  std::unique_lock<std::mutex> lock(mu_);
  // The condition is tested before waiting, so frames recorded before the call count as well.
  return cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return frames_.size() >= n; });
}

size_t fake_wmod_module::count(uint8_t endpoint, uint8_t id) const {
  std::lock_guard<std::mutex> lock(mu_);
  size_t n = 0;
  for (const seen_frame& f : frames_) n += f.endpoint() == endpoint && f.id == id;
  return n;
}

void fake_wmod_module::clear() {
  std::lock_guard<std::mutex> lock(mu_);
  // Only the record is emptied: a partly received frame, the silenced requests and the
  // configuration stay.
  frames_.clear();
}

}  // namespace qovtest
