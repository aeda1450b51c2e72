/*
 * Generates a lighttpd configuration, runs the server as a child process and exchanges raw HTTP
 * with it. start links the programs into the document root, then tries ports until wait_ready gets
 * a connection. Only then is pid_ set, and the destructor relies on it to end and reap the child.
 * http_exchange needs no server object, just a port.
 */
#include "tests/harness/lighttpd_server.h"

#include <fcntl.h>
#include <signal.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "tests/harness/daemon_harness.h"

namespace qovtest {

std::optional<std::string> find_lighttpd() {
  for (const char* p : {"/usr/sbin/lighttpd", "/usr/bin/lighttpd", "/usr/local/sbin/lighttpd"})
    if (access(p, X_OK) == 0) return std::string(p);
  return std::nullopt;
}

// Header names are compared without regard to case, as HTTP defines them; of repeated headers the
// first one is returned.
std::optional<std::string> http_answer::header(const std::string& name) const {
  for (const auto& [k, v] : headers)
    if (strcasecmp(k.c_str(), name.c_str()) == 0) return v;
  return std::nullopt;
}

std::optional<http_answer> http_exchange(uint16_t port, const std::string& request, int timeout_ms) {
  int s = connect_tcp(port);
  if (s < 0) return std::nullopt;
  // MSG_NOSIGNAL turns a connection closed by the peer into an error instead of a SIGPIPE that
  // would end the test. A partial send counts as a failure too.
  if (send(s, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
    close(s);
    return std::nullopt;
  }
  std::string raw;
  read_until_closed(s, timeout_ms, &raw);
  close(s);
  size_t head_end = raw.find("\r\n\r\n");
  if (head_end == std::string::npos) return std::nullopt;
  http_answer a;
  a.raw = raw;
  a.body = raw.substr(head_end + 4);
  std::string head = raw.substr(0, head_end);
  size_t pos = head.find("\r\n");
  // A head of just the status line has no line break; pos is then npos, substr takes the whole
  // head and the loop below is skipped.
  a.status_line = head.substr(0, pos);
  // pos is the line break before the next header. It becomes npos on the last line, which is still
  // handled before the loop ends.
  while (pos != std::string::npos) {
    size_t start = pos + 2;
    pos = head.find("\r\n", start);
    std::string line = head.substr(start, pos == std::string::npos ? std::string::npos : pos - start);
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    // Skips the spaces after the colon; a value with nothing else becomes an empty string.
    size_t v = line.find_first_not_of(' ', colon + 1);
    a.headers.emplace_back(line.substr(0, colon), v == std::string::npos ? "" : line.substr(v));
  }
  return a;
}

bool lighttpd_server::start(const std::string& lighttpd, const std::string& dir, const std::vector<cgi>& cgis,
                            const std::vector<std::pair<std::string, std::string>>& cgi_env) {
  dir_ = dir;
  www_ = dir + "/www";
  std::filesystem::create_directories(www_);
  std::string assign, env;
  for (const cgi& c : cgis) {
    // Joined as text because url_path starts with a slash: the path operator would take it as
    // absolute and drop www_.
    const std::filesystem::path link = www_ + c.url_path;
    std::filesystem::create_directories(link.parent_path());
    std::filesystem::create_symlink(c.program, link);
    const std::string ending = link.extension().string();
    // Each ending is assigned once, and the quotes in the search keep .c from being found inside
    // .cgi. The empty interpreter makes mod_cgi execute the linked program itself.
    if (assign.find("\"" + ending + "\"") == std::string::npos)
      assign += std::string(assign.empty() ? "" : ", ") + "\"" + ending + "\" => \"\"";
  }
  auto vars = cgi_env;
  for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
    if (const char* v = std::getenv(keep)) vars.emplace_back(keep, v);
  for (const auto& [k, v] : vars) env += std::string(env.empty() ? "" : ", ") + "\"" + k + "\" => \"" + v + "\"";
  // Another process may take the port between the probe and the bind: retry.
  for (int attempt = 0; attempt < 5 && pid_ < 0; ++attempt) {
    port_ = free_port();
    const std::string conf = dir + "/lighttpd.conf";
    write_file(conf, "server.document-root = \"" + www_ + "\"\nserver.bind = \"127.0.0.1\"\nserver.port = " +
                         std::to_string(port_) + "\nserver.modules = ( \"mod_cgi\", \"mod_setenv\" )\n" +
                         "server.errorlog = \"" + dir + "/error.log\"\ncgi.assign = ( " + assign + " )\n" +
                         "index-file.names = ( \"index.ccc\" )\n" +
                         "mimetype.assign = ( \".html\" => \"text/html\" )\n" +
                         (env.empty() ? "" : "setenv.add-environment = ( " + env + " )\n"));
    pid_t pid = fork();
    if (pid == 0) {
      int log = open((dir + "/stderr.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      if (log >= 0) {
        dup2(log, 1);
        dup2(log, 2);
      }
      // -D keeps the server in the foreground, so the forked process is the server itself and can
      // be signalled and waited for by its pid.
      execl(lighttpd.c_str(), lighttpd.c_str(), "-D", "-f", conf.c_str(), static_cast<char*>(nullptr));
      // Reached only when exec fails. _exit skips the exit handlers and buffered output copied
      // from the test process; wait_ready then sees the child end.
      _exit(127);
    }
    if (pid < 0) return false;
    if (wait_ready(pid)) pid_ = pid;
  }
  return pid_ > 0;
}

std::string lighttpd_server::error_log() const {
  return read_file(dir_ + "/error.log") + read_file(dir_ + "/stderr.log");
}

lighttpd_server::~lighttpd_server() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  // Gives the server about two seconds (100 times 20 ms) to end in order before it is killed;
  // either way the child is reaped.
  for (int i = 0; i < 100; ++i) {
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
}

// Waits until the server accepts connections; false (child reaped) when it
// ended or did not come up.
bool lighttpd_server::wait_ready(pid_t pid) {
  for (int i = 0; i < 250; ++i) {
    // Looking at the child first keeps another process listening on the port from being taken for
    // a server that has already ended.
    if (waitpid(pid, nullptr, WNOHANG) == pid) return false;
    int s = connect_tcp(port_, 200);
    if (s >= 0) {
      close(s);
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Reached after 250 pauses of 20 ms, five seconds plus the time of the connection attempts.
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return false;
}

}  // namespace qovtest
