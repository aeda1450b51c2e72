// Timer expressions: item selection by the state word, "!" marks, random
// parts and the dispatch to the item forms.
#include "logic/timer_expr.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/log.h"

namespace timer_expr_detail {

// Reads blanks, an optional sign and digits. On success p moves behind the last digit; on failure
// p and value stay as they were, so the caller can try another form. at_end is set in both cases
// and tells a blank rest from a rest that is not a number.
bool scan_number(const char*& p, int64_t& value, bool* at_end) {
  const char* s = p;
  while (isspace(static_cast<unsigned char>(*s))) ++s;
  if (at_end) *at_end = *s == '\0';
  bool neg = false;
  if (*s == '+' || *s == '-') neg = *s++ == '-';
  if (!isdigit(static_cast<unsigned char>(*s))) return false;
  int64_t v = 0;
  for (; isdigit(static_cast<unsigned char>(*s)); ++s) {
    const int digit = *s - '0';
    // Tested before multiplying, so the sum cannot overflow. A number too large sticks at
    // INT64_MAX while its remaining digits are still consumed, and negating that value is also
    // within range.
    if (v <= (INT64_MAX - digit) / 10) v = v * 10 + digit;
    else v = INT64_MAX;
  }
  value = neg ? -v : v;
  p = s;
  return true;
}

static int clamp_int(int64_t v) {
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

// A missing number and a written 0 both give 0; callers that must tell them apart use scan_number.
int number_at(const char* p) {
  int64_t v = 0;
  return scan_number(p, v) ? clamp_int(v) : 0;
}

bool local_time(time_t t, struct tm& out) { return localtime_r(&t, &out) != nullptr; }

// Anything outside 1 to UINT32_MAX becomes 0, the value for "no time", instead of being cut to a
// wrong stamp.
uint32_t to_stamp(int64_t t) { return t > 0 && t <= static_cast<int64_t>(UINT32_MAX) ? static_cast<uint32_t>(t) : 0; }

bool trace1() { return par_num(P_LOGLEVEL) > 0; }
bool trace2() { return par_num(P_LOGLEVEL) > 1; }

}  // namespace timer_expr_detail

using namespace timer_expr_detail;

namespace {

// Seconds to add to a result: "r<n>" optionally followed by "*<k>"; the item
// is cut at the "r".
int64_t take_random_part(std::string& item) {
  const size_t r = item.find('r');
  if (r == std::string::npos) return 0;
  // Both numbers are read before the resize below, which removes them from the item.
  const int n = number_at(item.c_str() + r + 1);
  const size_t star = item.find('*', r + 1);
  const int k = star == std::string::npos ? 0 : number_at(item.c_str() + star + 1);
  item.resize(r);
  if (n == 0) return 0;
  // Scaling by n + 1 makes n itself reachable. For "r9*60" the draw is 0 to 9 and the result one
  // of 0, 60 and so on up to 540. The product needs 64 bits.
  int64_t secs = (static_cast<int64_t>(n) + 1) * std::rand() / 2147483648LL;
  if (k != 0) secs *= k;
  return secs;
}

bool is_sun_item(const std::string& item) {
  return item.compare(0, 4, "SRT(") == 0 || item.compare(0, 4, "SST(") == 0 || item.compare(0, 4, "SAT(") == 0;
}

// Items holding a "T": the stamp itself after a leading "T", else a date.
int64_t date_item(const std::string& item, time_t now) {
  if (item[0] != 'T') return get_ts_at(now, item.c_str());
  const char* p = item.c_str() + 1;
  int64_t v = 0;
  // A stamp already past gives 0, so the timer is not armed; one equal to now still counts.
  if (!scan_number(p, v) || v < now) return 0;
  return v;
}

void trace_result(const char* expr, int index, const std::string& item, int64_t result, time_t now, int64_t random) {
  ddprintf("timerset(%s) %d:[%s] ts(%d) %ds [+%ds]\n", expr, index, item.c_str(), static_cast<int>(result),
           static_cast<int>(result ? result - now : 0), static_cast<int>(random));
  struct tm t {};
  if (result && local_time(static_cast<time_t>(result), t)) {
    char text[40];
    strftime(text, sizeof text, "%d.%m.%Y %H:%M:%S", &t);
    ddprintf("timer_set = %s gmtoff(%d) (%ld)\n", text, static_cast<int>(t.tm_gmtoff), static_cast<long>(result));
  } else {
    ddprintf("timer_set = (%ld)\n", static_cast<long>(result));
  }
}

}  // namespace

// The state goes both ways: on entry it is the first item index to try, on return the index
// chosen, with TIMER_ITEM_MARK added for a "!" item. It is compared as a whole, so callers clear
// the mark before passing it in again. The current time is a parameter, so one call works with one
// clock reading throughout.
uint32_t set_timer_at(time_t now, uint32_t base, const char* expr, int16_t* state) {
  if (!state) return 0;
  if (trace2()) ddprintf("set_timer(%d)(%s)(%d)\n", static_cast<int>(base), expr ? expr : "", *state);
  if (!expr || !*expr) {
    *state = 0;
    return 0;
  }

  // Items are the texts ended by each "/" of the expression with one appended.
  std::vector<std::string> items;
  // Empty items are kept so that indexes match the positions in the text: "a//b" gives three
  // items, and "a/" gives two.
  for (const char* p = expr;;) {
    const char* slash = strchr(p, '/');
    if (!slash) {
      items.emplace_back(p);
      break;
    }
    items.emplace_back(p, slash);
    p = slash + 1;
  }
  int index = -1;
  // Takes the first non-empty item at or after the state.
  for (size_t i = 0; i < items.size() && index < 0; ++i)
    if (static_cast<int>(i) >= *state && !items[i].empty()) index = static_cast<int>(i);
  // Nothing was left, so the search wraps to the start: for "a/b" a state of 2 gives index 0,
  // which makes the list repeat.
  for (size_t i = 0; i < items.size() && index < 0; ++i)
    if (!items[i].empty()) index = static_cast<int>(i);
  // Only empty items: "//" leaves the state at 3 and no time.
  if (index < 0) {
    *state = static_cast<int16_t>(items.size());
    return 0;
  }
  *state = static_cast<int16_t>(index);

  std::string item = items[static_cast<size_t>(index)];
  // Removed before the form is chosen, because the tests below look at the first characters.
  if (item[0] == '!') {
    item.erase(0, 1);
    *state = static_cast<int16_t>(*state | TIMER_ITEM_MARK);
  }
  // Cut off before the dispatch, so the item forms see only their own text.
  const int64_t random = take_random_part(item);

  int64_t result;
  // Must come before the test for "T": the sun names contain that letter and would be taken for
  // dates.
  if (is_sun_item(item))
    result = sun_item(item.c_str(), now);
  else if (item.find('T') != std::string::npos)
    result = date_item(item, now);
  else
    result = clock_item(expr, index, item.c_str(), now, base);

  // 0 means no time was found; adding the random seconds to it would turn it into a false stamp.
  if (result != 0) result += random;
  if (trace1()) trace_result(expr, index, item, result, now, random);
  return to_stamp(result);
}

uint32_t set_timer(uint32_t base, const char* expr, int16_t* state) { return set_timer_at(time(nullptr), base, expr, state); }
