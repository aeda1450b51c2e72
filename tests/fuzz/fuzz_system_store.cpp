// Store lines of the system devices from any text, for every kind: each line
// is read or skipped without harm, no device is created, the first line that
// is not the family's is left for the store reader, and what was read is
// saved and read back to the same lines.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "logic/system_family.h"
#include "registry/device.h"
#include "tests/support/store_lines.h"

namespace {

device* make(int32_t number, const char* control) {
  device* d = internal_add_device(SYSTEM_TYPE, number, nullptr, 0, control, nullptr);
  if (!d) abort();
  return d;
}

// Feeds the text to the device's loader the way the store reader does; a
// line left over is a header to the store reader, after which the family
// lines of the next device follow.
void load(device* d, const std::string& text, bool declare) {
  if (text.empty()) return;
  store_lines::load_all(d, text);
  // The store reader declares the paramsets after loading; of that, only a
  // host watch's one ACTIVE channel shows in the store lines.
  if (declare) d->_sync_paramsets(d, 99, 0);
  else if (sys_ping_rec* p = as_ping_rec(d)) ping_keep_one_active(p);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int kind = data[0] % 6;
  const std::string control = std::to_string(data[1] % 8);
  const int32_t number = kind * 1000 + 1;
  const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);

  device* d = make(number, control.c_str());
  load(d, text, true);
  const std::string first = store_lines::save(d);
  (void)system_status_text(d);
  char buffer[51];
  for (param_rec* p = d->params; p; p = p->next)
    if (!param_fget(p)) d->_get_parameter(d, static_cast<int16_t>(p->channel), param_name(p), buffer, 50);
  internal_delete_device(SYSTEM_TYPE, number);

  // Loading applies its fix-ups once (a MODE of 0 loads as 15, for one):
  // from the second generation on the lines stay the same.
  std::string previous = first;
  for (int generation = 0; generation < 2; generation++) {
    device* again = make(number, control.c_str());
    load(again, previous, false);
    const std::string next = store_lines::save(again);
    internal_delete_device(SYSTEM_TYPE, number);
    if (generation == 1 && next != previous) abort();
    previous = next;
  }
  return 0;
}
