// Driver modules of USB serial adapters and their loading with modprobe or
// insmod, and the reading of sysfs attribute files.
#include <sys/stat.h>
#include <sys/wait.h>
#include <syslog.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/ini_file.h"
#include "core/log.h"
#include "core/serial_iface.h"
#include "core/sysroot.h"

namespace {

const usb_module usb_modules[] = {
    {0x10C4, 0xEA60, "cp210x", nullptr},
    {0x0403, -1, "ftdi_sio", nullptr},
    {0x067B, 0x2303, "pl2303", "PL2303 USB to serial adaptor"},
    {0x03EB, -1, "cdc-acm", nullptr},
    {0x04D8, -1, "cdc-acm", nullptr},
    {0x10CF, -1, "cdc-acm", nullptr},
    {0x2341, -1, "cdc-acm", "Arduino USB"},
    {0x1A86, -1, "ch341", nullptr},
    {0x9710, 0x7720, "mos7720", nullptr},
};

bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Runs a command of at most 255 characters; its exit status.
int run_command(const std::string& cmd) {
  std::string limited = cmd.substr(0, 255);
  int rc = std::system(limited.c_str());
  if (rc == -1) return -1;
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : 128 + WTERMSIG(rc);
}

}  // namespace

const usb_module* usb_module_of(uint32_t vendor, uint32_t product_id) {
  for (const auto& m : usb_modules)
    if (m.vendor == vendor && (m.product_id < 0 || static_cast<uint32_t>(m.product_id) == product_id)) return &m;
  return nullptr;
}

std::string read_sys_line(const std::string& path, size_t max) {
  FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return std::string();
  char buf[256];
  std::string line;
  if (std::fgets(buf, sizeof buf, f)) line = buf;
  std::fclose(f);
  while (!line.empty() && static_cast<unsigned char>(line.back()) < 0x20) line.pop_back();
  if (line.size() > max) line.resize(max);
  return line;
}

bool load_usb_module(const char* usb_path, const char* module) {
  if (!module || !*module) return false;
  if (exists(sys_path("/sys/bus/usb/drivers/usbserial/module/initstate"))) {
    std::string cmd = std::string("modprobe ") + module;
    if (run_command(cmd) == 0) {
      write_syslog(LOG_INFO, "'%s'", cmd.c_str());
      return true;
    }
    std::string ko = rootdir + module + ".ko";
    if (!exists(ko)) return false;
    cmd = "insmod " + ko;
    int rc = run_command(cmd);
    if (rc == 0)
      write_syslog(LOG_INFO, "USB(%s) '%s'", usb_path, cmd.c_str());
    else
      write_syslog(LOG_ERR, "USB(%s) '%s' exit(%d)", usb_path, cmd.c_str(), rc);
    return true;
  }
  std::string cmd = "modprobe usbserial";
  int rc = run_command(cmd);
  if (rc != 0) {
    std::string ko = rootdir + "usbserial.ko";
    if (!exists(ko)) {
      write_syslog(LOG_ERR, "'%s' exit(%d)", cmd.c_str(), rc);
      return false;
    }
    cmd = "insmod " + ko;
    rc = run_command(cmd);
  }
  if (rc == 0)
    write_syslog(LOG_INFO, "'%s'", cmd.c_str());
  else
    write_syslog(LOG_ERR, "'%s' exit(%d)", cmd.c_str(), rc);
  return false;
}
