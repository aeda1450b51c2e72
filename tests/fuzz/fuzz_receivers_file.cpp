// The receiver file read back at start (/var/QOVD.handlers, on a memory file
// system): any content registers only receivers whose url and id the file
// can hold again, never more than the limit and the logic layer, each url
// once; written back and read again it gives the same receivers.
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/config.h"
#include "core/sysroot.h"
#include "registry/rpc_methods.h"
#include "registry/rpc_receivers.h"

namespace {

[[maybe_unused]] const bool params_ready = (init_params_with_defaults(), true);

void check(bool condition) {
  if (!condition) std::abort();
}

void make_root() {
  char tmpl[] = "/dev/shm/receivers_fuzz_XXXXXX";
  if (!mkdtemp(tmpl)) std::abort();
  setenv("QOVD_SYSROOT", tmpl, 1);
  mkdir((std::string(tmpl) + "/var").c_str(), 0755);
}

using receivers = std::vector<std::pair<std::string, std::string>>;

receivers registered() {
  receivers out;
  for (const rpc_receiver& r : init_list) out.emplace_back(r.url, r.id);
  return out;
}

void forget_all() {
  init_list.clear();
  rpc_ccuinit_identifier.reset();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool root = (make_root(), true);
  (void)root;
  const std::string path = sys_path(RECEIVER_FILE);
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  forget_all();
  get_existing_rpcids();
  const receivers first = registered();
  check(first.size() <= RPC_RECEIVER_LIMIT + 1);
  std::set<std::string> urls;
  for (const auto& [url, id] : first) {
    check(urls.insert(url).second);
    check(!url.empty() && url.size() <= RECEIVER_URL_MAX && !id.empty() && id.size() <= RECEIVER_ID_MAX);
    for (unsigned char c : url + id) check(c >= 0x20);
  }
  save_rpc_init(RECEIVER_FILE);
  forget_all();
  get_existing_rpcids();
  check(registered() == first);
  forget_all();
  return 0;
}
