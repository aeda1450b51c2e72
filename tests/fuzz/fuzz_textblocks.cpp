// Text block file reader on arbitrary file contents.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/ini_file.h"
#include "core/textblocks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::string dir = [] {
    char tmpl[] = "/dev/shm/qovd_fuzz_tb_XXXXXX";
    return std::string(mkdtemp(tmpl)) + "/";
  }();
  rootdir = dir;
  std::string file = dir + "qovd.inc";
  FILE* f = std::fopen(file.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  int highest = build_text_index(file.c_str());
  for (int n = 0; n <= highest + 1; ++n) (void)get_text(n);
  return 0;
}
