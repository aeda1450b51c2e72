// Raw dumps of RPC buffers into /tmp/binrpc and hex dumps into the log file.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "core/log.h"
#include "core/sysroot.h"

namespace {
uint32_t dump_counter = 1;
}

void write_buffer2file(char direction, int number, const unsigned char* bytes, int length) {
  char name[96];
  std::snprintf(name, sizeof name, "/tmp/binrpc/dump%u-%05u-%c-%04d.dat", static_cast<unsigned>(getpid()),
                dump_counter, direction, number);
  std::string path = sys_path(name);
  // A shared folder: never follow a link, never reuse a file.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  for (int done = 0; bytes && done < length;) {
    ssize_t r = write(fd, bytes + done, static_cast<size_t>(length - done));
    if (r <= 0) break;
    done += static_cast<int>(r);
  }
  close(fd);
  ddprintf("write_buffer2file(%d) %s\n", length, path.c_str());
  dump_counter++;
}

void dump_data(const unsigned char* bytes, int length) {
  if (!bytes || length <= 0) return;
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
