// The port scan: USB devices under /sys/bus/usb, TTYADD ports, and the final
// pass that deletes vanished ports and connects pending ones.
#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <syslog.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/serial_iface.h"
#include "core/sysroot.h"
#include "core/tty_setting.h"
#include "core/port_hooks.h"

namespace {

bool is_dir(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

std::vector<std::string> dir_entries(const std::string& path, bool& opened) {
  std::vector<std::string> names;
  DIR* d = opendir(path.c_str());
  opened = d != nullptr;
  if (!d) return names;
  while (dirent* e = readdir(d)) names.emplace_back(e->d_name);
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

void copy_text(char* dst, size_t size, const std::string& src) { std::snprintf(dst, size, "%s", src.c_str()); }

unsigned scan_hex(const std::string& text, const char* fmt) {
  unsigned v = 0;
  if (std::sscanf(text.c_str(), fmt, &v) != 1) return 0;
  return v;
}

// True when a setting names the port (by tty or plain USB device name)
// with a type other than NC, or no setting names it and every USB port is
// to be connected.
bool node_wanted(const char* tty, const char* device) {
  const tty_setting* named = nullptr;
  for (const auto& s : serdev)
    if (s.name == tty || s.name == device) {
      named = &s;
      break;
    }
  if (named) return named->type != TTYTYPE_NC;
  return connect_all_usb != 0;
}

struct tty_found {
  std::string name;
  int major = 0, minor = 0;
};

// The first tty entry of the folder with a readable, non-empty dev file.
bool find_tty(const std::string& dir, tty_found& out, bool& opened) {
  for (const auto& entry : dir_entries(dir, opened)) {
    if (entry.compare(0, 3, "tty") != 0 || entry.size() > 8) continue;
    const std::string candidates[] = {dir + "/" + entry + "/dev", dir + "/" + entry + "/" + entry + "/dev",
                                      dir + "/" + entry + "/tty/" + entry + "/dev"};
    for (const auto& dev : candidates) {
      std::string text = read_sys_line(dev, 32);
      if (text.empty()) continue;
      int major = 0, minor = 0;
      if (std::sscanf(text.c_str(), "%d:%d", &major, &minor) != 2) continue;
      out.name = entry;
      out.major = major;
      out.minor = minor;
      return true;
    }
  }
  return false;
}

void ensure_node(serial_interface& rec, const tty_found& tty, const char* device) {
  auto node = dev_node_path(rec.tty);
  if (!node) return;
  if (node_wanted(rec.tty, device) && !exists(*node)) {
    if (mknod(node->c_str(), S_IFCHR | 0660, makedev(tty.major, tty.minor)) == 0 && chmod(node->c_str(), 0660) == 0)
      write_syslog(LOG_INFO, "USB(%s) mknod '%s'", rec.usb_path, node->c_str());
    else
      write_syslog(LOG_ERR, "USB(%s) mknod '%s' error!", rec.usb_path, node->c_str());
  }
  if (exists(*node)) rec.state = PORT_READY;
}

// What a scan learns of one USB device.
struct usb_device_info {
  std::string name;
  std::string manufacturer, product;
  uint32_t vendor = 0, product_id = 0;
  uint8_t device_class = 0;
};

serial_interface scanned_record(const usb_device_info& dev) {
  serial_interface rec;
  copy_text(rec.usb_path, 19, dev.name);
  copy_text(rec.manufacturer, sizeof rec.manufacturer, dev.manufacturer);
  copy_text(rec.product, sizeof rec.product, dev.product);
  rec.usb_vendor = dev.vendor;
  rec.usb_product = dev.product_id;
  rec.usb_class = dev.device_class;
  return rec;
}

// One USB device: its interfaces, each with at most one tty.
void scan_device(const std::string& devices, const std::string& name) {
  const std::string base = devices + "/" + name;
  usb_device_info dev;
  dev.name = name;
  dev.manufacturer = read_sys_line(base + "/manufacturer", 39);
  dev.vendor = scan_hex(read_sys_line(base + "/idVendor", 16), "%4X");
  dev.device_class = static_cast<uint8_t>(scan_hex(read_sys_line(base + "/bDeviceClass", 16), "%2X"));
  if (dev.vendor == 0x067B && dev.manufacturer.empty()) dev.manufacturer = "Prolific Technology, Inc.";
  dev.product = read_sys_line(base + "/product", 49);
  std::string id_product = read_sys_line(base + "/idProduct", 16);
  if (id_product.empty()) return;
  dev.product_id = scan_hex(id_product, "%4x");
  const usb_module* module = usb_module_of(dev.vendor, dev.product_id);
  if (module && module->product_text && dev.product.empty()) dev.product = module->product_text;

  bool yielded = false;
  uint8_t last_class = dev.device_class;
  uint8_t last_state = PORT_NO_DRIVER;
  for (int n = 0; n < 50; n++) {
    const std::string idir = base + ":1." + std::to_string(n);
    if (!is_dir(idir)) break;
    serial_interface rec = scanned_record(dev);
    rec.usb_interface = static_cast<uint8_t>(n);
    std::string cls = read_sys_line(idir + "/bInterfaceClass", 16);
    rec.usb_class = static_cast<uint8_t>(cls.empty() ? 0 : scan_hex(cls, "%2X"));
    last_class = rec.usb_class;
    last_state = PORT_NO_DRIVER;
    if (rec.usb_class != 0 && rec.usb_class != 2 && rec.usb_class != 8 && rec.usb_class != 9 && rec.usb_class != 255)
      continue;
    bool driver = exists(idir + "/driver/module/initstate");
    if (!driver && module) {
      std::string mod = module->module;
      std::replace(mod.begin(), mod.end(), '-', '_');
      driver = exists(sys_path("/sys/module/" + mod + "/initstate"));
    }
    if (driver) rec.state = PORT_NO_TTY;
    std::string tdir = is_dir(idir + "/tty") ? idir + "/tty" : idir;
    tty_found tty;
    bool opened = false;
    if (find_tty(tdir, tty, opened)) {
      copy_text(rec.tty, sizeof rec.tty, tty.name);
      rec.dev_major = static_cast<uint8_t>(tty.major);
      rec.dev_minor = static_cast<uint8_t>(tty.minor);
      ensure_node(rec, tty, name.c_str());
      if (n != 0) copy_text(rec.usb_path, sizeof rec.usb_path, name.substr(0, 18) + "+" + std::to_string(n));
      last_state = rec.state;
      addusb(std::move(rec));
      yielded = true;
      continue;
    }
    if (!driver && module && load_usb_module(rec.usb_path, module->module)) rec.state = PORT_LOADING;
    last_state = rec.state;
  }
  if (!yielded) {
    serial_interface rec = scanned_record(dev);
    rec.usb_class = last_class;
    rec.state = last_state;
    addusb(std::move(rec));
  }
}

// Names of refused TTYADD entries already reported.
std::set<std::string> refused_names;

void scan_ttyadd_ports() {
  for (auto& s : serdev) {
    if (!(s.mark & TTYMARK_ADD) || (s.mark & TTYMARK_MATCHED)) continue;
    auto node = dev_node_path(s.name.c_str());
    if (!node) {
      if (refused_names.insert(s.name).second)
        write_syslog(LOG_WARNING, "TTYADD '%s' refused: not a device name under /dev", s.name.c_str());
      continue;
    }
    struct stat st;
    if (stat(node->c_str(), &st) != 0) continue;
    serial_interface rec;
    copy_text(rec.tty, sizeof rec.tty, s.name);
    rec.dev_major = static_cast<uint8_t>(major(st.st_rdev));
    rec.dev_minor = static_cast<uint8_t>(minor(st.st_rdev));
    rec.usb_class = 2;
    rec.state = PORT_READY;
    addusb(std::move(rec));
  }
  for (auto& s : serdev) s.mark &= static_cast<uint8_t>(~TTYMARK_MATCHED);
}

}  // namespace

int checkusb() {
  const time_t now = time(nullptr);
  for (serial_interface* p = usbroot; p; p = p->next) {
    p->scan_mark = -1;
    // A module that gave no version is started again, after its pause.
    if ((p->type == IFACE_ESP2 || p->type == IFACE_ESP3 || p->type == IFACE_WMOD) && !p->version && p->fd >= 0 &&
        startup_retry_due(*p, now))
      disconnect_port(p, 0);
  }

  const std::string devices = sys_path(USB_DEVICES_DIR);
  bool opened = false;
  for (const auto& name : dir_entries(devices, opened)) {
    if (name.empty() || name[0] < '1' || name[0] > '9' || name.find(':') != std::string::npos) continue;
    scan_device(devices, name);
  }
  scan_ttyadd_ports();

  int present = 0;
  bool changed = false;
  for (serial_interface* p = usbroot; p;) {
    serial_interface* next = p->next;
    if (p->scan_mark == -1) {
      delusb(p, 0);
      changed = true;
      p = next;
      continue;
    }
    present++;
    if (p->state == PORT_CONNECT_PENDING) {
      p->state = PORT_READY;
      ddprintf("%s(%s/%s) connectserial\n", port_kind(p), p->usb_path, p->tty);
      connect_port(p);
      changed = true;
    } else if (p->type == IFACE_KLF200 && p->fd >= 0 && (p->alive_flags & ALIVE_EXTRA_CHANGED)) {
      // A new gateway password: log in again.
      if (const port_protocol* proto = protocol_of(p->type); proto->start) proto->start(p);
    }
    p->alive_flags &= static_cast<uint8_t>(~ALIVE_EXTRA_CHANGED);
    p = next;
  }
  usbcheck = time(nullptr);
  if (changed) write_ttylist(sys_path(TTYLIST_FILE).c_str());
  return present;
}
