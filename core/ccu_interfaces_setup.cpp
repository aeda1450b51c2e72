// The daemon's own entry in the controller's interface list, the test for
// switched-off controller services and the removal of cached descriptions.
#include <dirent.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/ccu_interfaces.h"
#include "core/config.h"
#include "core/sysroot.h"

// Brings the controller's interface list into line with the daemon's settings and the services
// that are switched off. init_ccu_interfaces reads the file, counts the additions and removals
// that took effect and writes only if there were some. DevicesDisabled looks at the first four
// bytes of the first matching script, in directory order; a missing directory or script, or one
// that cannot be opened, counts as enabled.
int DevicesDisabled(const char* service) {
  if (!service || !*service) return 0;
  std::string dir = sys_path("/etc/init.d/");
  DIR* d = ::opendir(dir.c_str());
  if (!d) return 0;
  std::string script;
  while (struct dirent* de = ::readdir(d)) {
    if (std::strstr(de->d_name, service)) {
      script = dir + de->d_name;
      break;
    }
  }
  ::closedir(d);
  if (script.empty()) return 0;
  FILE* f = std::fopen(script.c_str(), "r");
  if (!f) return 0;
  char head[5] = {0};
  size_t n = std::fread(head, 1, 4, f);
  std::fclose(f);
  return n == 4 && std::memcmp(head, "exit", 4) == 0 ? 1 : 0;
}

void delete_autoconf() {
  std::string dir = sys_path("/tmp");
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  while (struct dirent* de = ::readdir(d)) {
    if (std::strstr(de->d_name, "hm_autoconf")) std::remove((dir + "/" + de->d_name).c_str());
  }
  ::closedir(d);
}

int init_ccu_interfaces() {
  std::string path = sys_path("/usr/local/etc/config/InterfacesList.xml");
  parse_interfaces(path.c_str());
  int changed = 0;
  if (par_num(P_ADD_INTERFACE) != 0)
    changed += add_interface("QovD", "xmlrpc_bin", par(P_RPCHOST), static_cast<uint32_t>(par_num(P_RPCPORT)),
                             "", "QovD");
  if (DevicesDisabled("HMServer")) {
    changed += del_interface_list("VirtualDevices");
    changed += del_interface_list("HmIP-RF");
  }
  if (DevicesDisabled("rfd")) changed += del_interface_list("BidCos-RF");
  if (!changed) return 0;
  write_interfaces(path.c_str());
  return 1;
}
