// Raw dumps of RPC buffers into /tmp/binrpc and hex dumps into the log file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <deque>
#include <cstring>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/sysroot.h"
#include "core/url_userinfo.h"

namespace {
uint32_t dump_counter = 1;

uint32_t be32(const unsigned char* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
}  // namespace

std::vector<unsigned char> mask_secret_values(const unsigned char* bytes, size_t length) {
  std::vector<unsigned char> out(bytes, bytes + length);
  static const char* const names[] = {"PASS", "APIKEY", "P_APIKEY"};
  // A secret's name as a length-prefixed text (a struct key, or a string
  // parameter) followed by a string value: [len][name][00 00 00 03][len][value].
  for (size_t i = 0; i + 4 <= length; i++) {
    uint32_t n = be32(&out[i]);
    if (n < 4 || n > 8 || i + 4 + n + 8 > length) continue;
    for (const char* name : names) {
      if (std::strlen(name) != n || std::memcmp(&out[i + 4], name, n) != 0) continue;
      size_t tag = i + 4 + n;
      if (be32(&out[tag]) != 3) break;
      uint32_t m = be32(&out[tag + 4]);
      size_t value = tag + 8;
      for (size_t k = 0; k < m && value + k < length; k++) out[value + k] = '*';
      break;
    }
  }
  mask_secret_texts(reinterpret_cast<char*>(out.data()), out.size());
  // Credentials in a url ("xmlrpc_bin://user:pw@host:port" of an init).
  mask_url_userinfo_bytes(reinterpret_cast<char*>(out.data()), out.size());
  return out;
}

namespace {

// The dumps this run wrote, oldest first: at most MAX_DUMP_FILES of them and
// MAX_DUMP_BYTES together (the folder is in RAM on the controller).
constexpr size_t MAX_DUMP_FILES = 1000;
constexpr uint64_t MAX_DUMP_BYTES = 16u * 1024 * 1024;
struct dump_file {
  std::string name;
  uint64_t size;
};
std::deque<dump_file> dumps_written;
uint64_t dump_bytes = 0;

// The dump folder as a descriptor: never through a link, and only a folder of
// the daemon's own user that nobody else may write to; -1 otherwise.
int open_dump_folder() {
  const std::string dir = sys_path("/tmp/binrpc");
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  if (fstat(fd, &st) != 0 || st.st_uid != geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH))) {
    static bool told = false;
    if (!told) write_syslog(4, "%s is not the daemon's own private folder: no dumps", dir.c_str());
    told = true;
    close(fd);
    return -1;
  }
  return fd;
}

void drop_oldest_dumps(int dirfd) {
  while (!dumps_written.empty() && (dumps_written.size() > MAX_DUMP_FILES || dump_bytes > MAX_DUMP_BYTES)) {
    unlinkat(dirfd, dumps_written.front().name.c_str(), 0);
    dump_bytes -= dumps_written.front().size;
    dumps_written.pop_front();
  }
}

}  // namespace

void write_buffer2file(char direction, int number, const unsigned char* bytes, int length) {
  char name[64];
  std::snprintf(name, sizeof name, "dump%u-%05u-%c-%04d.dat", static_cast<unsigned>(getpid()), dump_counter,
                direction, number);
  const int dirfd = open_dump_folder();
  if (dirfd < 0) return;
  // A shared folder: never follow a link, never reuse a file.
  int fd = openat(dirfd, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    close(dirfd);
    return;
  }
  // Secrets never reach a dump file in the clear.
  std::vector<unsigned char> masked = bytes && length > 0 ? mask_secret_values(bytes, static_cast<size_t>(length))
                                                          : std::vector<unsigned char>();
  bytes = masked.data();
  int done = 0;
  while (bytes && done < length) {
    ssize_t r = write(fd, bytes + done, static_cast<size_t>(length - done));
    if (r <= 0) break;
    done += static_cast<int>(r);
  }
  close(fd);
  dumps_written.push_back({name, static_cast<uint64_t>(done)});
  dump_bytes += static_cast<uint64_t>(done);
  drop_oldest_dumps(dirfd);
  close(dirfd);
  ddprintf("write_buffer2file(%d) %s\n", length, sys_path(std::string("/tmp/binrpc/") + name).c_str());
  dump_counter++;
}

void dump_data(const unsigned char* raw, int length) {
  if (!raw || length <= 0 || !log_file_active()) return;
  std::vector<unsigned char> masked = mask_secret_values(raw, static_cast<size_t>(length));
  const unsigned char* bytes = masked.data();
  for (int off = 0; off < length; off += 16) {
    char line[96];
    int w = std::snprintf(line, sizeof line, "%04d - ", off);
    for (int i = 0; i < 16; i++) {
      if (off + i < length)
        w += std::snprintf(line + w, sizeof line - w, "%02X ", bytes[off + i]);
      else
        w += std::snprintf(line + w, sizeof line - w, "   ");
    }
    for (int i = 0; i < 16 && off + i < length; i++) {
      unsigned char c = bytes[off + i];
      line[w++] = (c >= 0x21 && c <= 0x7E) ? static_cast<char>(c) : '.';
    }
    line[w++] = '\n';
    line[w] = 0;
    ddprintf("%s", line);
  }
}
