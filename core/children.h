// Child processes and command execution.
//
// Long work runs in forked children that are registered here together with an
// exit callback; the main loop reaps them and runs the callbacks once a second
// with the path of the child's output file /var/cache/qovd/<pid>.out.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

#include "core/log.h"

// User data handed to an exit callback; owned by the child record.
struct child_data {
  virtual ~child_data() = default;
};

// Exit callback: (device type, device number, channel, exit status, user data, output path).
using child_callback = void (*)(int16_t type, uint32_t number, int16_t channel, int status,
                                child_data* data, const char* outpath);

struct child_process {
  child_callback callback = nullptr;
  std::unique_ptr<child_data> data;
  time_t start = 0;
  int status = -1;          // -1 while running, else the exit code
  uint32_t number = 0;
  pid_t pid = 0;
  int16_t type = 0;
  int16_t channel = 0;
  std::string description;  // at most 149 characters
};

void add_child_process(pid_t pid, child_callback cb, int16_t type, uint32_t number, int16_t channel,
                       std::unique_ptr<child_data> data, const char* fmt, ...) QOV_PRINTF(7, 8);
void check_child_status();
void del_child_process(pid_t pid, int wait_status);
child_process* get_child_process(pid_t pid);
void check_child_processes();
void kill_child_pgids();
void list_child_pgids(int sock);
int close_all_fds(int keep_fd);

// The output file of a child: /var/cache/qovd/<pid>.out (mapped).
std::string command_output_file(pid_t pid);
