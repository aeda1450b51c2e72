// Fuzzes the configuration reader: the input is an ini file. It is read,
// written back and read again; after one normalising pass the written text
// must be stable. Lines that would run commands (STARTUPCMD) or point the log
// file somewhere (LOGFILE*) are dropped, so a run touches only its temp dir.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/ini_file.h"

namespace {

std::string ini_path;
std::string work_dir;

void remove_work_dir() { std::filesystem::remove_all(work_dir); }

void setup_once() {
  static bool ready = false;
  if (ready) return;
  ready = true;
  char tmpl[] = "/dev/shm/qovfuzz_ini_XXXXXX";
  if (!mkdtemp(tmpl)) abort();
  std::string dir = tmpl;
  work_dir = dir;
  std::atexit(remove_work_dir);
  mkdir((dir + "/sys").c_str(), 0700);
  mkdir((dir + "/sys/etc").c_str(), 0700);
  mkdir((dir + "/root").c_str(), 0700);
  std::ofstream(dir + "/sys/etc/rega.conf") << "HttpListenerPort=8183\nXmlRpcServerPort=31999\n";
  setenv("QOVD_SYSROOT", (dir + "/sys").c_str(), 1);
  rootdir = dir + "/root/";
  ini_path = config_ini_path();
}

bool unsafe(const std::string& line) {
  std::string up = line;
  for (char& c : up)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return up.find("STARTUPCMD") != std::string::npos || up.find("LOGFILE") != std::string::npos;
}

void fresh_state() {
  cleanup_params();
  init_params_with_defaults();
}

// Writes the current settings as the ini file (plainly: the flushed and
// renamed write of the daemon is tested elsewhere and slow here).
void write_plain(const std::string& text) {
  std::ofstream out(ini_path, std::ios::binary | std::ios::trunc);
  out << text;
}

std::string read_back() {
  write_plain(current_paramset_text());
  fresh_state();
  read_ini_file(ini_path);
  return current_paramset_text();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setup_once();
  std::string input(reinterpret_cast<const char*>(data), size);
  std::string text;
  std::vector<std::string> lines;
  for (size_t pos = 0; pos <= input.size();) {
    size_t nl = input.find('\n', pos);
    std::string line = input.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
    pos = nl == std::string::npos ? input.size() + 1 : nl + 1;
    if (unsafe(line)) continue;
    text += line + "\n";
    lines.push_back(line);
  }

  // Lines too long for the file reader, which skips them, go straight into
  // read_param (the others reach it through the file reader below).
  fresh_state();
  for (const auto& l : lines) {
    if (l.size() <= INI_LINE_MAX) continue;
    std::vector<char> buf(l.begin(), l.end());
    buf.push_back(0);
    read_param(buf.data());
  }

  // The file reader, then two round trips through the writer.
  write_plain(text);
  fresh_state();
  read_ini_file(ini_path);
  // Whatever the file says, the listening ports are ports.
  for (int key : {P_LISTENPORT, P_RPCPORT}) {
    const long port = std::strtol(par(key), nullptr, 10);
    if (port < 1 || port > 65535) {
      std::fprintf(stderr, "%s=%s is no port\n", param_text[key].key, par(key));
      abort();
    }
  }
  std::string second = read_back();
  std::string third = read_back();
  if (second != third) {
    std::fprintf(stderr, "ini text not stable:\n--- second\n%s--- third\n%s", second.c_str(), third.c_str());
    abort();
  }
  // Every input ends on the defaults: what it stored is freed here, not in
  // the next input, so that libFuzzer does not take the settings left over
  // for a leak and run the input again to look for one.
  fresh_state();
  return 0;
}
