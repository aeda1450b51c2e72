// Command line, root directory and debug switch file.
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/daemon.h"
#include "core/startup.h"
#include "core/strutil.h"

// Works out where the daemon runs from and how it was started: the executable's directory, the
// command line options, the debug switch file and a bounded copy of the command line as text.
// Directories leave here with a trailing slash, so callers can append a file name directly.
std::string root_from_executable() {
  char link[4097];
  ssize_t n = readlink("/proc/self/exe", link, 4096);
  if (n <= 0) return std::string();
  std::string path(link, static_cast<size_t>(n));
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return std::string();
  return path.substr(0, slash + 1);
}

// In /opt, "./web" loses its "./" and becomes "/opt/web/"; an empty text becomes "/". If getcwd
// fails, a relative directory stays relative.
std::string normalize_root(const std::string& dir) {
  std::string root = dir;
  if (!root.empty() && root[0] != '/') {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd)) {
      std::string base(cwd);
      if (base.back() != '/') base += '/';
      while (root.rfind("./", 0) == 0) root.erase(0, 2);
      root = base + root;
    }
  }
  if (root.empty() || root.back() != '/') root += '/';
  return root;
}

// Returns the exit code when the process should end (0 after -v, 1 after a bad option) and none
// when the start goes on.
std::optional<int> parse_command_line(int argc, char** argv, startup_options& opt) {
  // Silences getopt's own messages, since the default case prints them.
  opterr = 0;
  optind = 0;  // full reset, so a second parse starts afresh
  int c;
  while ((c = getopt(argc, argv, "vdp:r:")) != -1) {
    switch (c) {
      case 'v':
        std::printf("%s\n", QOVD_VERSION);
        std::fflush(stdout);
        return 0;
      case 'd':
        opt.foreground = true;
        break;
      case 'p':
        opt.takeover = std::strtol(optarg, nullptr, 10);
        break;
      case 'r':
        if (optarg && *optarg) opt.root = optarg;
        break;
      default:
        if (optopt == 'p' || optopt == 'r')
          std::fprintf(stderr, "Option -%c requires an argument.\n", optopt);
        else if (std::isprint(static_cast<unsigned char>(optopt)))
          std::fprintf(stderr, "Unknown option `-%c'.\n", optopt);
        else
          std::fprintf(stderr, "Unknown option character `\\x%x'.\n", static_cast<unsigned>(optopt & 0xFF));
        return 1;
    }
  }
  if (!opt.root.empty()) opt.root = normalize_root(opt.root);
  return std::nullopt;
}

debug_switch read_debug_switch(const std::string& path) {
  debug_switch dbg;
  FILE* f = fopen_regular(path.c_str());
  if (!f) return dbg;
  char name[256] = {};
  short level = 0;
  int n = std::fscanf(f, "%hd %255s", &level, name);
  std::fclose(f);
  // Both -1 and 0 leave the configured level alone in apply_debug_overrides; an empty or
  // unreadable number ends up as -1 here.
  dbg.level = (n < 1 || level == 0) ? -1 : level;
  if (n == 2) dbg.logfile = name;
  return dbg;
}

std::string command_line_text(int argc, char** argv) {
  std::string text = argc > 0 && argv[0] ? argv[0] : "";
  for (int i = 1; i < argc; i++) {
    size_t len = std::strlen(argv[i]);
    // Arguments are kept whole: after 190 characters one of 8 still fits (199), while one of 9
    // ends the text.
    if (text.size() + 1 + len > 199) break;
    text += ' ';
    text += argv[i];
  }
  return text;
}
