// Placeholder substitution of system device commands with any text and any
// lists: it never reads outside the lists, leaves a text without usable
// references unchanged, and the time placeholders never grow the text.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "logic/system_subst.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  param_list values(in.ConsumeIntegralInRange<size_t>(0, 12));
  for (auto& v : values) v = in.ConsumeRandomLengthString(24);
  std::string ch[9], dev[9];
  for (auto& p : ch) p = in.ConsumeRandomLengthString(16);
  for (auto& p : dev) p = in.ConsumeRandomLengthString(16);
  const int count = in.ConsumeIntegralInRange<int>(-3, 120);
  const bool with_ch = in.ConsumeBool();
  const bool with_dev = in.ConsumeBool();
  const bool with_values = in.ConsumeBool();
  std::string text = in.ConsumeRemainingBytesAsString();
  text = text.c_str();  // commands are C texts

  const auto out = param_subst(text.c_str(), with_values ? &values : nullptr, count, with_ch ? ch : nullptr,
                               with_dev ? dev : nullptr);
  if (!out) abort();
  // Without any list no reference is valid.
  const auto same = param_subst(text.c_str(), nullptr, count, nullptr, nullptr);
  if (!same || *same != text) abort();
  if (text.find('$') == std::string::npos && *out != text) abort();

  std::string timed = *out;
  const size_t before = timed.size();
  tsreplace(timed);
  if (timed.size() > before) abort();
  return 0;
}
