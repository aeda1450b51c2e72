/*
 * Turns device descriptions into plain files and folders below a root directory, so a test changes
 * what is plugged in or loaded by creating and deleting files. The state is on disk: fake_sysfs
 * itself holds just the root path, and put writes the files, making missing parent folders first.
 * fake_tools changes PATH for the whole process and restores it in its destructor, so nested
 * objects must end in reverse order.
 */
#include "tests/harness/fake_sysfs.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace qovtest {

fake_usb_device cul_stick_device(const std::string& dev_numbers, const std::string& tty, const std::string& name) {
  fake_usb_device cul;
  cul.name = name;
  cul.vendor = "03eb";
  cul.product_id = "204b";
  cul.product = "CUL868";
  fake_usb_interface i0;
  i0.tty = tty;
  i0.dev = dev_numbers;
  cul.interfaces.push_back(i0);
  return cul;
}

namespace {

void put(const std::string& path, const std::string& content) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

// The added newline follows the form of sysfs attributes: 03eb is stored as five bytes.
void put_if(const std::string& path, const std::string& content) {
  if (!content.empty()) put(path, content + "\n");
}

}  // namespace

fake_sysfs::fake_sysfs(std::string sysroot) : sysroot_(std::move(sysroot)) { fs::create_directories(devices_dir()); }

std::string fake_sysfs::devices_dir() const { return sysroot_ + "/sys/bus/usb/devices"; }

void fake_sysfs::plug(const fake_usb_device& dev) {
  const std::string base = devices_dir() + "/" + dev.name;
  fs::create_directories(base);
  put_if(base + "/idVendor", dev.vendor);
  put_if(base + "/idProduct", dev.product_id);
  put_if(base + "/product", dev.product);
  put_if(base + "/manufacturer", dev.manufacturer);
  put_if(base + "/bDeviceClass", dev.device_class);
  for (const auto& i : dev.interfaces) {
    // Interface folders lie beside the device folder, not inside it: device 1-1.3 with interface 0
    // gives 1-1.3:1.0.
    const std::string idir = base + ":1." + std::to_string(i.number);
    fs::create_directories(idir);
    put_if(idir + "/bInterfaceClass", i.iface_class);
    if (i.driver) put(idir + "/driver/module/initstate", "live\n");
    if (i.tty.empty()) continue;
    if (i.tty_folder)
      put(idir + "/tty/" + i.tty + "/dev", i.dev + "\n");
    else
      put(idir + "/" + i.tty + "/tty/" + i.tty + "/dev", i.dev + "\n");
  }
}

void fake_sysfs::unplug(const std::string& name) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(devices_dir(), ec)) {
    std::string n = e.path().filename().string();
    // The colon limits the match to this device's own interfaces: unplugging 1-1 removes 1-1:1.0
    // but leaves 1-1.3 and 1-1.3:1.0 in place.
    if (n == name || n.rfind(name + ":", 0) == 0) fs::remove_all(e.path(), ec);
  }
}

void fake_sysfs::set_module_loaded(const std::string& module, bool loaded) {
  std::string path = sysroot_ + "/sys/module/" + module + "/initstate";
  // With an error code, removing a marker that does not exist is no failure, so unloading twice is
  // allowed.
  std::error_code ec;
  if (loaded)
    put(path, "live\n");
  else
    fs::remove(path, ec);
}

void fake_sysfs::set_usbserial_loaded(bool loaded) {
  std::string path = sysroot_ + "/sys/bus/usb/drivers/usbserial/module/initstate";
  std::error_code ec;
  if (loaded)
    put(path, "live\n");
  else
    fs::remove(path, ec);
}

void fake_sysfs::write_devices_file(const std::string& rel, const std::string& content) {
  put(devices_dir() + "/" + rel, content);
}

fake_tools::fake_tools(std::string dir) : dir_(std::move(dir)) {
  fs::create_directories(dir_);
  const char* p = std::getenv("PATH");
  old_path_ = p ? p : "/usr/bin:/bin";
  // The old PATH stays behind the folder, so tools without a script here are still found.
  setenv("PATH", (dir_ + ":" + old_path_).c_str(), 1);
}

fake_tools::~fake_tools() { setenv("PATH", old_path_.c_str(), 1); }

void fake_tools::add(const std::string& name, int exit_code) {
  std::string path = dir_ + "/" + name;
  // $* is left for the shell to expand at run time: a script added as modprobe and run with
  // usbserial logs "modprobe usbserial". Appending to one shared log keeps the calls of different
  // tools in order.
  put(path, "#!/bin/sh\necho \"" + name + " $*\" >> '" + dir_ + "/calls.log'\nexit " + std::to_string(exit_code) + "\n");
  chmod(path.c_str(), 0755);
}

std::vector<std::string> fake_tools::calls() const {
  std::vector<std::string> out;
  // Before the first call there is no log; the stream then fails to open and the result is empty.
  std::ifstream in(dir_ + "/calls.log");
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

}  // namespace qovtest
