// Timer expressions of any text and any state word: each evaluates or gives
// no time, and the state word always names a non-empty item of the list.
#include <fuzzer/FuzzedDataProvider.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "core/config.h"
#include "logic/timer_expr.h"

namespace {

// Empty items are kept, so positions in the vector match the index in the state word: "a//b" gives
// three items, and an empty text gives one empty item.
std::vector<std::string> split_items(const std::string& expr) {
  std::vector<std::string> items(1);
  for (char c : expr) {
    if (c == '/') items.emplace_back();
    else items.back() += c;
  }
  return items;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A fixed zone makes an input give the same local times on every machine.
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const int16_t state_in = in.ConsumeIntegral<int16_t>();
  const uint32_t base = in.ConsumeIntegral<uint32_t>();
  const time_t now = in.ConsumeIntegralInRange<int64_t>(0, UINT32_MAX);
  static const double places[][2] = {{52.52, 13.405}, {78.22, 15.65}, {-33.9, 18.4}, {200.0, 0.0}, {0.0, 0.0}};
  const auto& place = places[in.ConsumeIntegralInRange<size_t>(0, 4)];
  latitude = place[0];
  longitude = place[1];
  param[P_LOGLEVEL] = in.ConsumeBool() ? "2" : "0";
  // The seed comes from the input, so a run that draws from rand() can be repeated.
  srand(in.ConsumeIntegral<unsigned>());
  std::string expr = in.ConsumeRemainingBytesAsString();
  expr = expr.c_str();  // the evaluator sees a C text

  int16_t state = state_in;
  const uint32_t result = set_timer_at(now, base, expr.c_str(), &state);

  const std::vector<std::string> items = split_items(expr);
  size_t first = 0;
  while (first < items.size() && items[first].empty()) ++first;
  if (expr.empty()) {
    if (result != 0 || state != 0) abort();
  } else if (first == items.size()) {
    // A text of slashes alone has no item to name: "//" splits into three empty items, and the
    // state must then be 3, one past the last index.
    if (result != 0 || state != static_cast<int16_t>(items.size())) abort();
  } else if (items.size() < static_cast<size_t>(TIMER_ITEM_MARK)) {
    const int index = state & ~TIMER_ITEM_MARK;
    if (index < 0 || static_cast<size_t>(index) >= items.size()) abort();
    const std::string& item = items[static_cast<size_t>(index)];
    if (item.empty()) abort();
    if (((state & TIMER_ITEM_MARK) != 0) != (item[0] == '!')) abort();
    // The wanted item or the next non-empty one, else the first non-empty.
    size_t want = static_cast<size_t>(first);
    // For "a//b", a state of 1 points at the empty item and moves on to 2. A state of 3, a
    // negative one or one with the mark bit set finds nothing and falls back to item 0.
    if (state_in >= 0) {
      for (size_t i = static_cast<size_t>(state_in); i < items.size(); ++i)
        if (!items[i].empty()) {
          want = i;
          break;
        }
    }
    if (static_cast<size_t>(index) != want) abort();
  }

  const uint32_t date = get_ts_at(now, expr.c_str());
  // Zero means no date; any other result must lie strictly after now.
  if (date != 0 && static_cast<time_t>(date) <= now) abort();
  return 0;
}
