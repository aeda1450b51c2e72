// Minimal HTTP/1.1 client for peers read and written from forked children.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/http_client.h"
#include "core/log.h"
#include "core/net_probe.h"

// Sends one HTTP request over a fresh blocking connection and collects the reply in memory,
// bounded by time and size. http_request installs the signal handlers and the alarm, lets exchange
// connect, write, read and trim the reply, then puts the old handlers back. The time limit works
// by ending the process from inside the handler, so a timed-out call does not return.
// http_alarm_ends tells the handler whom to end and must be set before the request starts. A
// descriptor returned by socket_connect belongs to the caller; its failure paths close what they
// opened.
int socket_connect(const char* host, uint16_t port) {
  struct sockaddr_in sa {};
  if (!resolve_host_ipv4(host, &sa.sin_addr)) {
    write_syslog(3, "gethostbyname(%s) error!", host ? host : "");
    return -1;
  }
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  int sock = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (sock < 0) {
    write_syslog(3, "socket() %s", std::strerror(errno));
    return -1;
  }
  const int one = 1;
  if (::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0) {
    write_syslog(3, "setsockopt() %s", std::strerror(errno));
    ::close(sock);
    return -1;
  }
  if (::connect(sock, reinterpret_cast<struct sockaddr*>(&sa), sizeof sa) != 0) {
    write_syslog(3, "connect(%s:%u) %s", host, port, std::strerror(errno));
    ::close(sock);
    return -1;
  }
  return sock;
}

http_alarm_scope http_alarm_ends = http_alarm_scope::process_group;

// With process_group, a time-out or hang-up sends SIGTERM to the whole group, this process
// included; that second signal enters the SIGTERM case below and ends the process with status 1.
// With own_process the handler exits at once and the rest of the group is not signalled.
void tcpxml_signal_handler(int sig) {
  const bool own = http_alarm_ends == http_alarm_scope::own_process;
  switch (sig) {
    case SIGALRM:
      write_syslog(4, "tcpxml timeout()");
      if (own) ::_exit(0);
      ::kill(0, SIGTERM);
      break;
    case SIGHUP:
    case SIGSEGV:
      if (own) ::_exit(0);
      ::kill(0, SIGTERM);
      break;
    case SIGTERM:
      // The request was cut short (time-out, hang-up, crash or stop): never
      // report that as success (the front end's request process always ends with 0).
      ::_exit(own ? 0 : 1);
    case SIGCHLD:
      ::waitpid(-1, nullptr, WNOHANG);
      break;
    default:
      break;
  }
}

// Cuts the body to the declared Content-Length when that is positive and
// shorter than what came; a reply without an empty line stays whole.
static void cut_to_declared_length(std::string& r) {
  size_t line = r.find('\n');
  if (line == std::string::npos) return;
  long declared = 0;
  for (line++; line < r.size();) {
    if (r[line] == '\n' || r.compare(line, 2, "\r\n") == 0) {
      size_t body = line + (r[line] == '\n' ? 1 : 2);
      // With "Content-Length: 5" and 8 body bytes received, the last 3 are dropped. A declared
      // length above what came leaves the short body as it is.
      if (declared > 0 && static_cast<size_t>(declared) < r.size() - body) r.resize(body + declared);
      return;
    }
    if (r.compare(line, 16, "Content-Length: ") == 0) declared = std::strtol(r.c_str() + line + 16, nullptr, 10);
    size_t next = r.find('\n', line);
    if (next == std::string::npos) return;
    line = next + 1;
  }
}

static std::optional<std::string> exchange(const char* host, uint16_t port, const char* path, const char* body,
                                           int verbose, std::string& error) {
  int sock = socket_connect(host, port);
  if (sock < 0) {
    error = "no connection";
    return std::nullopt;
  }
  if (verbose & 0xFFFF) write_syslog(6, "XML-%-4s %s:%hu%s", body ? "post" : "get", host, port, path);

  // Sized to the request, so that long bodies reach the peer whole.
  std::string request = std::string(body ? "POST" : "GET") + " " + path + " HTTP/1.1\r\n";
  // HTTP/1.1 asks for Host; without "Connection: close" a keep-alive peer
  // would hold the child until its alarm.
  request += "Host: " + std::string(host) + ":" + std::to_string(port) + "\r\nConnection: close\r\n";
  if (body && *body)
    request += "Content-Type: text/xml\r\nContent-Length: " + std::to_string(std::strlen(body)) + "\r\n";
  request += "\r\n";
  if (body) request += body;
  // One write may take only part of the request, so the loop resumes at done.
  for (size_t done = 0; done < request.size();) {
    ssize_t w = ::write(sock, request.data() + done, request.size() - done);
    if (w <= 0) break;
    done += static_cast<size_t>(w);
  }

  std::optional<std::string> reply = std::string();
  char piece[1023];
  ssize_t n;
  while ((n = ::read(sock, piece, sizeof piece)) > 0) {
    // Tested before the append, so the reply never grows past the limit; exactly 1048576 bytes
    // still pass.
    if (reply->size() + static_cast<size_t>(n) > HTTP_ANSWER_LIMIT) {
      error = "answer larger than " + std::to_string(HTTP_ANSWER_LIMIT) + " bytes";
      reply.reset();
      break;
    }
    try {
      reply->append(piece, static_cast<size_t>(n));
    } catch (const std::bad_alloc&) {
      write_syslog(3, "http_request(%s:%hu%s) out of memory", host, port, path);
      error = "out of memory";
      reply.reset();
      break;
    }
  }
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
  // An empty reply means the peer sent nothing. A reset one failed in the read loop and keeps the
  // reason set there.
  if (reply && reply->empty()) error = "no answer";
  if (!reply || reply->empty()) return std::nullopt;
  cut_to_declared_length(*reply);
  return reply;
}

std::optional<std::string> http_request(const char* host, uint16_t port, const char* path, const char* body,
                                        int verbose, int seconds, std::string* error) {
  // This reason stands for refused arguments; exchange replaces it when it fails.
  std::string why = "no address";
  if (port == 0 || !path || !*path || !host) {
    if (error) *error = why;
    return std::nullopt;
  }

  static const int handled[] = {SIGTERM, SIGHUP, SIGSEGV, SIGALRM};
  struct sigaction old_chld, old[4], dfl {}, act {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  act.sa_handler = tcpxml_signal_handler;
  // No further signal is blocked while the handler runs, so the SIGTERM it sends to its own group
  // is taken at once.
  sigemptyset(&act.sa_mask);
  ::sigaction(SIGCHLD, &dfl, &old_chld);
  // The handlers must be in place before the alarm is armed: the default action of SIGALRM would
  // end this process alone and leave its group running. With seconds at 0 or below no alarm is
  // set.
  for (int i = 0; i < 4; i++) ::sigaction(handled[i], &act, &old[i]);
  ::alarm(static_cast<unsigned>(seconds > 0 ? seconds : 0));

  std::optional<std::string> reply = exchange(host, port, path, body, verbose, why);
  if (!reply && error) *error = why;

  ::alarm(0);
  ::sigaction(SIGCHLD, &old_chld, nullptr);
  // Restored only after the alarm is off, so that a late SIGALRM cannot reach the caller's own
  // handler.
  for (int i = 0; i < 4; i++) ::sigaction(handled[i], &old[i], nullptr);
  return reply;
}
