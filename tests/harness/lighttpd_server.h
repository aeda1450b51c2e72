// A lighttpd of the test's own (Debian's, with mod_cgi) on a free loopback
// port, in the foreground, running built programs as CGIs from a generated
// document root; and a raw HTTP exchange with it.
#pragma once
#include <sys/types.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qovtest {

// The installed lighttpd, none when there is none.
std::optional<std::string> find_lighttpd();

struct http_answer {
  std::string status_line;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::string raw;
  std::optional<std::string> header(const std::string& name) const;
};

// Sends one raw request to 127.0.0.1:port and reads the answer up to the end
// of the connection; none when the connection fails or no head came.
std::optional<http_answer> http_exchange(uint16_t port, const std::string& request, int timeout_ms = 10000);

class lighttpd_server {
 public:
  struct cgi {
    std::string url_path;  // below the document root, e.g. "/redirect.cgi"
    std::string program;   // the built program it runs
  };
  // Starts the server in dir with the CGIs (their url endings are assigned to
  // mod_cgi) and the environment variables given to every CGI (the
  // sanitizer settings of the test run are added).
  bool start(const std::string& lighttpd, const std::string& dir, const std::vector<cgi>& cgis,
             const std::vector<std::pair<std::string, std::string>>& cgi_env = {});
  ~lighttpd_server();
  uint16_t port() const { return port_; }
  // The document root (static files may be put there; .html ones are
  // served as text/html).
  const std::string& docroot() const { return www_; }
  // The server's error log, for messages when it did not start.
  std::string error_log() const;

 private:
  bool wait_ready(pid_t pid);
  pid_t pid_ = -1;
  uint16_t port_ = 0;
  std::string dir_, www_;
};

}  // namespace qovtest
