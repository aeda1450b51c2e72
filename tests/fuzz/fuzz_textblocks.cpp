// Text block file reader on arbitrary file contents.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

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
  const int highest = build_text_index(file.c_str());
  // Every block the file defines, and one number of each kind that has
  // none (0, a gap, past the highest): the refused numbers all take the
  // same way, and each get_text looks at the file again.
  std::vector<int> numbers = {0, highest + 1};
  bool gap_taken = false;
  for (int n = 1; n <= highest && static_cast<size_t>(n) < tindex.size(); ++n) {
    if (tindex[n].offset != 0) numbers.push_back(n);
    else if (!gap_taken) numbers.push_back(n), gap_taken = true;
  }
  for (int n : numbers) (void)get_text(n);
  return 0;
}
