// Stop and restart of the daemon, and closing every watched descriptor.
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/children.h"
#include "core/config.h"
#include "daemon/daemon.h"
#include "core/ini_file.h"
#include "daemon/lifecycle.h"
#include "core/log.h"
#include "core/logmove.h"
#include "daemon/main_loop.h"
#include "core/serial_iface.h"
#include "core/sysroot.h"
#include "core/tcp_handlers.h"
#include "registry/ccu_calls.h"
#include "registry/events.h"
#include "registry/paramset_store.h"
#include "registry/rpc_outgoing.h"
#include "webpages/webpages.h"

// Ends the daemon's service and then exits or starts the program image again. qovd_restart and
// sighup_exit both remove the proxy info file and go through leave_service, which saves the store,
// flushes outgoing traffic and only then closes the descriptors here. Moving logs and running the
// umount command follow in qovd_restart alone, once the connections are gone.
void clear_fds() {
  ddprintf("clear_fds()\n");
  for (serial_interface* p = usbroot; p;) {
    // The link is read before delusb gets the port, so the walk does not depend on p afterwards.
    serial_interface* next = p->next;
    delusb(p, -1);
    p = next;
  }
  FD_ZERO(&active_fd_set);
  if (httpfd != -1) close(httpfd);
  if (rpcfd != -1) close(rpcfd);
  if (pingfd != -1) close(pingfd);
  // With -1 stored, a further call skips these three and does not close a number that may since
  // have been reused.
  httpfd = rpcfd = pingfd = -1;
  for (auto& c : rpc_fds)
    if (c.fd >= 0) close(c.fd);
  rpc_fds.clear();
  close_outgoing();
  close_page_connections();
  for (auto& h : tcphd) {
    if (h.fd < 0) continue;
    if (!h.owned) close(h.fd);  // an owned one was an outgoing connection, closed above
    h.fd = -1;
    h.owned = false;
    h.data.reset();
  }
}

// Time the stop gives the outgoing connections to write what they carry.
constexpr int STOP_FLUSH_MS = 7000;

void leave_service(int save_flags) {
  if (working == 1) {
    save_current_paramsets(save_flags);
    kill_child_pgids();
  }
  for (int destination = 2; destination <= 4; destination++) unsubscribe_to_ccu_events(destination);
  // The calls and events still under way go out before everything closes.
  flush_outgoing(STOP_FLUSH_MS, continue_event_deliveries);
  // Must stay last, since flush_outgoing needs the connections that this closes.
  clear_fds();
}

void remove_logged(const std::string& path) {
  if (unlink(path.c_str()) == 0)
    write_syslog(LOG_INFO, "remove(%s)", path.c_str());
  else
    write_syslog(LOG_ERR, "remove(%s) %s", path.c_str(), std::strerror(errno));
}

static void run_umount_command() {
  // The negation only quiets the compiler's warning about an unused result; a failing command does
  // not hold up the stop.
  if (par_len(P_UMOUNTCMD) > 5) (void)!std::system(par(P_UMOUNTCMD));
}

static void move_device_log() {
  // With both parameters set, the export command takes the place of the plain move. If that
  // command comes back empty, the log is not moved at all.
  if (par_len(P_DEVLOGMOVE) > 1 && par_len(P_DEVLOGEXPORT) > 1) {
    const std::string command = devlog_export_command();
    if (!command.empty()) run_devlog_export(command);
  }
  else
    move_logfile(par(P_DEVLOGFILE), par(P_DEVLOGMOVE), nullptr, nullptr);
}

static void restart_image() {
  // The name is appended directly, so rootdir has to end with a slash.
  std::string image = rootdir + "qovd";
  chmod(image.c_str(), 0755);
  // execv replaces the process without flushing stdio, so buffered log text would be lost.
  std::fflush(nullptr);
  // Only the program name is passed on, so the new image starts without command line options.
  char* argv[] = {image.data(), nullptr};
  execv(image.c_str(), argv);
  write_syslog(LOG_ERR, "execv(%s) %s", image.c_str(), std::strerror(errno));
}

void qovd_restart(int16_t mode, int status) {
  write_syslog(LOG_INFO, "Qov-Daemon %s(%d)", (mode & 1) ? "restart" : "stop", mode);
  remove_logged(sys_path(PROXY_INFO_FILE));
  leave_service(2);
  if (mode & 1) {
    restart_image();
    // Reached only when execv failed. By then the descriptors are closed and the child groups may
    // have been ended.
    return;
  }
  move_device_log();
  // Mode 0 also moves the syslog and HMS logs. Another even mode, such as 2, skips those two but
  // removes the pid file and the exported parameters.
  if (mode == 0) {
    if (par_len(P_SYSLOGMOVE) > 1) move_logfile(par(P_SYSLOGFILENAME), par(P_SYSLOGMOVE), nullptr, ".log");
    if (par_len(P_HMSLOGMOVE) > 1) move_logfile3(par(P_HMSLOGFILENAME), par(P_HMSLOGMOVE), nullptr, ".log");
    move_logfile(par(P_LOGFILE), par(P_LOGFILEMOVE), nullptr, nullptr);
    // Runs after the moves, so a log target on a volume that the command detaches is still
    // reachable.
    run_umount_command();
    std::exit(status);
  }
  move_logfile(par(P_LOGFILE), par(P_LOGFILEMOVE), nullptr, nullptr);
  run_umount_command();
  remove_logged(sys_path(PID_FILE));
  unlink(sys_path(PARAMS_EXPORT_FILE).c_str());
  std::exit(status);
}

void sighup_exit() {
  write_syslog(LOG_INFO, "Received SIGHUP signal.");
  unlink(sys_path(PROXY_INFO_FILE).c_str());
  leave_service(2);
  std::exit(0);
}
