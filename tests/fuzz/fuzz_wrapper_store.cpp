// Fuzzes the wrapper family's store reader: the first byte picks the kind,
// the rest are the device's store lines. Any line sequence loads or is
// skipped; the loaded record is then written back, read again (the second
// reading must give the same text) and driven through its reads, a value and
// a timer pass. Commands are cleared first, so that no child is started.
#include <stdio.h>
#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "logic/families.h"
#include "logic/wrapper_common.h"
#include "tests/support/store_lines.h"

namespace {

std::unique_ptr<device> load(int32_t number, const std::string& lines) {
  std::unique_ptr<device> d(add_wrapper_device(90, number));
  if (!d) return d;
  d->type = 90;
  d->serial = number;
  std::string text = lines;
  if (text.empty()) return d;
  FILE* f = fmemopen(text.data(), text.size(), "r");
  if (!f) return d;
  std::string line;
  d->_load_paramset(d.get(), f, &line, "2.13.1");
  std::fclose(f);
  return d;
}

time_t fixed_clock() { return 1704067200; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  wrapper_clock = fixed_clock;
  const int32_t number = (data[0] % 4) * 1000 + 1;
  const std::string lines(reinterpret_cast<const char*>(data + 1), size - 1);
  std::unique_ptr<device> d = load(number, lines);
  if (!d) return 0;
  const std::string once = store_lines::save(d.get());
  std::unique_ptr<device> again = load(number, once);
  if (store_lines::save(again.get()) != once) __builtin_trap();

  wrapper_device* w = as_wrapper(d.get());
  if (w->kind == WRAP_SWITCH) as_switch(w)->cmd_true.clear(), as_switch(w)->cmd_false.clear();
  if (w->kind == WRAP_THERMO) {
    thermo_wrapper* t = as_thermo(w);
    t->cmd_exec.clear(), t->cmd_true.clear(), t->cmd_false.clear();
  }
  static const char* const names[] = {"MEDIAN", "MEAN", "MIN", "MAX", "HISTORY_SEC", "HISTORY_FILL", "BASEPT01",
                                      "STATE", "TIME_ON_24H", "PERCENT_ON_HHH", "SWITCH_1H", "TIME_ON", "SETPOINT",
                                      "TEMP_MIN_24H", "LEVEL", "LED_STATUS", "ALL_LEDS", "ERROR", "HMSERIAL"};
  char buffer[51];
  for (int16_t ch : {-1, 0, 1, 2, 3})
    for (const char* n : names) d->_get_parameter(d.get(), ch, n, buffer, 50);
  d->_check_device(d.get(), "LEQ0000001:1", "STATE", "1");
  d->_check_timer(d.get(), 0);
  return 0;
}
