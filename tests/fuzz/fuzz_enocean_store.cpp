// Store lines of the EnOcean devices from any text, for every kind: each
// line is read or skipped without harm, no device is created, the first
// line that is not the family's is left for the store reader, every value
// reads and the listing writes within the record; what was read is saved
// and read back to the same lines.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "enocean/enocean_device.h"
#include "enocean/enocean_kinds.h"
#include "registry/device.h"
#include "tests/support/store_lines.h"

namespace {

device* make(int type, int32_t serial, const char* control) {
  device* d = internal_add_device(type, serial, nullptr, 0, control, nullptr);
  if (!d) abort();
  return d;
}

void load(device* d, const std::string& text) {
  if (text.empty()) return;
  store_lines::load_all(d, text);
  d->_sync_paramsets(d, 99, 0);
}

void read_all(device* d) {
  char buffer[1024];
  for (param_rec* p = d->params; p; p = p->next)
    d->_get_parameter(d, static_cast<int16_t>(p->channel), param_name(p), buffer, static_cast<int>(sizeof buffer));
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return;
  d->_list_paramset(d, fds[0]);
  close(fds[0]);
  close(fds[1]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const eno_kind_row& kind = eno_kinds[data[0] % ENO_KINDS];
  const std::string control = std::to_string(static_cast<int>(data[1] % 12) - 3);
  const int32_t serial = kind.sub * 1000 + 1;
  const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);

  device* d = make(kind.type, serial, control.c_str());
  load(d, text);
  read_all(d);
  const std::string first = store_lines::save(d);
  internal_delete_device(kind.type, serial);

  // Loading applies its fix-ups once: from the second generation on the
  // lines stay the same.
  std::string previous = first;
  for (int generation = 0; generation < 2; generation++) {
    device* again = make(kind.type, serial, nullptr);
    load(again, previous);
    const std::string next = store_lines::save(again);
    internal_delete_device(kind.type, serial);
    if (generation == 1 && next != previous) abort();
    previous = next;
  }
  return 0;
}
