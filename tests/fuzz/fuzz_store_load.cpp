// Fuzzes the paramset store reader with the whole store text: every family
// reads its devices' lines, and the blocks no family loads are kept. The
// store is saved and read again: the kept blocks come back the same, in the
// same order, and nothing crashes on the way.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/daemon.h"
#include "core/ini_file.h"
#include "registry/device.h"
#include "registry/paramset_store.h"

namespace {

// The system root lies in memory (/dev/shm): the save flushes every file it
// writes, and on a disk the flushes took most of each input's time.
struct root_dir {
  std::string base;
  root_dir() {
    char tmpl[] = "/dev/shm/qovd_fuzz_store_XXXXXX";
    if (!mkdtemp(tmpl)) abort();
    base = tmpl;
    std::filesystem::create_directories(base + "/sys/tmp");
    std::filesystem::create_directories(base + "/root");
    setenv("QOVD_SYSROOT", (base + "/sys").c_str(), 1);
    rootdir = base + "/root/";
    init_params_with_defaults();
    set_param(P_LOGFILE, "", 0);
    set_param(P_AUTOSAVE, "1", 0);
    working = 1;
  }
};

std::string read(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

std::vector<std::string> kept_texts() {
  std::vector<std::string> out;
  for (const kept_store_block& b : kept_store_blocks) out.push_back(b.text);
  return out;
}

void clear() {
  while (device_list) internal_delete_device(device_list->type, device_list->serial);
  kept_store_blocks.clear();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static root_dir dir;
  if (size > 20000) return 0;
  clear();
  for (const char* f : {"/sys/tmp/qovd.ps.sav"}) std::filesystem::remove(dir.base + f);
  std::filesystem::remove(rootdir + "qovd.ps.bak");
  std::ofstream(rootdir + "qovd.ps", std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  load_current_paramsets();
  const std::vector<std::string> kept = kept_texts();
  save_current_paramsets(SAVE_COPY_ALWAYS);
  const std::string saved = read(rootdir + "qovd.ps");
  for (const std::string& text : kept)
    if (saved.find(text) == std::string::npos) abort();  // a kept block was not written back

  clear();
  std::filesystem::remove(dir.base + "/sys/tmp/qovd.ps.sav");
  load_current_paramsets();
  // Blocks kept from a saved store are the blocks first kept, whole.
  const std::vector<std::string> again = kept_texts();
  if (again.size() != kept.size()) abort();
  for (size_t i = 0; i < kept.size(); i++)
    if (again[i].compare(0, kept[i].size(), kept[i]) != 0) abort();
  clear();
  return 0;
}
