// Steps of the loop that are due a little later: instead of sleeping inside
// the loop, a step is queued with its time and run by the loop when it is
// due. Steps due at the same time run in the order they were queued.
#pragma once

#include <functional>

void run_later(long delay_ms, std::function<void()> step);
// Runs every step due by now_ms (steps queued by a running step wait for the
// next call). Called once per loop pass.
void run_due_steps(long long now_ms);
// Milliseconds until the next queued step is due (0 when one is due now),
// or -1 when none is queued.
long ms_until_next_step(long long now_ms);
bool later_steps_waiting();
