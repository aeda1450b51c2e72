// Raw dumps of RPC buffers into /tmp/binrpc and hex dumps into the log file.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/sysroot.h"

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
  return out;
}

void write_buffer2file(char direction, int number, const unsigned char* bytes, int length) {
  char name[96];
  std::snprintf(name, sizeof name, "/tmp/binrpc/dump%u-%05u-%c-%04d.dat", static_cast<unsigned>(getpid()),
                dump_counter, direction, number);
  std::string path = sys_path(name);
  // A shared folder: never follow a link, never reuse a file.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  // Secrets never reach a dump file in the clear.
  std::vector<unsigned char> masked = bytes && length > 0 ? mask_secret_values(bytes, static_cast<size_t>(length))
                                                          : std::vector<unsigned char>();
  bytes = masked.data();
  for (int done = 0; bytes && done < length;) {
    ssize_t r = write(fd, bytes + done, static_cast<size_t>(length - done));
    if (r <= 0) break;
    done += static_cast<int>(r);
  }
  close(fd);
  ddprintf("write_buffer2file(%d) %s\n", length, path.c_str());
  dump_counter++;
}

void dump_data(const unsigned char* raw, int length) {
  if (!raw || length <= 0) return;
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
