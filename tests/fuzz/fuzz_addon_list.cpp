// pkgenroll's whole run on any add-on list and any description file, as
// files on a memory file system: the first input line is the id, the next
// byte the length of the description, then the description, the rest the
// list. A valid id and a description whose braces match rewrite the list
// (compacted, and for a list whose braces match the new entry is one that
// its id finds); anything else leaves the list as it was.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "addon/addon_list.h"
#include "core/sysroot.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

std::string make_root() {
  char tmpl[] = "/dev/shm/pkgenroll_fuzz_XXXXXX";
  if (!mkdtemp(tmpl)) std::abort();
  std::string base = tmpl;
  setenv("QOVD_SYSROOT", base.c_str(), 1);
  for (const char* d : {"/usr", "/usr/local", "/usr/local/etc", "/usr/local/etc/config"})
    mkdir((base + d).c_str(), 0755);
  return base;
}

void write(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

std::string read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string base = make_root();
  static FILE* quiet_out = std::freopen("/dev/null", "w", stdout);
  (void)quiet_out;
  const std::string in(reinterpret_cast<const char*>(data), size);
  const size_t nl = in.find('\n');
  if (nl == std::string::npos || nl + 1 >= in.size()) return 0;
  const std::string id = in.substr(0, nl);
  if (id.find('\0') != std::string::npos) return 0;  // a command-line word
  const size_t descr_len = static_cast<unsigned char>(in[nl + 1]);
  const std::string descr = in.substr(nl + 2, descr_len);
  const std::string list = nl + 2 + descr_len < in.size() ? in.substr(nl + 2 + descr_len) : std::string();

  const std::string list_path = sys_path(addon_list_file);
  const std::string descr_path = base + "/descr";
  write(list_path, list);
  write(descr_path, descr);
  const int status = rewrite_addon_list(id.c_str(), descr_path.c_str());
  const std::string written = read(list_path);
  check(compact_text(list) == compact_text(compact_text(list)));
  const std::string entry = compact_text(descr);
  if (!valid_addon_id(id) || !braces_balanced(entry)) {
    check(status == 1 && written == list);
    return 0;
  }
  check(status == 0);
  // A list that another hand left with an open value stays so: what comes
  // after it is inside that value.
  if (!braces_balanced(compact_text(list))) return 0;
  check(compact_text(written) == written);
  std::string again = written;
  const bool found = delete_addon_entry(again, id);
  if (!entry.empty() && entry[0] == '{') check(found);
  return 0;
}
