// qovweb requests per second: run directly as a CGI (fork and exec with its
// environment) and behind lighttpd over loopback, for a page forwarded to a
// stand-in daemon page server and for a page the front end makes itself.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;
namespace fs = std::filesystem;

// The temporary stream is closed at the end of the statement, so the file is complete on return.
void write_file(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// Port 0 in the zeroed address lets the kernel choose a free port, which getsockname then reports.
// Returns -1 when bind or listen fails.
int listen_loopback(uint16_t* port) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(s, 128) != 0) return -1;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  *port = ntohs(a.sin_port);
  return s;
}

// The stand-in daemon: reads a head, answers a page with two markers, closes.
void serve_pages(int listener, std::atomic<bool>* stop) {
  // No Content-Length: the close after the write ends the answer. The marker inside the link is
  // what the forwarded-page check through lighttpd looks for, replaced by the session id.
  const std::string page = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: Close\r\n\r\n" +
                           std::string(2000, 'x') + "<a href='?sid=<!SID!>&m=51'>a</a><!SID!>";
  // The flag is read only between connections, so ending the thread also takes something that
  // wakes accept.
  while (!*stop) {
    int c = accept(listener, nullptr, nullptr);
    if (c < 0) continue;
    char buf[4096];
    std::string in;
    ssize_t n;
    while (in.find("\r\n\r\n") == std::string::npos && (n = read(c, buf, sizeof buf)) > 0) in.append(buf, n);
    (void)!write(c, page.data(), page.size());
    close(c);
  }
}

// Runs qovweb once with the environment; false when it did not end well.
bool run_cgi(const std::string& prog, std::vector<std::string> env) {
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    // Input is empty and the page is thrown away, so a direct run is judged by its exit status
    // alone; stderr stays visible.
    dup2(null, 0);
    dup2(null, 1);
    // The program gets these entries as its whole environment, nothing inherited. The pointers
    // lead into env's strings, which live until execve.
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(prog.c_str()), nullptr};
    execve(prog.c_str(), argv, envp.data());
    // Reached only when execve fails. _exit keeps the child from flushing the stdio buffers it
    // copied from the parent; 127 counts as a failed run.
    _exit(127);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  return WIFEXITED(st) && WEXITSTATUS(st) == 0;
}

// Returns headers and body as one string, read until the server closes, which the Connection
// header asks for. An empty string means no connection or no answer; the wait for lighttpd relies
// on that.
std::string http_get(uint16_t port, const std::string& target) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  std::string out;
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    std::string req = "GET " + target + " HTTP/1.1\r\nHost: ccu\r\nConnection: close\r\n\r\n";
    (void)!write(s, req.data(), req.size());
    char buf[8192];
    ssize_t n;
    while ((n = read(s, buf, sizeof buf)) > 0) out.append(buf, n);
  }
  close(s);
  return out;
}

template <class F>
void measure(const char* what, int count, F&& one) {
  auto t0 = clock_type::now();
  int ok = 0;
  for (int i = 0; i < count; i++) ok += one() ? 1 : 0;
  double s = std::chrono::duration<double>(clock_type::now() - t0).count();
  std::printf("  %-40s %7.0f requests/s (%d of %d answered)\n", what, count / s, ok, count);
}

}  // namespace

int main() {
  const std::string prog = std::string(QOVD_BIN_DIR) + "/qovweb";
  char tmpl[] = "/tmp/bench_qovweb_XXXXXX";
  // mkdtemp replaces the X's in tmpl itself, hence the writable array.
  const std::string base = mkdtemp(tmpl);
  const std::string root = base + "/addon/";
  for (const char* d : {"/sys/var/cache/qovd", "/sys/tmp", "/addon", "/www/addons/qovd"})
    fs::create_directories(base + d);
  fs::copy_file(std::string(QOVD_SOURCE_DIR) + "/data/qovd.inc", root + "qovd.inc");
  uint16_t port = 0;
  int listener = listen_loopback(&port);
  std::atomic<bool> stop{false};
  std::thread daemon(serve_pages, listener, &stop);
  std::string settings;
  for (int k = 0; k < 56; k++) settings += (k == 0 ? std::to_string(port) : k == 11 ? "1+" : "") + "\n";
  write_file(base + "/sys/var/cache/qovd_params.ini", settings);
  write_file(base + "/sys/var/cache/qovd_proxy.ini", std::to_string(getpid()) + "\n" + root + "\n2.13.1\n3.61\n0\n\n");

  std::printf("qovweb (%s)\n", prog.c_str());
  const std::vector<std::string> env = {"QOVD_SYSROOT=" + base + "/sys", "HTTP_HOST=ccu", "REQUEST_METHOD=GET",
                                        "REMOTE_ADDR=127.0.0.1"};
  auto with = [&](const char* uri) {
    // A copy, so each run has just one REQUEST_URI and the shared list stays unchanged.
    auto e = env;
    e.push_back(std::string("REQUEST_URI=") + uri);
    return e;
  };
  measure("direct, forwarded page (m=15)", 400, [&] { return run_cgi(prog, with("/addons/qovd/index.ccc?sid=s&m=15")); });
  measure("direct, local page (menu, m=0)", 400, [&] { return run_cgi(prog, with("/addons/qovd/index.ccc?sid=s&m=0")); });

  uint16_t web_port = 0;
  // Only borrows a free port number; the socket is closed at once so that lighttpd can bind the
  // port.
  close(listen_loopback(&web_port));
  // The link puts the program into the document root under the .ccc ending. The empty handler in
  // cgi.assign makes lighttpd execute the file itself, and setenv hands it the sysroot that the
  // direct runs get from env.
  fs::create_symlink(prog, base + "/www/addons/qovd/index.ccc");
  write_file(base + "/lighttpd.conf", "server.document-root = \"" + base + "/www\"\nserver.bind = \"127.0.0.1\"\n" +
                                          "server.port = " + std::to_string(web_port) +
                                          "\nserver.modules = ( \"mod_cgi\", \"mod_setenv\" )\n" +
                                          "server.errorlog = \"" + base + "/error.log\"\n" +
                                          "cgi.assign = ( \".ccc\" => \"\" )\n" +
                                          "setenv.add-environment = ( \"QOVD_SYSROOT\" => \"" + base + "/sys\" )\n");
  pid_t web = fork();
  if (web == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 1);
    dup2(null, 2);
    // -D keeps lighttpd in the foreground, so the forked pid stays the server's and the kill and
    // waitpid below reach it.
    execl("/usr/sbin/lighttpd", "lighttpd", "-D", "-f", (base + "/lighttpd.conf").c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // Any answer ends the wait, an error page for /x included; at 20 ms a try the sleeps add up to 4
  // s at most.
  for (int i = 0; i < 200 && http_get(web_port, "/x").empty(); i++) usleep(20000);
  measure("lighttpd, forwarded page (m=15)", 400,
          [&] { return http_get(web_port, "/addons/qovd/index.ccc?sid=s&m=15").find("sid=s&m=51") != std::string::npos; });
  measure("lighttpd, local page (menu, m=0)", 400,
          [&] { return http_get(web_port, "/addons/qovd/index.ccc?sid=s&m=0").find("200 OK") != std::string::npos; });
  kill(web, SIGTERM);
  waitpid(web, nullptr, 0);
  // The flag goes first, so that the thread finds it set once shutdown wakes it from accept. The
  // join has to come before main returns, because the thread uses stop on this stack.
  stop = true;
  shutdown(listener, SHUT_RDWR);
  close(listener);
  http_get(port, "/");
  daemon.join();
  fs::remove_all(base);
  return 0;
}
