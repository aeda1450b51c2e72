// The receiver file and the init method: the receivers survive a restart in
// /var/QOVD.handlers, rewritten after every change and read back at start.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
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
#include "core/url_userinfo.h"
#include "registry/binrpc.h"
#include "registry/rpc_receivers.h"
#include "registry/rpc_server.h"

namespace {

// The urls may carry credentials: the file is its owner's alone.
constexpr mode_t RECEIVER_FILE_MODE = 0600;

// The file's contents; none when it cannot be read.
std::optional<std::string> file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool has_receiver_file_mode(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 07777) == RECEIVER_FILE_MODE;
}

// A file written by an earlier version may be readable by others: it is
// made private (never through a link).
void make_private(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st {};
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 07777) != RECEIVER_FILE_MODE &&
      fchmod(fd, RECEIVER_FILE_MODE) == 0)
    write_syslog(LOG_INFO, "%s made private (%04o)", path.c_str(), static_cast<unsigned>(RECEIVER_FILE_MODE));
  close(fd);
}

}  // namespace

void save_rpc_init(const char* path) {
  if (!path) return;
  std::string text;
  for (const rpc_receiver& r : init_list) text += r.url + "\t" + r.id + "\n";
  const std::string file = sys_path(path);
  // Rewritten (and flushed to disk) only when the list or the mode changed.
  if (file_text(file) == text && has_receiver_file_mode(file)) return;
  // Written beside the file and renamed over it, so that a reader never sees
  // half a list.
  (void)replace_file_contents(file, text, RECEIVER_FILE_MODE, true);
}

void get_existing_rpcids() {
  const std::string path = sys_path(RECEIVER_FILE);
  std::ifstream in(path);
  if (!in) return;
  make_private(path);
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
  write_syslog(LOG_INFO, "INIT '%s' '%s'", mask_url_userinfo(url ? url : "").c_str(), id ? id : "");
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
