// The start-up of the daemon, step by step, up to the main loop.
#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/config.h"
#include "daemon/daemon.h"
#include "daemon/families.h"
#include "core/ini_file.h"
#include "core/log.h"
#include "core/startup.h"
#include "core/sysroot.h"
#include "core/tcp_handlers.h"
#include "core/thfile.h"
#include "registry/paramset_store.h"
#include "registry/rpc_methods.h"

// Start-up traces, only while the debug switch file is present.
static int16_t debug_level = 0;
#define STARTUP_TRACE() \
  do {                  \
    if (debug_level) write_syslog(LOG_DEBUG, "dbg(%s):%d", "startup", __LINE__); \
  } while (0)

static void detach() {
  pid_t pid = fork();
  if (pid < 0) {
    write_syslog(LOG_ERR, "fork(QovD) %s", std::strerror(errno));
    std::exit(1);
  }
  if (pid > 0) std::exit(0);
  int in = open("/dev/null", O_RDONLY);
  int out = open("/dev/null", O_WRONLY);
  if (in >= 0) dup2(in, 0);
  if (out >= 0) {
    dup2(out, 1);
    dup2(out, 2);
  }
  if (in > 2) close(in);
  if (out > 2) close(out);
}

namespace {

// A SIGTERM or SIGHUP that arrives during the start-up is carried out between
// its steps (the long ones stop early), not only once the loop runs.
void honour_stop_request() {
  if (signals_pending()) handle_pending_signals();
}

}  // namespace

int qovd_main(int argc, char** argv) {
  install_families();
  rootdir = root_from_executable();

  debug_switch dbg = read_debug_switch(rootdir + "qovd.dbg");
  debug_level = dbg.level;
  if (debug_level)
    write_syslog(LOG_DEBUG, "dbg(%s:%hd) %s", dbg.logfile.c_str(), dbg.level, command_line_text(argc, argv).c_str());

  startup_options opt;
  if (auto status = parse_command_line(argc, argv, opt)) return *status;
  if (!opt.root.empty()) rootdir = opt.root;
  foreground = opt.foreground;

  STARTUP_TRACE();
  prepare_work_dir();
  for (auto& value : param) value.reset();

  STARTUP_TRACE();
  if (chdir(rootdir.c_str()) != 0) {
    write_syslog(LOG_ERR, "chdir(%s) %s", rootdir.c_str(), std::strerror(errno));
    return 1;
  }
  if (!foreground) detach();

  STARTUP_TRACE();
  CCU_version = read_ccu_version(sys_path(CCU_VERSION_FILE));
  // Detached, the daemon leaves the caller's session; in the foreground (-d)
  // it stays in the terminal's process group, so Ctrl-C reaches it.
  if (!foreground) setsid();
  write_syslog(LOG_INFO, "Qov-Daemon(%s) on CCU(%s) start PID:%u", QOVD_VERSION, CCU_version.c_str(),
               static_cast<unsigned>(getpid()));

  STARTUP_TRACE();
  check_single_instance(opt.takeover);
  // The handlers are in place before the pid file tells anyone where to send
  // a signal: a stop sent right after it appears is carried out, not taken
  // by the default action.
  install_signal_handlers();
  write_pid_file();
  std::srand(static_cast<unsigned>(time(nullptr)));

  STARTUP_TRACE();
  // The configuration's warnings before its LOGFILE line (or before the
  // debug switch names one) go into that file once it is known.
  hold_early_log_lines();
  read_paramset();
  honour_stop_request();
  apply_debug_overrides(dbg);
  write_early_log_lines();
  rename_webcam_default();

  STARTUP_TRACE();
  load_current_paramsets();
  honour_stop_request();
  mount_storage_at_start();

  STARTUP_TRACE();
  FD_ZERO(&active_fd_set);
  if (!init_httpd_listen_socket()) qovd_restart(2, 1);
  write_proxy_setting(sys_path(PROXY_INFO_FILE).c_str(), rootdir.c_str());
  honour_stop_request();

  STARTUP_TRACE();
  enter_interface_list();
  init_rpc_server();
  init_rpc_listen_socket();
  if (rpcaccess_list.empty())
    write_syslog(LOG_NOTICE, "%s empty: RPC connections are accepted from this host only", "ACCESS-RPC");

  STARTUP_TRACE();
  startping();
  init_devicelist("devicelist.inc");
  honour_stop_request();

  STARTUP_TRACE();
  working = 1;
  main_loop();
}
