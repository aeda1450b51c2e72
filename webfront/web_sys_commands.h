// The system commands of the maintenance actions, all through one mapping:
// every program and file lies under the system root (sys_path), so that a
// test's root holds recording stand-ins and never reaches /sbin/reboot.
#pragma once
#include <string>

enum sys_command_id : int {
  CMD_DAEMON_RESTART,
  CMD_DAEMON_STOP,
  CMD_SAVE,          // the add-on's save program
  CMD_REBOOT,
  CMD_SAFEMODE_MARK,
  CMD_REMOUNT_RW,
  CMD_REMOUNT_RO,
  CMD_PASSWD,
};

// The shell command line of one of them.
std::string sys_command(sys_command_id id);
// Runs it through the shell (the response flushed before, its output goes into
// the response); the exit status, -1 when it could not be run.
int run_sys_command(sys_command_id id);
// The mount table (/proc/mounts under the system root).
std::string mount_table_path();
