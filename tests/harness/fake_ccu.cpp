/*
 * Imitates four BIN-RPC servers and, when a script handler is set before start(), an HTTP script
 * server, all on loopback and in one background thread. loop() polls the sockets and gathers input
 * per connection; rpc_input() cuts whole messages out of it, and handle_message() records them and
 * picks the answer. Records, answers and subscriptions are shared with the test's threads under
 * mu_, and cv_ wakes waiters when a record is added. Connections belong to the loop thread alone.
 * Calls into the daemon run on the caller's thread, and events go to the URL that the last init
 * call named.
 */
#include "tests/harness/fake_ccu.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "tests/harness/raw_rpc_client.h"

namespace qovtest {

constexpr size_t max_input = 16u << 20;  // a peer sending more is cut off
// The listener index after the four processes. A connection's kind is this same index, and kinds
// below it are cast to CcuProcess.
constexpr int script_kind = 4;

// The steady clock does not jump when the system time is set, so the answer and idle timers stay
// right.
long long steady_now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

const char* process_name(CcuProcess p) {
  switch (p) {
    case CcuProcess::Wired: return "BidCos-Wired";
    case CcuProcess::Rf: return "BidCos-RF";
    case CcuProcess::System: return "System";
    case CcuProcess::Logic: return "ReGaHss";
  }
  return "?";
}

static int index_of(CcuProcess p) { return static_cast<int>(p); }

// The fields are written without escaping, so they must already be valid XML text.
bool write_interfaces_file(const std::string& sysroot, const std::vector<InterfaceEntry>& entries) {
  std::filesystem::path dir = std::filesystem::path(sysroot) / "usr/local/etc/config";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  std::ofstream f(dir / "InterfacesList.xml", std::ios::binary | std::ios::trunc);
  if (!f) return false;
  f << "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<interfaces v=\"1.0\">\n";
  for (const auto& e : entries)
    f << "\t<ipc>\n\t\t<name>" << e.name << "</name>\n\t\t<url>" << e.url << "</url>\n\t\t<info>" << e.info
      << "</info>\n\t</ipc>\n";
  f << "</interfaces>\n";
  // Flushing first makes a failed write show in the result.
  return static_cast<bool>(f.flush());
}

std::optional<std::pair<std::string, uint16_t>> url_host_port(const std::string& url) {
  size_t start = url.find("://");
  if (start == std::string::npos) return std::nullopt;
  start += 3;
  size_t colon = url.find(':', start);
  if (colon == std::string::npos) return std::nullopt;
  unsigned long port = 0;
  size_t n = colon + 1;
  for (; n < url.size() && url[n] >= '0' && url[n] <= '9'; n++) port = port * 10 + (url[n] - '0');
  if (n == colon + 1 || port == 0 || port > 65535) return std::nullopt;
  return std::make_pair(url.substr(start, colon - start), static_cast<uint16_t>(port));
}

FakeCcu::FakeCcu() : FakeCcu(Options{}) {}
FakeCcu::FakeCcu(Options o) : opt_(o) {}
FakeCcu::~FakeCcu() { stop(); }

bool FakeCcu::start() {
  // A second start while the thread runs changes nothing and reports success.
  if (thread_.joinable()) return true;
  // The order must follow the values of CcuProcess, since port() indexes ports_ with them.
  uint16_t wanted[4] = {opt_.wired_port, opt_.rf_port, opt_.system_port, opt_.logic_port};
  bool ok = pipe2(wake_, O_CLOEXEC) == 0;
  for (int n = 0; ok && n < 4; n++) {
    ports_[n] = wanted[n];
    listen_fds_[n] = listen_loopback(ports_[n]);
    ok = listen_fds_[n] >= 0;
  }
  if (ok && script_handler_) {
    script_port_ = opt_.script_port;
    listen_fds_[script_kind] = listen_loopback(script_port_);
    ok = listen_fds_[script_kind] >= 0;
  }
  if (!ok) {
    // No thread exists yet at this point, so stop() just closes the descriptors opened so far.
    stop();
    return false;
  }
  thread_ = std::thread([this] { loop(); });
  return true;
}

void FakeCcu::stop() {
  if (thread_.joinable()) {
    // The byte wakes poll() in loop(), which then ends. The descriptors are closed only after the
    // join, so the loop never polls a closed one, and setting them to -1 lets stop() run twice.
    char c = 0;
    (void)!write(wake_[1], &c, 1);
    thread_.join();
  }
  for (int& fd : listen_fds_) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  for (int& fd : wake_) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
}

uint16_t FakeCcu::port(CcuProcess p) const { return ports_[index_of(p)]; }

std::string FakeCcu::url(CcuProcess p) const { return "xmlrpc_bin://127.0.0.1:" + std::to_string(port(p)); }

// Logic is not listed here; its port is passed on through write_rega_conf().
std::vector<InterfaceEntry> FakeCcu::interface_entries() const {
  std::vector<InterfaceEntry> out;
  for (CcuProcess p : {CcuProcess::Wired, CcuProcess::Rf, CcuProcess::System})
    out.push_back({process_name(p), url(p), process_name(p)});
  return out;
}

bool FakeCcu::write_interfaces_list(const std::string& sysroot, const std::vector<InterfaceEntry>& extra) const {
  auto entries = interface_entries();
  entries.insert(entries.end(), extra.begin(), extra.end());
  return write_interfaces_file(sysroot, entries);
}

bool FakeCcu::write_rega_conf(const std::string& sysroot) const {
  std::filesystem::path dir = std::filesystem::path(sysroot) / "etc";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  std::ofstream f(dir / "rega.conf", std::ios::trunc);
  if (script_port_) f << "HttpListenerPort=" << script_port_ << "\n";
  f << "XmlRpcServerPort=" << port(CcuProcess::Logic) << "\n";
  return static_cast<bool>(f.flush());
}

// ---- answers and records ----

void FakeCcu::set_device_list(std::vector<Value> descriptions) {
  std::lock_guard<std::mutex> l(mu_);
  device_list_ = std::move(descriptions);
}

void FakeCcu::set_answer(const std::string& method, const Value& result) {
  set_answer_bytes(method, encode_response(result));
}

void FakeCcu::set_fault(const std::string& method, int32_t code, const std::string& text) {
  set_answer_bytes(method, encode_fault(code, text));
}

// The answer applies to the method in all processes. Empty bytes make the method go unanswered,
// because rpc_input() sends nothing for them.
void FakeCcu::set_answer_bytes(const std::string& method, Bytes raw) {
  std::lock_guard<std::mutex> l(mu_);
  answers_[method] = std::move(raw);
}

void FakeCcu::clear_answers() {
  std::lock_guard<std::mutex> l(mu_);
  answers_.clear();
}

std::vector<RecordedCall> FakeCcu::calls() const {
  std::lock_guard<std::mutex> l(mu_);
  return calls_;
}

std::vector<RecordedCall> FakeCcu::calls(CcuProcess p, const std::string& method) const {
  std::lock_guard<std::mutex> l(mu_);
  std::vector<RecordedCall> out;
  for (const auto& c : calls_)
    if (c.process == p && c.method == method) out.push_back(c);
  return out;
}

std::vector<RecordedEvent> FakeCcu::events() const {
  std::lock_guard<std::mutex> l(mu_);
  return events_;
}

std::vector<std::string> FakeCcu::errors() const {
  std::lock_guard<std::mutex> l(mu_);
  return errors_;
}

void FakeCcu::clear_records() {
  std::lock_guard<std::mutex> l(mu_);
  calls_.clear();
  events_.clear();
  errors_.clear();
}

// Counts the records since the last clear_records(), including those made before this call, so a
// call that came early is not missed. The wait releases mu_, which lets the loop thread add more.
bool FakeCcu::wait_calls(CcuProcess p, const std::string& method, size_t count, int timeout_ms) const {
  std::unique_lock<std::mutex> l(mu_);
  return cv_.wait_for(l, std::chrono::milliseconds(timeout_ms), [&] {
    size_t n = 0;
    for (const auto& c : calls_) n += c.process == p && c.method == method;
    return n >= count;
  });
}

bool FakeCcu::wait_events(size_t count, int timeout_ms) const {
  std::unique_lock<std::mutex> l(mu_);
  return cv_.wait_for(l, std::chrono::milliseconds(timeout_ms), [&] { return events_.size() >= count; });
}

std::optional<FakeCcu::Subscription> FakeCcu::subscription(CcuProcess p) const {
  std::lock_guard<std::mutex> l(mu_);
  return subs_[index_of(p)];
}

// Reads device_list_ without locking: handle_message() already holds mu_, and taking it again
// would deadlock.
Value FakeCcu::default_answer(const Message& m) const {
  if (m.method == "listDevices") return v_array(device_list_);
  if (m.method == "system.multicall") {
    // One result per inner call, as the daemon sends its events.
    size_t n = !m.params.empty() && m.params[0].tag == Tag::Array ? m.params[0].items.size() : 0;
    return v_array(std::vector<Value>(n, v_str("")));
  }
  return v_str("");  // init, event, newDevices, deleteDevices, updateDevice, replaceDevice, ...
}

Bytes FakeCcu::handle_message(CcuProcess p, const Bytes& raw) {
  std::string why;
  auto m = decode_message(raw, &why);
  if (m && m->type != MSG_REQUEST) why = "not a request: type " + std::to_string(m->type);
  // An undecodable message or another type is noted with its first 64 bytes in hex. The empty
  // return means no answer, while the connection stays open.
  if (!m || m->type != MSG_REQUEST) {
    std::lock_guard<std::mutex> l(mu_);
    errors_.push_back(std::string(process_name(p)) + ": " + why + ": " + to_hex(raw.substr(0, 64)));
    cv_.notify_all();
    return {};
  }
  RecordedCall call{p, m->method, m->params};
  std::vector<RecordedEvent> got;
  for (auto& e : events_of(*m)) got.push_back({p, std::move(e)});
  Bytes answer;
  {
    // Subscription, call and events change under one lock, so a test that waited for the init call
    // with wait_calls() finds the subscription already set.
    std::lock_guard<std::mutex> l(mu_);
    if (m->method == "init" && !m->params.empty() && m->params[0].tag == Tag::String) {
      auto& sub = subs_[index_of(p)];
      std::string id = m->params.size() > 1 && m->params[1].tag == Tag::String ? m->params[1].s : "";
      // An init with an empty or absent id ends the subscription.
      if (id.empty())
        sub.reset();
      else
        sub = Subscription{m->params[0].s, id};
    }
    calls_.push_back(call);
    events_.insert(events_.end(), got.begin(), got.end());
    auto fixed = answers_.find(m->method);
    answer = fixed != answers_.end() ? fixed->second : encode_response(default_answer(*m));
    cv_.notify_all();
  }
  // Callbacks run without the lock, so they may use calls() or set_answer(). They run on the loop
  // thread before the answer goes out: a slow one holds up every connection, and stop() must not
  // be called from one.
  if (on_call_) on_call_(call);
  if (on_event_)
    for (const auto& e : got) on_event_(e);
  return answer;
}

// ---- the loop ----

bool FakeCcu::rpc_input(Conn& c) {
  CcuProcess p = static_cast<CcuProcess>(c.kind);
  // One read may bring several messages or only part of one; the rest stays in c.in for the next
  // read. Eight bytes are the header that frame_size() needs.
  while (c.in.size() >= 8) {
    auto size = frame_size(c.in);
    if (!size || *size > max_input) {
      std::lock_guard<std::mutex> l(mu_);
      errors_.push_back(std::string(process_name(p)) + ": not a BIN-RPC message: " + to_hex(c.in.substr(0, 64)));
      cv_.notify_all();
      return false;
    }
    if (c.in.size() < *size) break;
    Bytes msg = c.in.substr(0, *size);
    c.in.erase(0, *size);
    Bytes answer = handle_message(p, msg);
    if (answer.empty()) continue;
    if (opt_.answer_delay_ms > 0) {
      // The busy time is shared by all connections, as if one worker answered: with a delay of
      // 200, two messages arriving at 1000 are answered at 1200 and 1400. serve_timers() sends
      // them.
      busy_until_ms_ = std::max(busy_until_ms_, steady_now_ms()) + opt_.answer_delay_ms;
      c.delayed.emplace_back(busy_until_ms_, std::move(answer));
      continue;
    }
    // The daemon closes a delivery once its answer has come: a failed
    // answer is normal when it gave up waiting.
    write_all(c.fd, answer);
  }
  return true;
}

// Gives head plus body, or nullopt until the blank line is in. For "POST / HTTP/1.1" with
// "Content-Length: 5" the blank line is found at 34, so the size is 34 + 4 + 5 = 43. Without that
// header the body counts as empty.
static std::optional<size_t> http_request_size(const std::string& in) {
  size_t head = in.find("\r\n\r\n");
  if (head == std::string::npos) return std::nullopt;
  size_t length = 0;
  for (size_t line = 0; line < head;) {
    size_t end = in.find("\r\n", line);
    std::string h = in.substr(line, end - line);
    for (auto& ch : h) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
    if (h.rfind("content-length:", 0) == 0) length = std::strtoul(h.c_str() + 15, nullptr, 10);
    line = end + 2;
  }
  return head + 4 + length;
}

bool FakeCcu::http_input(Conn& c) {
  auto size = http_request_size(c.in);
  // An incomplete request keeps the connection open until max_input is reached.
  if (!size || c.in.size() < *size) return c.in.size() < max_input;
  write_all(c.fd, script_handler_(c.in.substr(0, *size)));
  return false;  // one request per connection
}

// Sends the answers that are due, closes idle connections and returns the time until the next such
// moment as poll() takes it: -1 when nothing is pending.
int FakeCcu::serve_timers() {
  const long long now = steady_now_ms();
  long long next = -1;
  auto sooner = [&](long long t) { next = next < 0 ? t : std::min(next, t); };
  // Going backwards lets an entry be erased without shifting those still to be visited.
  for (size_t n = conns_.size(); n-- > 0;) {
    Conn& c = conns_[n];
    while (!c.delayed.empty() && c.delayed.front().first <= now) {
      write_all(c.fd, c.delayed.front().second);
      c.delayed.erase(c.delayed.begin());
    }
    if (!c.delayed.empty()) sooner(c.delayed.front().first);
    // A connection with a partial message or a waiting answer is not idle, and script connections
    // have no idle limit.
    if (opt_.idle_close_ms <= 0 || c.kind == script_kind || !c.in.empty() || !c.delayed.empty()) continue;
    if (now - c.last_input_ms >= opt_.idle_close_ms) {
      close(c.fd);
      conns_.erase(conns_.begin() + static_cast<long>(n));
    } else {
      sooner(c.last_input_ms + opt_.idle_close_ms);
    }
  }
  return next < 0 ? -1 : static_cast<int>(std::max(1LL, next - now));
}

void FakeCcu::loop() {
  std::vector<pollfd> pfds;
  for (;;) {
    const int wait_ms = serve_timers();
    pfds.clear();
    pfds.push_back({wake_[0], POLLIN, 0});
    for (int fd : listen_fds_)
      if (fd >= 0) pfds.push_back({fd, POLLIN, 0});
    size_t first_conn = pfds.size();
    for (const auto& c : conns_) pfds.push_back({c.fd, POLLIN, 0});
    if (poll(pfds.data(), pfds.size(), wait_ms) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (pfds[0].revents) break;
    // Connections first: the indexes of pfds match conns_ only until accepts append.
    for (size_t n = conns_.size(); n-- > 0;) {
      // Backwards again: erasing entry n moves only later ones, so the lower indexes still match
      // pfds.
      if (!pfds[first_conn + n].revents) continue;
      Conn& c = conns_[n];
      char buf[65536];
      ssize_t got = read(c.fd, buf, sizeof buf);
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      bool keep = got > 0;
      if (keep) {
        c.last_input_ms = steady_now_ms();
        c.in.append(buf, static_cast<size_t>(got));
        keep = c.kind == script_kind ? http_input(c) : rpc_input(c);
      }
      if (!keep) {
        close(c.fd);
        conns_.erase(conns_.begin() + static_cast<long>(n));
      }
    }
    for (size_t n = 1; n < first_conn; n++) {
      if (!pfds[n].revents) continue;
      int fd = accept4(pfds[n].fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd < 0) continue;
      // The position of the listener gives the kind; the search ends because pfds was filled from
      // the same array.
      int kind = 0;
      while (listen_fds_[kind] != pfds[n].fd) kind++;
      conns_.push_back({fd, kind, {}, steady_now_ms(), {}});
    }
  }
  // The loop thread closes its own connections, so clients see the end once stop() returns.
  for (auto& c : conns_) close(c.fd);
  conns_.clear();
}

// ---- calls into the daemon ----

std::optional<Message> FakeCcu::call_daemon(uint16_t daemon_port, const std::string& method,
                                            const std::vector<Value>& params, int timeout_ms) const {
  return rpc_exchange(daemon_port, encode_request(method, params), timeout_ms);
}

std::optional<Message> FakeCcu::init_daemon(uint16_t daemon_port, CcuProcess p, const std::string& id,
                                            int timeout_ms) const {
  return call_daemon(daemon_port, "init", {v_str(url(p)), v_str(id)}, timeout_ms);
}

bool FakeCcu::send_events_to_daemon(CcuProcess p, std::vector<Event> events, int timeout_ms) const {
  // Needs an earlier init from the daemon for this process; without a subscription there is no
  // address to send to.
  auto sub = subscription(p);
  if (!sub) return false;
  auto target = url_host_port(sub->url);
  if (!target) return false;
  for (auto& e : events)
    if (e.interface_id.empty()) e.interface_id = sub->id;
  RawRpcClient c;
  uint16_t port = target->second;
  if (!c.connect(port, timeout_ms, target->first) || !c.send(encode_event_multicall(events))) return false;
  // One message is awaited per event although all go out in one multicall: three events need three
  // answers. An empty list is sent too and waits for none.
  for (size_t n = 0; n < events.size(); n++)
    if (!c.read_message(timeout_ms)) return false;
  return true;
}

}  // namespace qovtest
