// The debug switch file <rootdir>qovd.dbg (on a memory file system) with
// any content, read as the start does and applied over the configuration:
// the level is on (-1 or a number), the log file name one word of at most
// 255 characters, and what is applied is what was read.
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "core/config.h"
#include "core/startup.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

std::string make_file() {
  char tmpl[] = "/dev/shm/qovd_dbg_fuzz_XXXXXX";
  if (!mkdtemp(tmpl)) std::abort();
  return std::string(tmpl) + "/qovd.dbg";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = make_file();
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  static const bool defaults = (init_params_with_defaults(), true);
  (void)defaults;
  for (int key : {P_LOGFILE, P_LOGLEVEL}) set_param(key, param_default(key), 0);
  const std::string default_log = par(P_LOGFILE);
  const debug_switch dbg = read_debug_switch(path);
  check(dbg.level != 0);
  check(dbg.logfile.size() <= 255);
  for (unsigned char c : dbg.logfile) check(c != 0 && !std::isspace(c));
  apply_debug_overrides(dbg);
  if (dbg.logfile.empty()) check(default_log == par(P_LOGFILE));
  return 0;
}
