// Writing <rootdir>qovd.ini in its fixed order and the export file of the
// effective single values for the web front end.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/config.h"
#include "core/ini_file.h"
#include "core/file_replace.h"
#include "core/log.h"
#include "core/serial_cflag.h"

namespace {
void line(std::string& out, const char* key, const std::string& value) {
  out += key;
  out += '=';
  out += value;
  out += '\n';
}

void write_tty_lines(std::string& out, const tty_setting& s) {
  const std::string& n = s.name;
  bool port_line = false;
  if (s.cflag != 0) {
    line(out, "TTYPARAM", n + ":" + unpackSERcflag(s.cflag, s.iflag));
    port_line = true;
  }
  if (s.type != 0) {
    const char* type = tty_type_name(s.type);
    std::string v = n + ":" + (type ? type : "NONE");
    if (s.assign_extra) v += ":" + *s.assign_extra;
    line(out, "TTYASSIGN", v);
    port_line = true;
  }
  if (s.flags & TTYSET_HIDE) line(out, "TTYHIDE", n);
  if (s.flags & TTYSET_RAW) line(out, "TTYRAW", n);
  if (s.flags & TTYSET_HEX) line(out, "TTYHEX", s.hex_idle ? n + ":" + std::to_string(s.hex_idle) : n);
  if (s.flags & TTYSET_DEFAULT) line(out, "TTYDEFAULT", n);
  if (s.mark & TTYMARK_ADD) {
    line(out, "TTYADD", n);
    port_line = true;
  }
  if (s.max_idle != 0) {
    std::string v = n + ":" + std::to_string(s.max_idle);
    if (s.alive_mode != 0) {
      v += s.alive_mode == 1 ? ":0" : ":1";
      if (s.alive_cmd) v += ":" + *s.alive_cmd;
    }
    line(out, "TTYMAXIDLE", v);
  }
  if (s.init_text) line(out, "TTYINIT", n + ":" + *s.init_text);
  if (s.init_delay != 0) line(out, "TTYINITDELAY", n + ":" + std::to_string(s.init_delay));
  // A bare TTYPARAM keeps the record (with cflag 0) when nothing above names it.
  if (!port_line) line(out, "TTYPARAM", n);
}
}  // namespace

std::string current_paramset_text() {
  std::string out = ";INI-file for QovD\n";
  for (const auto& cmd : startupcmd_list) line(out, "STARTUPCMD", cmd);
  for (int k = 0; k < PARAM_COUNT; k++) line(out, param_text[k].key, par(k));
  for (const auto& e : le_root) line(out, "LOGIT", e.device + " " + e.datapoint + " " + e.alias);
  for (const auto& a : rpcaccess_list) line(out, "ACCESS-RPC", !a.empty() && a.back() == '.' ? a + "*" : a);
  for (const auto& s : serdev) write_tty_lines(out, s);
  return out;
}

void write_current_paramset() {
  std::string path = config_ini_path();
  // The file holds passwords (a gateway's TTYASSIGN text): its owner's only.
  if (!replace_file_contents(path, current_paramset_text(), 0600, true))
    write_syslog(3, "write '%s' %s", path.c_str(), std::strerror(errno));
}

void write_proxy_params(const char* path) {
  if (!path || !*path) return;
  std::string out;
  for (int k = 0; k < PARAM_COUNT; k++) {
    if (k == P_HM_SCRIPT_PORT)
      out += std::to_string(hm_scriptport);
    else if (k == P_HM_REGA_PORT)
      out += std::to_string(hm_regaport);
    else
      out += par(k);
    out += '\n';
  }
  // It holds USERLOGIN: its owner's only (qovweb runs as the same user).
  (void)replace_file_contents(path, out, 0600, true);  // a file that cannot be written is skipped silently
}
