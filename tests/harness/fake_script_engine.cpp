/*
 * Serves HTTP requests on a loopback port and answers each from a tiny script interpreter or with
 * fixed bytes. The thread accepts a connection, reads the request, records it and picks the reply
 * under mu_, waits out the configured delay and sends. Connections are handled one after another,
 * so a delay also holds up those behind it. A byte written to the stop pipe ends the thread, which
 * has to happen before the descriptors are closed.
 */
#include "tests/harness/fake_script_engine.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <utility>

FakeScriptEngine::FakeScriptEngine() {
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  // The port is left at zero, so the system picks a free one; getsockname() reads it back for
  // port(). The socket already listens when the constructor returns, so a client can connect
  // before the thread reaches its first poll.
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(listen_fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  listen(listen_fd_, 64);
  socklen_t len = sizeof sa;
  getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&sa), &len);
  port_ = ntohs(sa.sin_port);
  if (pipe2(stop_pipe_, O_CLOEXEC) != 0) stop_pipe_[0] = stop_pipe_[1] = -1;
  thread_ = std::thread([this] { serve(); });
}

FakeScriptEngine::~FakeScriptEngine() {
  // Wakes the poll in serve(), which has no timeout. The join comes before the closes because the
  // thread uses listen_fd_ and adds to held_.
  if (stop_pipe_[1] >= 0) (void)!write(stop_pipe_[1], "x", 1);
  thread_.join();
  for (int fd : held_) close(fd);
  close(listen_fd_);
  close(stop_pipe_[0]);
  close(stop_pipe_[1]);
}

void FakeScriptEngine::set_reply(std::string raw, bool close_after) {
  std::lock_guard<std::mutex> lock(mu_);
  // Nothing sets this back, so after the first fixed reply the scripts are no longer run.
  canned_ = true;
  reply_ = std::move(raw);
  close_after_ = close_after;
}

std::vector<std::string> FakeScriptEngine::requests() {
  std::lock_guard<std::mutex> lock(mu_);
  return requests_;
}

void FakeScriptEngine::clear_requests() {
  std::lock_guard<std::mutex> lock(mu_);
  requests_.clear();
}

std::vector<std::string> FakeScriptEngine::scripts() {
  std::vector<std::string> out;
  for (const std::string& r : requests()) {
    size_t body = r.find("\r\n\r\n");
    // A request without a complete head gives an empty entry, which keeps the positions in step
    // with requests().
    out.push_back(body == std::string::npos ? "" : r.substr(body + 4));
  }
  return out;
}

std::string FakeScriptEngine::answer_body(const std::string& output, bool done) {
  return output + "<xml><exec>/tclrega.exe</exec><sessionId></sessionId><httpUserAgent></httpUserAgent>" +
         (done ? "<id>DONE</id>" : "<id></id>") + "</xml>";
}

std::string FakeScriptEngine::http_reply(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

void FakeScriptEngine::serve() {
  for (;;) {
    pollfd p[2] = {{listen_fd_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    if (poll(p, 2, -1) < 0) continue;
    // Looked at before the listener, so a waiting connection does not delay the shutdown.
    if (p[1].revents) return;
    if (!(p[0].revents & POLLIN)) continue;
    int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) handle(fd);
  }
}

// Reads until the head is complete and the declared body has arrived, the
// peer stops sending for two seconds, or it closes.
static std::string read_request(int fd) {
  std::string in;
  char buf[4096];
  for (;;) {
    size_t head_end = in.find("\r\n\r\n");
    if (head_end != std::string::npos) {
      size_t want = 0;
      // Keeps the line break of the last header. The scan starts behind the first line break and
      // so skips the request line; behind the last one it compares against the string's end and
      // finds nothing.
      std::string head = in.substr(0, head_end + 2);
      for (size_t at = 0; (at = head.find("\r\n", at)) != std::string::npos;) {
        at += 2;
        // Header names are matched in any case, and strtoul() skips the blanks before the number.
        if (strncasecmp(head.c_str() + at, "Content-Length:", 15) == 0)
          want = std::strtoul(head.c_str() + at + 15, nullptr, 10);
      }
      // With head_end 40 and a declared length of 12, the request is complete at 56 bytes.
      if (in.size() >= head_end + 4 + want) return in;
    }
    pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, 2000) <= 0) return in;
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return in;
    in.append(buf, static_cast<size_t>(n));
  }
}

static void send_all(int fd, const std::string& s) {
  size_t done = 0;
  while (done < s.size()) {
    ssize_t w = send(fd, s.data() + done, s.size() - done, MSG_NOSIGNAL);
    // A peer that has gone ends the sending quietly; MSG_NOSIGNAL turns the signal into an error
    // return.
    if (w <= 0) return;
    done += static_cast<size_t>(w);
  }
}

void FakeScriptEngine::handle(int fd) {
  std::string request = read_request(fd);
  bool canned, close_after;
  std::string reply;
  {
    // Reply and closing mode are copied together with the recording, so a set_reply() during the
    // delay affects later requests only.
    std::lock_guard<std::mutex> lock(mu_);
    requests_.push_back(request);
    canned = canned_;
    close_after = close_after_;
    reply = reply_;
  }
  if (!canned) {
    size_t body = request.find("\r\n\r\n");
    reply = http_reply(run_script(body == std::string::npos ? "" : request.substr(body + 4)));
  }
  // The lock is free by now, so the test can see the request while the answer is still held back.
  if (delay_ms_ > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms_.load()));
  send_all(fd, reply);
  if (close_after) {
    shutdown(fd, SHUT_RDWR);
    close(fd);
  } else {
    // The descriptor stays open until the destructor closes it. With an empty reply, this is what
    // set_silent() amounts to.
    held_.push_back(fd);
  }
}

namespace {
// The casts to unsigned char are needed because isspace() is undefined for negative values, which
// a plain char above 127 can have.
std::string trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) b++;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) e--;
  return s.substr(b, e - b);
}

// A list instead of a map, so the listing shows the variables in the order of their first
// assignment. The pointer from find() is valid only until the list grows.
struct script_vars {
  std::vector<std::pair<std::string, std::string>> list;
  std::string* find(const std::string& name) {
    for (auto& v : list)
      if (v.first == name) return &v.second;
    return nullptr;
  }
  // The value of a quoted text, a number or a variable.
  std::string eval(const std::string& expr) {
    std::string x = trim(expr);
    // Quoted text is tried first, so "a" is the letter even if a variable a exists. A name that is
    // not set yields its own text.
    if (x.size() >= 2 && x.front() == '"' && x.back() == '"') return x.substr(1, x.size() - 2);
    if (std::string* v = find(x)) return *v;
    return x;
  }
};

// Statements separated by ';' outside double quotes.
std::vector<std::string> statements(const std::string& script) {
  std::vector<std::string> out;
  std::string cur;
  bool quoted = false;
  for (char c : script) {
    // The quotes stay in the statement for eval() to strip. Write("a;b") therefore remains one
    // statement.
    if (c == '"') quoted = !quoted;
    if (c == ';' && !quoted) {
      out.push_back(trim(cur));
      cur.clear();
    } else {
      cur += c;
    }
  }
  // The last statement needs no ';' behind it. Empty statements between two separators are
  // returned and skipped by run_script().
  if (!trim(cur).empty()) out.push_back(trim(cur));
  return out;
}
}  // namespace

std::string FakeScriptEngine::run_script(const std::string& script) {
  script_vars vars;
  std::string output;
  for (std::string st : statements(script)) {
    for (const char* call : {"WriteLine(", "Write("}) {
      size_t n = std::strlen(call);
      // An empty statement fails the comparison, so back() is not reached on it.
      if (st.compare(0, n, call) == 0 && st.back() == ')') {
        output += vars.eval(st.substr(n, st.size() - n - 1));
        // Index 5 is 'L' in "WriteLine(" and '(' in "Write(".
        if (call[5] == 'L') output += "\n";
        st.clear();
        break;
      }
    }
    if (st.empty()) continue;
    if (st.compare(0, 4, "var ") == 0) st = trim(st.substr(4));
    // Splits at the first '='. "var a = 5" has become "a = 5" here, which sets a to 5. Statements
    // without '=' or starting with it are skipped.
    size_t eq = st.find('=');
    if (eq == std::string::npos || eq == 0) continue;
    std::string name = trim(st.substr(0, eq));
    // The right side is evaluated before the name is looked up, so an assignment can use the
    // variable's own old value.
    std::string value = vars.eval(st.substr(eq + 1));
    if (std::string* v = vars.find(name))
      *v = value;
    else
      vars.list.emplace_back(name, value);
  }
  // Write("hi"); var a = 5; gives hi<xml><a>5</a></xml>: the written text comes first, wherever
  // the assignments stood in the script.
  std::string listing = "<xml>";
  for (const auto& v : vars.list) listing += "<" + v.first + ">" + v.second + "</" + v.first + ">";
  return output + listing + "</xml>";
}
