/*
 * Builds a shell line for a command id and runs it once the buffered response is flushed, so that
 * the command's output follows it. The table's rows must stay in the order of the enum.
 */
#include "webfront/web_sys_commands.h"

#include <sys/wait.h>

#include <cstdlib>

#include "core/strutil.h"
#include "core/sysroot.h"
#include "webfront/web_limits.h"
#include "webfront/web_output.h"
#include "webfront/web_state.h"

namespace {

struct command_row {
  const char* program;    // a fixed system path, or "" for the add-on's save program
  const char* arguments;  // after the program, as the shell reads them
};

// Indexed by sys_command_id.
const command_row command_table[] = {
    {"/etc/config/rc.d/qovdaemon", " restart"},
    {"/etc/config/rc.d/qovdaemon", " stop"},
    {"", ""},
    {"/sbin/reboot", ""},
    {"/etc/config/safemode", ""},
    {"/bin/mount", " -o remount,rw /"},
    {"/bin/mount", " -o remount,ro /"},
    {"/usr/bin/passwd", " 2>&1"},
};

}  // namespace

std::string sys_command(sys_command_id id) {
  const command_row& row = command_table[id];
  // This row is empty because its path depends on the root directory, known only at run time.
  if (id == CMD_SAVE) return shell_quote(web.daemon.rootdir + "extra/dom_save");
  if (id == CMD_SAFEMODE_MARK) return "echo 1 >" + shell_quote(sys_path(row.program));
  // The arguments stay unquoted so that the shell acts on "2>&1".
  return shell_quote(sys_path(row.program)) + row.arguments;
}

int run_sys_command(sys_command_id id) {
  out_flush();
  const uncapped_for_command uncapped;
  int st = std::system(sys_command(id).c_str());
  if (st == -1) return -1;
  // A command ended by signal 9 gives 137.
  return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

std::string mount_table_path() { return sys_path("/proc/mounts"); }
