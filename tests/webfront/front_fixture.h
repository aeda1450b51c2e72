// A fresh system root and add-on folder for qovweb: the daemon's settings
// export and status file written as the daemon writes them, the add-on's
// text blocks and maintenance page, and the built program run as a CGI with
// a chosen environment.
#pragma once
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/strutil.h"
#include "tests/harness/daemon_harness.h"
#include "tests/harness/program_run.h"

namespace front_test {

inline const std::string kPage = "/addons/qovd/index.ccc";

class front_env {
 public:
  front_env() {
    base_ = tmp_.path();
    sysroot_ = base_ + "/sys";
    root_ = base_ + "/addon/";
    for (const char* d : {"/var/cache/qovd", "/tmp", "/etc/config/rc.d", "/sbin", "/bin", "/usr/bin"})
      qovtest::make_dirs(sysroot_ + d);
    qovtest::make_dirs(root_);
    copy_data("qovd.inc");
    copy_data("maintenance.html");
  }

  const std::string& sysroot() const { return sysroot_; }
  const std::string& root() const { return root_; }  // with a trailing '/'
  std::string sys(const std::string& path) const { return sysroot_ + path; }

  // The settings export: line i = settings[i].
  void write_settings(const std::map<int, std::string>& settings) {
    std::string text;
    for (int k = 0; k < PARAM_COUNT; k++) {
      auto it = settings.find(k);
      text += (it == settings.end() ? "" : it->second) + "\n";
    }
    qovtest::write_file(sys("/var/cache/qovd_params.ini"), text);
  }
  // The daemon's status file naming a live process (this test program) or the pid given.
  void write_proxy(long pid = getpid(), const std::string& root = "") {
    qovtest::write_file(sys("/var/cache/qovd_proxy.ini"), std::to_string(pid) + "\n" +
                                                              (root.empty() ? root_ : root) +
                                                              "\n2.13.1\n3.61.7\n0\n\n");
  }
  void remove_proxy() { unlink(sys("/var/cache/qovd_proxy.ini").c_str()); }

  struct request {
    std::string uri;
    std::string method = "GET";
    std::string remote = "10.0.0.7";
    std::string host = "ccu";
    std::vector<std::string> env;  // more variables (HTTP_AUTHORIZATION=..., CONTENT_LENGTH=...)
    const std::string* body = nullptr;
    int timeout_ms = 10000;
    std::string program;  // another copy of qovweb to run (default the built one)
  };
  ProgramResult run(const request& r) const {
    std::vector<std::string> env = {"QOVD_SYSROOT=" + sysroot_};
    if (!r.method.empty()) env.push_back("REQUEST_METHOD=" + r.method);
    if (!r.host.empty()) env.push_back("HTTP_HOST=" + r.host);
    env.push_back("REQUEST_URI=" + r.uri);
    if (!r.remote.empty()) env.push_back("REMOTE_ADDR=" + r.remote);
    env.insert(env.end(), r.env.begin(), r.env.end());
    const std::string prog = r.program.empty() ? bin_path("qovweb") : r.program;
    return run_program(prog, {prog}, env, {}, r.body, r.timeout_ms);
  }
  ProgramResult get(const std::string& uri, std::vector<std::string> env = {}) const {
    request r;
    r.uri = uri;
    r.env = std::move(env);
    return run(r);
  }

 private:
  void copy_data(const char* name) {
    qovtest::write_file(root_ + name, qovtest::read_file(std::string(QOVD_SOURCE_DIR) + "/data/" + name));
  }
  TempDir tmp_;
  std::string base_, sysroot_, root_;
};

// "Basic " and the base64 of the text.
inline std::string basic(const std::string& text) {
  std::string out(4 * (text.size() / 3 + 1) + 1, '\0');
  int n = encodeB64(out.data(), reinterpret_cast<const unsigned char*>(text.data()), text.size());
  out.resize(static_cast<size_t>(n));
  return "Basic " + out;
}

// The head of an answer (up to the blank line), and what follows.
inline std::string head_of(const std::string& answer) {
  size_t at = answer.find("\r\n\r\n");
  return at == std::string::npos ? answer : answer.substr(0, at + 4);
}
inline std::string body_of(const std::string& answer) {
  size_t at = answer.find("\r\n\r\n");
  return at == std::string::npos ? std::string() : answer.substr(at + 4);
}

}  // namespace front_test
