// Debug copies of parsed XML documents, switched by XMLDEBUG-LOG.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "core/sysroot.h"
#include "core/xml_tree.h"

namespace {
// Name of the last debug copy (empty until the first one) and the running
// number of the next; per process, never reset.
char xml_debug_file[64] = "";
int xml_debug_counter = 1;

bool path_exists(const char* name) {
  struct stat st;
  return lstat(sys_path(name).c_str(), &st) == 0;
}

void write_copy(const char* name, const char* text) {
  // A fresh file only: an existing name or a planted link is never written through.
  int fd = open(sys_path(name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return;
  size_t left = strlen(text);
  while (left > 0) {
    ssize_t n = write(fd, text, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text += n;
    left -= static_cast<size_t>(n);
  }
  close(fd);
}
}  // namespace

const char* save_raw_xml(uint16_t mode, const char* text) {
  switch (mode) {
    case 0:
      if (text && *text) {
        for (;;) {
          snprintf(xml_debug_file, sizeof xml_debug_file, "/tmp/xmldbg_%d_%04d.xml", static_cast<int>(getpid()),
                   xml_debug_counter);
          if (!path_exists(xml_debug_file) || xml_debug_counter == INT_MAX) break;
          ++xml_debug_counter;
        }
        write_copy(xml_debug_file, text);
      }
      return xml_debug_file;
    case 1:
      if (*xml_debug_file && xml_debug_counter < INT_MAX) ++xml_debug_counter;
      return nullptr;
    case 2:
      if (*xml_debug_file && path_exists(xml_debug_file)) unlink(sys_path(xml_debug_file).c_str());
      return nullptr;
    default:
      return nullptr;
  }
}
