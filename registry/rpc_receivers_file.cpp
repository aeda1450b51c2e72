// The receiver file and the init method: the receivers survive a restart in
// /var/QOVD.handlers, rewritten after every change and read back at start.
#include <fcntl.h>
#include <sys/socket.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>

#include "core/config.h"
#include "core/daemon.h"
#include "core/file_replace.h"
#include "core/log.h"
#include "core/sysroot.h"
#include "registry/binrpc.h"
#include "registry/rpc_receivers.h"
#include "registry/rpc_server.h"

namespace {

// The file's contents; none when it cannot be read.
std::optional<std::string> file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

void save_rpc_init(const char* path) {
  if (!path) return;
  std::string text;
  for (const rpc_receiver& r : init_list) text += r.url + "\t" + r.id + "\n";
  // Rewritten (and flushed to disk) only when the list changed.
  if (file_text(sys_path(path)) == text) return;
  // Written beside the file and renamed over it, so that a reader never sees
  // half a list.
  (void)replace_file_contents(sys_path(path), text, 0644);
}

void get_existing_rpcids() {
  const std::string path = sys_path(RECEIVER_FILE);
  std::ifstream in(path);
  if (!in) return;
  if (par_num(P_LOGLEVEL) >= 2) ddprintf("get_existing_rpcids(%s)\n", path.c_str());
  std::string line;
  while (std::getline(in, line)) {
    const size_t tab = line.find('\t');
    std::string url = line.substr(0, std::min(tab, RECEIVER_URL_MAX));
    std::string id = tab == std::string::npos ? std::string() : line.substr(tab + 1, RECEIVER_ID_MAX);
    update_init(url.c_str(), id.c_str());
  }
}

void init_rpc_server() {
  ddprintf("init_rpc_server()\n");
  get_existing_rpcids();
}

void process_init(const char* url, const char* id) {
  write_syslog(LOG_INFO, "INIT '%s' '%s'", url ? url : "", id ? id : "");
  update_init(url, id);
  save_rpc_init(RECEIVER_FILE);

  // The answer: a response holding one empty string.
  unsigned char answer[RPC_HEADER_LEN + 8];
  std::memcpy(answer, binheader, RPC_HEADER_LEN);
  answer[3] = BINRPC_RESPONSE;
  uint32_t at = _putlongonly(answer, 4, 8);
  at = _putstring(answer, at, "");
  write_buffer2file('s', 99, answer, static_cast<int>(at));
  send_answer_bytes(currentfd, answer, at);
  dump_buffer(answer, static_cast<int>(at), BINRPC_RESPONSE);
}
