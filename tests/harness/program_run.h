// Running a built program as a child with a chosen environment, and temporary
// directories for the files it works on.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

struct ProgramResult {
  int status = -1;  // exit status, or -1 when the child did not exit normally
  std::string out;
  std::string err;
};

// Runs path with args (argv[0] included) and exactly the environment env,
// plus the sanitizer settings of the test run. in_child runs in the child
// just before exec (resource limits and the like). Standard input is the
// given bytes (then its end), or /dev/null without them; a child that has
// not ended after timeout_ms of silence is killed.
inline ProgramResult run_program(const std::string& path, const std::vector<std::string>& args,
                                 std::vector<std::string> env,
                                 const std::function<void()>& in_child = {},
                                 const std::string* stdin_bytes = nullptr, int timeout_ms = 10000) {
  for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* v = getenv(keep)) env.push_back(std::string(keep) + "=" + v);
  }
  std::vector<char*> argv, envp;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  int out_pipe[2], err_pipe[2];
  ProgramResult r;
  // The input goes through a file, so that a child that does not read it
  // never blocks the writer.
  std::FILE* input = stdin_bytes ? std::tmpfile() : nullptr;
  if (input) {
    std::fwrite(stdin_bytes->data(), 1, stdin_bytes->size(), input);
    std::fflush(input);
    std::rewind(input);
  }
  if (pipe(out_pipe) != 0) return r;
  if (pipe(err_pipe) != 0) {
    close(out_pipe[0]);
    close(out_pipe[1]);
    return r;
  }
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    close(out_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[0]);
    close(err_pipe[1]);
    int in = input ? fileno(input) : open("/dev/null", O_RDONLY);
    if (in >= 0) dup2(in, 0);
    if (in_child) in_child();
    execve(path.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  if (input) std::fclose(input);
  close(out_pipe[1]);
  close(err_pipe[1]);
  struct pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&r.out, &r.err};
  int open_count = 2;
  while (open_count > 0 && poll(fds, 2, timeout_ms) > 0) {
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[4096];
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  for (auto& f : fds)
    if (f.fd >= 0) close(f.fd);
  if (pid > 0) {
    int st = 0;
    if (open_count > 0) kill(pid, SIGKILL);  // hung: the poll timed out
    waitpid(pid, &st, 0);
    if (WIFEXITED(st)) r.status = WEXITSTATUS(st);
  }
  return r;
}

inline std::string bin_path(const char* name) { return std::string(QOVD_BIN_DIR) + "/" + name; }

// A fresh directory under the temporary directory, removed with its content.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qov_addon_XXXXXX").string();
    if (mkdtemp(tmpl.data())) path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

inline void write_file(const std::string& path, const std::string& content) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << content;
}

inline std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}
