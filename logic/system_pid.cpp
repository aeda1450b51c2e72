// Bookkeeping of the processes that command devices and power meters start:
// an ended child is marked -1 until its exit callback has reported it.
#include "logic/system_pid.h"

#include "logic/system_family.h"

void delete_system_pid(pid_t pid) {
  if (pid <= 0) return;
  for (device* d = device_list; d; d = d->next) {
    sys_cmd_rec* c = as_cmd_rec(d);
    if (!c) continue;
    if (c->dev_pid == pid) c->dev_pid = -1;
    for (auto& slots : c->child_pid)
      for (int s : {SYS_PID_SHORT, SYS_PID_LONG})
        if (slots[s] == pid) slots[s] = -1;
  }
}
