// Neutral bodies until the log moves land.
#include "core/logmove.h"

void logit(const char*, const char*, const char*) {}
void write_device_logfile(const char*, const char*) {}
int reduce_filesize(const char*, uint32_t, uint32_t) { return 0; }
void devlogfilemove(int) {}
void move_file_dated(const char*, const char*, const char*, const char*) {}
void move_logfile(const char*, const char*, const char*, const char*) {}
void move_logfile2(const char*, const char*, std::string* out) {
  if (out) out->clear();
}
void move_logfile3(const char*, const char*, const char*, const char*) {}
// 1 is the failure result: a caller such as move_file_dated then returns before it removes its
// dated file. A 0 without a real copy would let it delete the only one.
int copy_file(const char*, const char*) { return 1; }
