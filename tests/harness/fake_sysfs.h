// Stand-in for the kernel's USB tree under a system root: devices under
// /sys/bus/usb/devices with their id files, interfaces, driver state and tty
// entries, the usbserial and module markers under /sys, and recording
// stand-ins for modprobe and insmod first on PATH.
#pragma once
#include <string>
#include <vector>

namespace qovtest {

struct fake_usb_interface {
  int number = 0;
  std::string iface_class = "02";  // bInterfaceClass; empty = no file
  bool driver = true;              // driver/module/initstate below the interface
  std::string tty;                 // tty entry; empty = none
  bool tty_folder = true;          // tty/<tty>/dev (acm style), else <tty>/tty/<tty>/dev
  std::string dev = "166:0";       // content of the dev file
};

struct fake_usb_device {
  std::string name = "1-1";
  std::string vendor = "0403";      // idVendor; empty = no file
  std::string product_id = "6001";  // idProduct; empty = no file
  std::string product;              // empty = no file
  std::string manufacturer;         // empty = no file
  std::string device_class = "00";
  std::vector<fake_usb_interface> interfaces;
};

// A CUL stick (vendor 03eb, product 204b, "CUL868") whose one interface
// has the tty with these device numbers ("major:minor").
fake_usb_device cul_stick_device(const std::string& dev_numbers, const std::string& tty = "ttyACM0",
                                 const std::string& name = "1-1.3");

class fake_sysfs {
 public:
  explicit fake_sysfs(std::string sysroot);
  // Puts the device and its interfaces into the tree.
  void plug(const fake_usb_device& dev);
  // Removes the device and its interface folders.
  void unplug(const std::string& name);
  // Marks usbserial (or any module by its /sys/module name) as loaded.
  void set_module_loaded(const std::string& module, bool loaded);
  void set_usbserial_loaded(bool loaded);
  // Writes a file below /sys/bus/usb/devices (for odd contents).
  void write_devices_file(const std::string& rel, const std::string& content);
  std::string devices_dir() const;

 private:
  std::string sysroot_;
};

// Scripts named like system tools, first on PATH while the object lives:
// each appends "<name> <arguments>" to a log and exits with its code.
class fake_tools {
 public:
  explicit fake_tools(std::string dir);
  ~fake_tools();
  fake_tools(const fake_tools&) = delete;
  fake_tools& operator=(const fake_tools&) = delete;
  void add(const std::string& name, int exit_code);
  std::vector<std::string> calls() const;

 private:
  std::string dir_;
  std::string old_path_;
};

}  // namespace qovtest
