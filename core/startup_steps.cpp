// Start-up steps between the configuration and the listeners.
#include <sys/stat.h>
#include <sys/wait.h>
#include <syslog.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/ccu_interfaces.h"
#include "core/config.h"
#include "core/daemon.h"
#include "core/ini_file.h"
#include "core/log.h"
#include "core/startup.h"
#include "core/sysroot.h"

// Applies the adjustments that depend on the loaded configuration: debug overrides, the shipped
// webcam file, the storage mount and the interface list. The functions share no local state; they
// communicate through the parameters, the automount globals and files on disk.
void apply_debug_overrides(const debug_switch& dbg) {
  if (!dbg.logfile.empty()) set_param(P_LOGFILE, dbg.logfile, 0);
  if (dbg.level != -1 && dbg.level != 0) set_param(P_LOGLEVEL, std::to_string(dbg.level), 0);
}

static bool file_exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

void rename_webcam_default() {
  std::string configured = par(P_WEBCAMCONFIG);
  // Only the default path qualifies; a webcam file configured elsewhere is left to its owner.
  if (configured != rootdir + "webcamconfig.ini") return;
  std::string shipped = rootdir + "webcamconfig-default.ini";
  // rename would silently replace an existing target, so a webcam file already in place must end
  // the step here.
  if (!file_exists(shipped) || file_exists(configured)) return;
  if (std::rename(shipped.c_str(), configured.c_str()) == 0)
    write_syslog(LOG_INFO, "rename '%s' -> '%s'", shipped.c_str(), configured.c_str());
  else
    write_syslog(LOG_WARNING, "rename '%s' -> '%s' %s", shipped.c_str(), configured.c_str(), std::strerror(errno));
}

void mount_storage_at_start() {
  // A mount command of five characters or fewer counts as not configured.
  if (automount != 1 || par_len(P_MOUNTCMD) <= 5) return;
  int rc = std::system(par(P_MOUNTCMD));
  if (rc == 0) {
    write_syslog(LOG_INFO, "AUTOMOUNT system(%s)", par(P_MOUNTCMD));
    return;
  }
  ddprintf("error system(%s) exit(%d)\n", par(P_MOUNTCMD), WEXITSTATUS(rc));
  // Leaving 1 also keeps a further call of this function from running the command again.
  automount_count = 5;
  automount = 22;
}

void enter_interface_list() {
  std::string path = sys_path(INTERFACES_FILE);
  parse_interfaces(path.c_str());
  // Sums what the add and delete calls report, so the interface file is rewritten only when
  // something changed.
  int changes = 0;
  if (par_num(P_ADD_INTERFACE) != 0)
    changes += add_interface("QovD", "xmlrpc_bin", par(P_RPCHOST), static_cast<uint32_t>(par_num(P_RPCPORT)), "",
                             "QovD");
  if (DevicesDisabled("HMServer")) {
    changes += del_interface_list("VirtualDevices");
    changes += del_interface_list("HmIP-RF");
  }
  if (DevicesDisabled("rfd")) changes += del_interface_list("BidCos-RF");
  if (changes) write_interfaces(path.c_str());
}
