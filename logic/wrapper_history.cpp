// History ring operations of the statistics wrapper.
#include "logic/wrapper_history.h"

#include <cstdlib>
#include <vector>

// Computes statistics over a ring of value and weight pairs. The median, mean, extremes and fill
// read entries 0 to n-1 in storage order, since their results do not depend on age.
// TruncateHistorySec does depend on it: it starts at the newest entry and walks towards older
// ones. An entry of weight 0 counts for nothing in any of them, so cutting a weight to 0 drops the
// entry without moving the others.
int sort_history_up(const void* a, const void* b) {
  if (!a || !b) return 0;
  const float va = static_cast<const history_entry*>(a)->value;
  const float vb = static_cast<const history_entry*>(b)->value;
  if (vb > va) return -1;
  if (va > vb) return 1;
  return 0;
}

float CalcMedian(const history_entry* ring, int n, float dflt, bool weighted) {
  if (n == 0) return dflt;
  return calc_median_sorted(ring, n, weighted, dflt);
}

float calc_median_sorted(const history_entry* ring, int n, bool weighted, float dflt) {
  if (!ring || n <= 0) return dflt;
  // The entries are sorted in a copy, because sorting the ring itself would destroy the age order
  // that the truncation walks along.
  std::vector<history_entry> sorted;
  sorted.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; i++)
    if (ring[i].weight) sorted.push_back(ring[i]);
  if (sorted.empty()) return dflt;
  std::qsort(sorted.data(), sorted.size(), sizeof(history_entry), sort_history_up);
  const size_t k = sorted.size();
  if (!weighted) {
    if (k % 2) return sorted[k / 2].value;
    return (sorted[k / 2].value + sorted[k / 2 - 1].value) / 2;
  }
  // The weighted median is the value at which the running weight passes half the total. Values 10,
  // 20, 30 with weights 1, 1, 2 give total 4 and half 2; the sum hits exactly 2 at 20, so the
  // result is the midpoint to the next entry, 25. With an odd total no entry can end exactly in
  // the middle.
  uint64_t total = 0;
  for (const history_entry& e : sorted) total += e.weight;
  const uint64_t half = total / 2;
  uint64_t c = 0;
  bool between = false;
  for (size_t i = 0; i < k; i++) {
    c += sorted[i].weight;
    if (c == half && total % 2 == 0) {
      between = true;
      continue;
    }
    if (c > half) {
      if (between && i > 0) return (sorted[i].value + sorted[i - 1].value) / 2;
      return sorted[i].value;
    }
  }
  return dflt;
}

float CalcMean(const history_entry* ring, int n, float dflt, bool weighted) {
  if (n == 0) return dflt;
  if (n < 0 || !ring) return 0.0f;
  if (!weighted) {
    double sum = 0;
    int count = 0;
    for (int i = 0; i < n; i++)
      if (ring[i].weight) {
        sum += ring[i].value;
        count++;
      }
    return count ? static_cast<float>(sum / count) : 0.0f;
  }
  double sum = 0;
  uint64_t weights = 0;
  for (int i = 0; i < n; i++) {
    sum += static_cast<double>(ring[i].weight) * ring[i].value;
    weights += ring[i].weight;
  }
  return weights ? static_cast<float>(sum / static_cast<double>(weights)) : 0.0f;
}

float CalcMin(const history_entry* ring, int n, float start) {
  if (n < 1 || !ring) return start;
  float m = start;
  for (int i = 0; i < n; i++)
    if (ring[i].weight && ring[i].value < m) m = ring[i].value;
  return m;
}

float CalcMax(const history_entry* ring, int n, float start) {
  if (n < 1 || !ring) return start;
  float m = start;
  for (int i = 0; i < n; i++)
    if (ring[i].weight && ring[i].value > m) m = ring[i].value;
  return m;
}

int GetHistoryFill(const history_entry* ring, int n) {
  int fill = 0;
  for (int i = 0; ring && i < n; i++)
    if (ring[i].weight) fill++;
  return fill;
}

void TruncateHistorySec(history_entry* ring, int n, int size, int last, uint32_t limit, bool first_too) {
  if (!ring || n <= 0 || limit == 0 || size <= 0 || last < 0 || last >= size) return;
  uint64_t sum = 0;
  int index = last;
  for (int i = 0; i < n; i++) {
    history_entry& e = ring[index];
    if (i > 0 || first_too) {
      // With limit 100 and weights 60, 50, 30 from the newest back, the second is cut to 40 and
      // the third to 0.
      if (sum + e.weight > limit) e.weight = sum < limit ? static_cast<uint32_t>(limit - sum) : 0;
    }
    sum += e.weight;
    index = index > 0 ? index - 1 : size - 1;
  }
}
