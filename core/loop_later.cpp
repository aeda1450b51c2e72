#include "core/loop_later.h"

#include <deque>
#include <utility>

#include "core/tcp_handlers.h"

namespace {

struct later_step {
  long long due_ms;
  std::function<void()> step;
};

// Kept in order of queuing; with the small, short delays used the list
// stays short, so a walk finds the due ones.
std::deque<later_step> steps;

}  // namespace

void run_later(long delay_ms, std::function<void()> step) {
  steps.push_back({steady_ms() + (delay_ms > 0 ? delay_ms : 0), std::move(step)});
}

void run_due_steps(long long now_ms) {
  if (steps.empty()) return;
  std::deque<later_step> due;
  for (auto it = steps.begin(); it != steps.end();) {
    if (it->due_ms <= now_ms) {
      due.push_back(std::move(*it));
      it = steps.erase(it);
    } else {
      ++it;
    }
  }
  for (later_step& s : due) s.step();
}

bool later_steps_waiting() { return !steps.empty(); }

long ms_until_next_step(long long now_ms) {
  long best = -1;
  for (const later_step& s : steps) {
    const long left = s.due_ms <= now_ms ? 0 : static_cast<long>(s.due_ms - now_ms);
    if (best < 0 || left < best) best = left;
  }
  return best;
}
