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

#include "core/config.h"
#include "core/daemon.h"
#include "core/log.h"
#include "core/sysroot.h"
#include "registry/binrpc.h"
#include "registry/rpc_receivers.h"
#include "registry/rpc_server.h"

void save_rpc_init(const char* path) {
  if (!path) return;
  std::string text;
  for (const rpc_receiver& r : init_list) text += r.url + "\t" + r.id + "\n";
  // Written beside the file and renamed over it, so that a reader never sees
  // half a list.
  const std::string target = sys_path(path);
  const std::string work = target + ".new";
  int fd = open_write_nofollow(work, O_TRUNC, 0644);
  if (fd < 0) return;
  bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ok = close(fd) == 0 && ok;
  if (!ok || std::rename(work.c_str(), target.c_str()) != 0) unlink(work.c_str());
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
  if (currentfd >= 0) send(currentfd, answer, at, MSG_NOSIGNAL);
  dump_buffer(answer, static_cast<int>(at), BINRPC_RESPONSE);
}
