// Neutral bodies until the child registry lands.
#include "core/children.h"

#include "core/sysroot.h"

// Registration and reaping do nothing here: child data passed in is freed unused,
// get_child_process finds nothing, close_all_fds closes nothing and returns 0; only
// command_output_file computes a result.
void add_child_process(pid_t, child_callback, int16_t, uint32_t, int16_t, std::unique_ptr<child_data>,
                       const char*, ...) {}
void check_child_status() {}
void del_child_process(pid_t, int) {}
child_process* get_child_process(pid_t) { return nullptr; }
void check_child_processes() {}
void kill_child_pgids() {}
void list_child_pgids(int) {}
int close_all_fds(int) { return 0; }
std::string command_output_file(pid_t pid) {
  return sys_path("/var/cache/qovd") + "/" + std::to_string(pid) + ".out";
}
