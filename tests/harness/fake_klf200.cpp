/*
 * Plays the gateway end of a framed byte protocol over a pseudo-terminal. One thread collects what
 * the daemon wrote, decode() cuts it into frames, and take() records each one, wakes the waiters
 * and sends back either a registered handler's frames or those built by answer(). Recorded frames,
 * handlers and the bad-frame count are shared with the test under mu_. Nodes and scenes are read
 * without that lock, so they have to be added before start().
 */
#include "tests/harness/fake_klf200.h"

#include <chrono>
#include <cstring>

namespace qovtest {

namespace {

// High byte first: 0xC800 is stored as C8 00.
void put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

// The field takes 64 bytes whatever the name: longer names are cut, shorter ones filled with
// zeros. The entry layouts in answer() rely on that width.
void put_name(std::vector<uint8_t>& out, const std::string& name) {
  for (size_t i = 0; i < 64; i++) out.push_back(i < name.size() ? static_cast<uint8_t>(name[i]) : 0);
}


// The nodes named in a request's count and index array at `at`.
std::vector<uint8_t> listed_nodes(const std::vector<uint8_t>& d, size_t at) {
  std::vector<uint8_t> out;
  if (at >= d.size()) return out;
  // The count byte is not taken at its word: the loop also ends with the data and after 20 nodes.
  // For data 0 1 3 5 6 and at = 2, the count is 3 but only nodes 5 and 6 are returned.
  for (size_t i = 0; i < d[at] && at + 1 + i < d.size() && i < 20; i++) out.push_back(d[at + 1 + i]);
  return out;
}

}  // namespace

// The length byte counts itself, the two command bytes and the data, but not the checksum, so it
// has room for 252 data bytes. Command 0x3001 with data 0 becomes C0 00 04 30 01 00 35 C0, where
// 35 is the XOR of 04, 30, 01 and 00.
std::string fake_klf200::encode(uint16_t command, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> body = {static_cast<uint8_t>(3 + data.size()), static_cast<uint8_t>(command >> 8),
                               static_cast<uint8_t>(command)};
  body.insert(body.end(), data.begin(), data.end());
  uint8_t sum = 0;
  for (uint8_t b : body) sum ^= b;
  body.push_back(sum);
  std::string out = "\xC0";
  // The zero byte is appended on its own because a string literal ends at its first NUL when
  // converted. It lies outside length and checksum, and decode() skips it.
  out += '\0';
  for (uint8_t b : body) {
    // Escaping comes after the checksum, which therefore covers the plain bytes. It keeps 0xC0 out
    // of the body, so that value can only be a delimiter.
    if (b == 0xC0)
      out += "\xDB\xDC";
    else if (b == 0xDB)
      out += "\xDB\xDD";
    else
      out += static_cast<char>(b);
  }
  return out + "\xC0";
}

std::vector<klf_frame> fake_klf200::decode(const std::string& stream, std::string* rest, int* bad) {
  std::vector<klf_frame> out;
  size_t pos = 0;
  for (;;) {
    const size_t open = stream.find('\xC0', pos);
    if (open == std::string::npos) {
      // Without an opening delimiter the remaining bytes cannot start a frame and are dropped.
      pos = stream.size();
      break;
    }
    const size_t close = stream.find('\xC0', open + 1);
    if (close == std::string::npos) {
      // An unfinished frame stays in the rest from its opening delimiter on, so the next call can
      // complete it.
      pos = open;
      break;
    }
    // The shortest frame has five bytes between its delimiters (zero, length, two command bytes,
    // checksum), which puts them 6 apart.
    if (close - open < 6) {  // no frame between: the closing one may open the next
      pos = close;
      continue;
    }
    std::vector<uint8_t> body;
    // Starts at open + 2 to pass over the delimiter and the zero byte. An escape byte directly
    // before the closing delimiter has no partner and is kept as it is.
    for (size_t i = open + 2; i < close; i++) {
      uint8_t b = static_cast<uint8_t>(stream[i]);
      if (b == 0xDB && i + 1 < close) {
        const uint8_t n = static_cast<uint8_t>(stream[++i]);
        b = n == 0xDC ? 0xC0 : n == 0xDD ? 0xDB : n;
      }
      body.push_back(b);
    }
    pos = close + 1;
    uint8_t sum = 0;
    for (size_t i = 0; i + 1 < body.size(); i++) sum ^= body[i];
    // The size test comes first so that the slices below have a command and a checksum to cut off.
    // In the example at encode(), length 4 plus 1 equals the five body bytes. A frame that fails
    // is counted and consumed, and decoding goes on behind it.
    if (body.size() < 4 || body[0] + 1u != body.size() || sum != body.back()) {
      if (bad) (*bad)++;
      continue;
    }
    klf_frame f;
    f.command = static_cast<uint16_t>(body[1] << 8 | body[2]);
    f.data.assign(body.begin() + 3, body.end() - 1);
    out.push_back(f);
  }
  // Written last because run() passes the same string as stream and rest; an earlier assignment
  // would change the input while it is being read.
  if (rest) *rest = stream.substr(pos);
  return out;
}

fake_klf200::fake_klf200(std::string password) : password_(std::move(password)) {}

fake_klf200::~fake_klf200() { stop(); }

void fake_klf200::on(uint16_t command, std::function<std::vector<klf_frame>(const klf_frame&)> handler) {
  std::lock_guard<std::mutex> lock(mu_);
  handlers_[command] = std::move(handler);
}

void fake_klf200::start() {
  if (running_ || !ok()) return;
  pty_.start();
  // Set before the thread exists, since run() leaves its loop as soon as it finds the flag false.
  running_ = true;
  thread_ = std::thread([this] { run(); });
}

// The thread is joined before the pseudo-terminal is stopped, because run() and the replies it
// sends still use it.
void fake_klf200::stop() {
  running_ = false;
  if (thread_.joinable()) thread_.join();
  pty_.stop();
}

void fake_klf200::run() {
  // pty_.bytes() returns the whole history, so seen marks how much of it has already gone into
  // pending.
  size_t seen = 0;
  std::string pending;
  while (running_) {
    if (!pty_.wait_bytes(seen + 1, 20)) continue;
    const std::string all = pty_.bytes();
    pending += all.substr(seen);
    seen = all.size();
    int bad = 0;
    std::vector<klf_frame> got = decode(pending, &pending, &bad);
    {
      std::lock_guard<std::mutex> lock(mu_);
      bad_ += bad;
    }
    for (const klf_frame& f : got) take(f);
  }
}

void fake_klf200::take(const klf_frame& f) {
  // The handler is copied under the lock and called after its release, so it may itself call
  // frames() or on(). The frame is recorded before any reply goes out, which means wait_command()
  // can return while the answer is still to be sent.
  std::function<std::vector<klf_frame>(const klf_frame&)> handler;
  {
    std::lock_guard<std::mutex> lock(mu_);
    frames_.push_back(f);
    auto it = handlers_.find(f.command);
    if (it != handlers_.end()) handler = it->second;
  }
  cv_.notify_all();
  // A registered handler replaces answer() completely; if it returns no frames, the daemon gets no
  // reply.
  for (const klf_frame& reply : handler ? handler(f) : answer(f)) send(reply.command, reply.data);
}

std::vector<klf_frame> fake_klf200::answer(const klf_frame& f) {
  const std::vector<uint8_t>& d = f.data;
  std::vector<klf_frame> out;
  switch (f.command) {
    case 0x3000: {  // password: the 32-byte field, zero-padded
      std::vector<uint8_t> want(32, 0);
      // The password is cut at 32 bytes, and the request must match the whole padded field, length
      // included, to get status 0; otherwise the status is 1.
      std::memcpy(want.data(), password_.data(), std::min<size_t>(password_.size(), 32));
      out.push_back({0x3001, {static_cast<uint8_t>(d == want ? 0 : 1)}});
      break;
    }
    case 0x2000: out.push_back({0x2001, {}}); break;
    case 0x0008: out.push_back({0x0009, {0, 2, 0, 0, 71, 0, 6, 14, 3}}); break;
    case 0x000C: out.push_back({0x000D, {2, 0x80, 0, 0, 0, 0}}); break;
    case 0x0240: out.push_back({0x0241, {}}); break;
    case 0x0202: {
      // With no nodes a single 0x0000 frame takes the place of the confirmation, the entries and
      // the end frame.
      if (nodes_.empty()) {
        out.push_back({0x0000, {1}});
        break;
      }
      out.push_back({0x0203, {0, static_cast<uint8_t>(nodes_.size())}});
      for (const klf_node& n : nodes_) {
        std::vector<uint8_t> e = {n.id, 0, 0, 0};  // index, order, placement
        put_name(e, n.name);
        e.push_back(0);  // velocity
        put16(e, n.type);
        e.push_back(n.product_group);
        e.push_back(n.product_type);
        e.push_back(n.variation);
        e.push_back(0);  // power mode
        e.push_back(0);  // build number
        e.insert(e.end(), n.serial, n.serial + 8);
        // The fields above fill 84 bytes (4 + 64 + 1 + 2 + 3 + 2 + 8); 40 zeros bring the entry to
        // 124.
        e.resize(124, 0);
        out.push_back({0x0204, e});
      }
      out.push_back({0x0205, {}});
      break;
    }
    case 0x0200: {
      const uint8_t id = d.empty() ? 0 : d[0];
      out.push_back({0x0201, {0, id}});
      break;
    }
    case 0x040C: {
      out.push_back({0x040D, {static_cast<uint8_t>(scenes_.size())}});
      if (scenes_.empty()) break;
      // All scenes share one frame: a count, 65 bytes for each scene and the closing zero, so two
      // scenes make 132 bytes.
      std::vector<uint8_t> e = {static_cast<uint8_t>(scenes_.size())};
      for (const klf_scene& s : scenes_) {
        e.push_back(s.id);
        put_name(e, s.name);
      }
      e.push_back(0);  // none remaining
      out.push_back({0x040E, e});
      break;
    }
    case 0x040F: {
      // A request without data is read as one for id 0.
      const uint8_t id = d.empty() ? 0 : d[0];
      const klf_scene* scene = nullptr;
      for (const klf_scene& s : scenes_)
        if (s.id == id) scene = &s;
      if (!scene) {
        // An unknown scene gets status 2 and no 0x0411 frame after it.
        out.push_back({0x0410, {2, id}});
        break;
      }
      out.push_back({0x0410, {0, id}});
      std::vector<uint8_t> e = {id};
      put_name(e, scene->name);
      e.push_back(static_cast<uint8_t>(scene->items.size()));
      for (const auto& [node, param, value] : scene->items) {
        e.push_back(node);
        e.push_back(param);
        put16(e, value);
      }
      e.push_back(0);
      out.push_back({0x0411, e});
      break;
    }
    case 0x0229: out.push_back({0x022A, {0, 0}}); out.push_back({0x022C, {}}); break;
    // The first two data bytes are the session and are echoed; with fewer than two, both are sent
    // as zero.
    case 0x0300: out.push_back({0x0301, {d.size() > 1 ? d[0] : uint8_t{0}, d.size() > 1 ? d[1] : uint8_t{0}, 1}}); break;
    case 0x0305: {  // status: confirmed, then the current position of each node
      out.push_back({0x0306, {d.size() > 1 ? d[0] : uint8_t{0}, d.size() > 1 ? d[1] : uint8_t{0}, 1}});
      // The node count is at 2 and its 20 slots take 3 to 22, which puts the type at 23. Shorter
      // requests count as type 3.
      const uint8_t type = d.size() > 23 ? d[23] : 3;
      for (uint8_t node : listed_nodes(d, 2)) {
        // Stays in the reply when the requested id is not among nodes_.
        uint16_t pos = 0xF7FF;
        for (const klf_node& n : nodes_)
          if (n.id == node) pos = n.position;
        // d[0] and d[1] exist here, since listed_nodes() returns a node only when the data has at
        // least four bytes.
        std::vector<uint8_t> e = {d[0], d[1], 0, node, 0, 1, type};
        if (type == 1) {
          e.push_back(1);
          e.push_back(0);
          put16(e, pos);
          e.resize(59, 0);
        } else {
          put16(e, pos);
          put16(e, pos);
          put16(e, 0);
          e.insert(e.end(), {0, 0, 0, 0, 1});
        }
        out.push_back({0x0307, e});
      }
      out.push_back({0x0304, {d.size() > 1 ? d[0] : uint8_t{0}, d.size() > 1 ? d[1] : uint8_t{0}}});
      break;
    }
    case 0x0312: {
      out.push_back({0x0313, {d.size() > 1 ? d[0] : uint8_t{0}, d.size() > 1 ? d[1] : uint8_t{0}, 1}});
      // The end frame follows the confirmation at once, with no report for any node in between.
      out.push_back({0x0304, {d.size() > 1 ? d[0] : uint8_t{0}, d.size() > 1 ? d[1] : uint8_t{0}}});
      break;
    }
    default:  // confirmed
      // Any other command is confirmed under the next number, so 0x0100 is answered by 0x0101 with
      // a zero byte.
      out.push_back({static_cast<uint16_t>(f.command + 1), {0}});
      break;
  }
  return out;
}

std::vector<klf_frame> fake_klf200::frames() const {
  std::lock_guard<std::mutex> lock(mu_);
  return frames_;
}

std::vector<uint16_t> fake_klf200::commands() const {
  std::vector<uint16_t> out;
  for (const klf_frame& f : frames()) out.push_back(f.command);
  return out;
}

std::string fake_klf200::bytes() const { return pty_.bytes(); }

int fake_klf200::bad_frames() const {
  std::lock_guard<std::mutex> lock(mu_);
  return bad_;
}

// Counts over all frames since construction, so it returns at once when enough came before the
// call. On timeout the result is that of a final count.
bool fake_klf200::wait_command(uint16_t command, int timeout_ms, size_t times) const {
  std::unique_lock<std::mutex> lock(mu_);
  return cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
    size_t n = 0;
    for (const klf_frame& f : frames_) n += f.command == command;
    return n >= times;
  });
}

klf_frame fake_klf200::last(uint16_t command) const {
  std::lock_guard<std::mutex> lock(mu_);
  for (auto it = frames_.rbegin(); it != frames_.rend(); ++it)
    if (it->command == command) return *it;
  return {};
}

void fake_klf200::send(uint16_t command, const std::vector<uint8_t>& data) { pty_.send_bytes(encode(command, data)); }

void fake_klf200::send_raw(const std::string& bytes) { pty_.send_bytes(bytes); }

// Builds 20 bytes: node and state, two positions, four fillers of 0xF7FF, the remaining time and
// the stamp. The order and widths are the layout of the frame.
void fake_klf200::send_position(uint8_t node, uint8_t state, uint16_t current, uint16_t target, uint16_t remaining) {
  std::vector<uint8_t> e = {node, state};
  put16(e, current);
  put16(e, target);
  for (int i = 0; i < 4; i++) put16(e, 0xF7FF);
  put16(e, remaining);
  e.insert(e.end(), {0, 0, 0, 0});  // time stamp
  send(0x0211, e);
}

void fake_klf200::send_run_status(uint16_t session, uint8_t node, uint16_t value, uint8_t run_status, uint8_t reply) {
  std::vector<uint8_t> e;
  put16(e, session);
  e.push_back(1);  // status id
  e.push_back(node);
  e.push_back(0);  // main parameter
  put16(e, value);
  e.push_back(run_status);
  e.push_back(reply);
  e.insert(e.end(), {0, 0, 0, 0});
  send(0x0302, e);
}

void fake_klf200::send_session_finished(uint16_t session) {
  std::vector<uint8_t> e;
  put16(e, session);
  send(0x0304, e);
}

}  // namespace qovtest
