// Start-up steps of the daemon, one function per step that is more than a call.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

struct startup_options {
  bool foreground = false;  // -d
  long takeover = 0;        // -p
  std::string root;         // root directory with its trailing '/'
};

// The directory of the running executable with its trailing '/', "" when the
// link cannot be read.
std::string root_from_executable();
// A root directory with a trailing '/'; a relative one is made absolute.
std::string normalize_root(const std::string& dir);
// Options "vdp:r:". An exit status when the program ends here (-v prints the
// version; a bad option gets its message on standard error).
std::optional<int> parse_command_line(int argc, char** argv, startup_options& opt);

struct debug_switch {
  int16_t level = 0;    // 0 off, -1 on without a level
  std::string logfile;  // at most 255 characters
};
// The debug switch file: "%hd %s"; level 0 when the file is missing.
debug_switch read_debug_switch(const std::string& path);
// The command line for the debug switch message: the program name and the
// arguments, each behind one blank, while the text stays within 199 characters.
std::string command_line_text(int argc, char** argv);

// Creates /var/cache and /var/cache/qovd and removes the ".out" files there.
void prepare_work_dir();
// `CCU_version` from the first line of the version file, "" when unknown.
std::string read_ccu_version(const std::string& path);
// True when the process exists, is no zombie and runs the program qovd.
bool is_running_qovd(pid_t pid);
// The pid of an older instance named in the pid file, 0 when there is none.
pid_t running_instance(const std::string& pidfile);
// Waits up to six seconds for an older instance to end (SIGHUP once with a
// non-zero takeover value); exits with status 1 when it stays.
void check_single_instance(long takeover);
// Writes this process's id into the pid file.
void write_pid_file();
// LOGFILE and LOGLEVEL from the debug switch file.
void apply_debug_overrides(const debug_switch& dbg);
// Renames webcamconfig-default.ini to the default webcam configuration file.
void rename_webcam_default();
// Runs MOUNTCMD when the storage stick is to be mounted; arms the retries.
void mount_storage_at_start();
// Enters the daemon in the controller's interface list and removes the
// interfaces of disabled processes.
void enter_interface_list();
