// Timer expressions of the system devices: the next time stamp at which an
// expression is due, and absolute local dates.
//
// An expression is a list of items separated by "/"; the caller's state word
// selects the item (index in the low bits, TIMER_ITEM_MARK set when the item
// taken began with "!"). Time stamps are 32-bit seconds since the epoch, 0
// meaning "no time".
#pragma once
#include <cstdint>
#include <ctime>

// The controller's location for the sun items (degrees, north and east
// positive); latitude stays above 100 until the controller has told it.
extern double latitude, longitude;

// Bit of the state word for an item marked with "!".
constexpr int16_t TIMER_ITEM_MARK = 0x1000;

// Next time stamp of the expression, or 0. The state word is read (the item
// wanted) and written (the item taken, plus the mark); without a state word
// the result is 0. The base counts only for the "+" and "-" items, which run
// from the later of now and the base.
uint32_t set_timer(uint32_t base, const char* expr, int16_t* state);
// The same at a given moment instead of the clock.
uint32_t set_timer_at(time_t now, uint32_t base, const char* expr, int16_t* state);

// Time stamp of "year-month-dayThour:minute:second" local time when it lies
// in the future, else 0.
uint32_t get_ts(const char* text);
uint32_t get_ts_at(time_t now, const char* text);

// Pieces shared by the evaluator's files.
namespace timer_expr_detail {

// Reads a decimal number as "%d" does (blanks skipped, optional sign),
// saturating at the limits of the type; advances p past it. False when no
// digit follows; *at_end then tells whether only blanks were left.
bool scan_number(const char*& p, int64_t& value, bool* at_end = nullptr);
// The number at p or 0, saturated to int.
int number_at(const char* p);

// Local broken-down time of a moment; false when it cannot be represented.
bool local_time(time_t t, struct tm& out);
// The stamp as a 32-bit time stamp, 0 when outside 1..2^32-1.
uint32_t to_stamp(int64_t t);

// Trace switches: LOGLEVEL above 0 and above 1.
bool trace1();
bool trace2();

// The item forms; `item` is without "!" and random part, `expr` and `index`
// only go into the traces.
int64_t sun_item(const char* item, time_t now);
int64_t clock_item(const char* expr, int index, const char* item, time_t now, uint32_t base);

}  // namespace timer_expr_detail
