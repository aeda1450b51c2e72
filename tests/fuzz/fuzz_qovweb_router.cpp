// One request through the front end's entry and routing with any CGI values:
// method, uri, host, authorization, remote address and the access setting
// from the input (lines), the daemon not running, the output discarded.
// The system root is on a memory file system, its settings file is written
// only when the access setting changes, and (as in every target) the system
// log is stubbed, so that the run costs the front end's own work.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/sysroot.h"
#include "webfront/web_entry.h"
#include "webfront/web_state.h"
#include "webfront/web_syslog.h"
#include "webfront/web_textblocks.h"

namespace {

void write(const std::string& path, const std::string& text) {
  if (FILE* f = std::fopen(path.c_str(), "w")) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
}

std::string make_root() {
  char tmpl[] = "/dev/shm/qovweb_fuzz_XXXXXX";
  std::string base = mkdtemp(tmpl);
  setenv("QOVD_SYSROOT", base.c_str(), 1);
  for (const char* d : {"/var", "/var/cache", "/var/cache/qovd", "/tmp", "/addon"})
    (void)!system(("mkdir -p " + base + d).c_str());
  (void)!system(("cp " QOVD_SOURCE_DIR "/data/qovd.inc " QOVD_SOURCE_DIR "/data/maintenance.html " + base +
                 "/addon/ 2>/dev/null").c_str());
  write(base + "/var/cache/qovd_proxy.ini", "0\n" + base + "/addon/\n2.13.1\n3.61.7\n0\n\n");
  return base;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string base = make_root();
  static std::FILE* sink = std::fopen("/dev/null", "w");
  use_adm_syslog();
  use_text_block_index_file();
  std::vector<std::string> f(6);
  size_t k = 0;
  for (size_t i = 0; i < size; i++) {
    if (data[i] == '\n' && k + 1 < f.size())
      k++;
    else
      f[k] += static_cast<char>(data[i]);
  }
  // No log-in with a password (its failures wait) and never full rights
  // (the maintenance actions would run the input as commands).
  const char* access[] = {"", "1", "0", "7"};
  static int written = -1;
  const int chosen = static_cast<int>(f[5].size() % 4);
  if (chosen != written) {
    std::string settings;
    for (int i = 0; i < 56; i++) settings += (i == 11 ? access[chosen] : "") + std::string("\n");
    write(base + "/var/cache/qovd_params.ini", settings);
    written = chosen;
  }
  reset_web_state();
  web.out = sink;
  web_request& r = web.req;
  r.method = f[0];
  r.uri = f[1];
  if (!f[2].empty()) r.host = f[2];
  if (!f[3].empty()) r.authorization = f[3];
  r.remote = f[4];
  serve_request();
  std::fflush(sink);
  return 0;
}
