// The history ring of the statistics wrapper: median, mean, extremes, fill
// and the cut to a length in seconds. `n` is the number of entries to
// consider (usually the entries written so far); an entry with weight 0
// holds no data.
#pragma once
#include <cstdint>

#include "logic/wrapper_device.h"

// qsort comparator by value: -1 when b is greater, 1 when a is, else 0 (also
// for a none pointer).
int sort_history_up(const void* a, const void* b);
// `dflt` for n 0, else calc_median_sorted.
float CalcMedian(const history_entry* ring, int n, float dflt, bool weighted);
// Median of the entries with a weight among the first n (weighted: by their
// seconds); `dflt` when there are none.
float calc_median_sorted(const history_entry* ring, int n, bool weighted, float dflt);
// Mean of the entries with a weight (weighted: by their seconds); `dflt` for
// n 0, 0.0 for a negative n or no weight at all.
float CalcMean(const history_entry* ring, int n, float dflt, bool weighted);
// Smallest / largest of `start` and the values with a weight.
float CalcMin(const history_entry* ring, int n, float start);
float CalcMax(const history_entry* ring, int n, float start);
// Entries with a weight among the first n.
int GetHistoryFill(const history_entry* ring, int n);
// Walks n entries back from `last` (wrapping at size) and cuts what lies
// beyond `limit` seconds; the newest entry is kept whole unless first_too.
void TruncateHistorySec(history_entry* ring, int n, int size, int last, uint32_t limit, bool first_too);
