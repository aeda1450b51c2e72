// What the stand-in controller knows of the daemon's devices: the devices
// the daemon announced (newDevices) and not deleted again (deleteDevices),
// with the names it gave them, and the answers of the script engine to the
// scripts of the add-on's pages that ask for them. Like the controller it
// keeps them across runs, in a file of the system root (one line per
// device: address, type and name, separated by tabs).
#pragma once
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tests/harness/binrpc_wire.h"

namespace standin {

struct known_device {
  std::string type;  // the HomeMatic type announced
  std::string name;  // as the controller shows it
};

class device_book {
 public:
  // The devices kept in the file (none when it is missing); every change is
  // written back to it.
  explicit device_book(std::string file);
  // A call the daemon made to the logic layer; true when it changed the book.
  bool take_call(const std::string& method, const std::vector<qovtest::Value>& params);
  // The whole HTTP reply of the script engine to a request.
  std::string script_reply(const std::string& request);
  std::map<std::string, known_device> devices() const;

 private:
  std::string script_output(const std::string& script);
  void save() const;  // with mu_ held
  const std::string file_;
  mutable std::mutex mu_;
  std::map<std::string, known_device> devices_;  // by address
};

// The value of a script's text variable `string <name> = "...";`, empty when
// the script has none.
std::string script_text_variable(const std::string& script, const std::string& name);

// Where the stand-in keeps its devices under a system root.
std::string device_file(const std::string& sysroot);

}  // namespace standin
