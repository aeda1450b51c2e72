/*
 * Keeps a small table of announced devices and plays the script engine that reports on it. Calls
 * to the logic layer add or remove entries, and a script that names a device changes its name;
 * each such change rewrites the device file, which the constructor reads back at the next start.
 * Scripts are not run but recognised by a piece of their text, and the answer is built from the
 * table. One mutex guards the table and the file for calls, scripts and readers alike.
 */
#include "tests/standin/standin_devices.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace standin {

namespace {

// Returns a reference, so the empty fallback has to be static to outlive the call. A missing
// member and one that is not a string look the same to the caller.
const std::string& text_of(const qovtest::Value* v) {
  static const std::string none;
  return v && v->tag == qovtest::Tag::String ? v->s : none;
}

std::string http_reply(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nConnection: close\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

bool has(const std::string& text, const char* piece) { return text.find(piece) != std::string::npos; }

// A field of the device file: no tab or line end inside.
std::string field(std::string text) {
  // A tab or line end inside a value would shift the columns or split the line when the file is
  // read again.
  for (char& c : text)
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  return text;
}

}  // namespace

// The spelling must match exactly, single blanks included, and the value ends at the next quote:
// string sDevAddr = "QOV0700001"; gives QOV0700001.
std::string script_text_variable(const std::string& script, const std::string& name) {
  const std::string head = "string " + name + " = \"";
  const size_t at = script.find(head);
  if (at == std::string::npos) return "";
  const size_t start = at + head.size();
  const size_t end = script.find('"', start);
  return end == std::string::npos ? "" : script.substr(start, end - start);
}

std::string device_file(const std::string& sysroot) { return sysroot + "/usr/local/etc/config/standin-devices.txt"; }

// The name is read to the end of the line. Lines with an empty address or nothing after the second
// tab are skipped, and a repeated address keeps its last line.
device_book::device_book(std::string file) : file_(std::move(file)) {
  std::ifstream in(file_);
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string address;
    known_device d;
    if (std::getline(fields, address, '\t') && std::getline(fields, d.type, '\t') && std::getline(fields, d.name) &&
        !address.empty())
      devices_[address] = d;
  }
}

// Writes beside the old file and renames only after a successful flush, so a failed write leaves
// the last complete file in place. The inner block closes the stream before the rename.
void device_book::save() const {
  const std::string part = file_ + ".new";
  {
    std::ofstream out(part, std::ios::trunc);
    for (const auto& [address, d] : devices_) out << field(address) << '\t' << field(d.type) << '\t' << field(d.name) << '\n';
    if (!out.flush()) {
      std::fprintf(stderr, "qovd-standin-ccu: cannot write %s\n", part.c_str());
      return;
    }
  }
  if (std::rename(part.c_str(), file_.c_str()) != 0) std::fprintf(stderr, "qovd-standin-ccu: cannot write %s\n", file_.c_str());
}

bool device_book::take_call(const std::string& method, const std::vector<qovtest::Value>& params) {
  if (params.size() < 2 || params[1].tag != qovtest::Tag::Array) return false;
  std::lock_guard<std::mutex> l(mu_);
  bool changed = false;
  if (method == "newDevices") {
    for (const qovtest::Value& d : params[1].items) {
      const std::string& address = text_of(d.member("ADDRESS"));
      if (address.empty() || address.find(':') != std::string::npos) continue;  // channels
      known_device& k = devices_[address];
      k.type = text_of(d.member("TYPE"));
      // A device announced again gets its new type but keeps a name given earlier.
      if (k.name.empty()) k.name = k.type + " " + address;
      changed = true;
    }
  } else if (method == "deleteDevices") {
    // Anything but a string becomes an empty address, which is never a key, so it removes nothing.
    for (const qovtest::Value& a : params[1].items) changed |= devices_.erase(text_of(&a)) > 0;
  }
  if (changed) save();
  return changed;
}

// Hands out a copy, so callers can walk it without holding the lock.
std::map<std::string, known_device> device_book::devices() const {
  std::lock_guard<std::mutex> l(mu_);
  return devices_;
}

// The first marker found decides, so the order of the tests matters. An unknown script gives empty
// output, and a naming script changes only a device already in the table.
std::string device_book::script_output(const std::string& script) {
  std::lock_guard<std::mutex> l(mu_);
  std::string out;
  if (has(script, "ReadyConfig")) {
    // The device list page: address, tab, '+' (configured), blank, name.
    for (const auto& [address, d] : devices_) out += address + "\t+ " + d.name + "\r\n";
  } else if (has(script, "oDev.Label()")) {
    for (const auto& [address, d] : devices_) out += address + " " + d.type + "\r\n";
  } else if (has(script, "oDev.Name(sDevName)")) {
    // A new device named by the daemon.
    auto it = devices_.find(script_text_variable(script, "sDevAddr"));
    const std::string name = script_text_variable(script, "sDevName");
    if (it != devices_.end() && !name.empty() && it->second.name != name) {
      it->second.name = name;
      save();
    }
  }
  return out;
}

// The script is what follows the blank line of the request; without one it counts as empty and
// only the closing xml is sent. The mutex is not taken here because script_output takes it and it
// cannot be locked twice.
std::string device_book::script_reply(const std::string& request) {
  const size_t body = request.find("\r\n\r\n");
  const std::string script = body == std::string::npos ? "" : request.substr(body + 4);
  if (has(script, "system.Name()")) return http_reply("<xml><ret>Stand-in CCU</ret><id>DONE</id></xml>");
  if (has(script, "GetSessionVarStr")) return http_reply("<ret>0</ret><xml><ret>0</ret></xml>");
  return http_reply(script_output(script) + "<xml><id>DONE</id></xml>");
}

}  // namespace standin
