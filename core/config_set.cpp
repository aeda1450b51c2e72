// set_param: the one entry through which every configuration value is
// stored, with the side effects of the single-value keys.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cstdio>

#include "core/config.h"
#include "core/log.h"
#include "core/strutil.h"
#include "core/sysroot.h"

uint16_t hm_scriptport = 8181;
uint16_t hm_regaport = 1999;

// Multi-value keys (config_tty.cpp, config_lists.cpp).
void set_tty_param(int id, const std::string& value);
void set_startupcmd_param(const std::string& value, int16_t flag);
void set_logit_param(const std::string& value);
void set_rpcaccess_param(const std::string& value);

namespace {

// The number behind '=' of the first line of /etc/rega.conf that begins
// with the name; 0 when the file, the line or a number is missing.
unsigned long rega_conf_port(const char* name) {
  FILE* in = fopen_regular(sys_path("/etc/rega.conf").c_str());
  if (!in) return 0;
  size_t name_len = std::strlen(name);
  std::string line;
  unsigned long port = 0;
  while (read_bounded_line(in, line, CONFIG_READ_LINE_MAX, nullptr)) {
    if (line.size() > 254) line.resize(254);
    if (line.compare(0, name_len, name) != 0) continue;
    size_t eq = line.find('=');
    if (eq != std::string::npos) port = std::strtoul(line.c_str() + eq + 1, nullptr, 10);
    break;
  }
  std::fclose(in);
  return port;
}

// A port given in the value, else the one configured for the controller.
void resolve_port(const std::string& value, const char* rega_key, uint16_t& port) {
  unsigned long n = value.empty() ? rega_conf_port(rega_key) : std::strtoul(value.c_str(), nullptr, 10);
  if (value.empty() && (n == 0 || n > 65535)) return;
  port = static_cast<uint16_t>(n);
}

// "QOVD_" and the key with every character but letters and digits as '_',
// built once per key: every stored value is exported.
const std::string& export_name(int key) {
  static const auto names = [] {
    std::array<std::string, PARAM_COUNT> out;
    for (int k = 0; k < PARAM_COUNT; k++) {
      std::string name = "QOVD_";
      for (const char* p = param_text[k].key; *p; p++) {
        char c = *p;
        bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        name += alnum ? c : '_';
      }
      out[static_cast<size_t>(k)] = std::move(name);
    }
    return out;
  }();
  return names[static_cast<size_t>(key)];
}

// The environment entry of a key is a text of our own, handed to putenv and
// freed when the next value replaces it: setenv keeps every distinct value it
// was ever given (a caller might still hold one), so that settings saved again
// and again with new values would grow the daemon for good.
void export_param(int key) {
  static std::array<char*, PARAM_COUNT> entries{};
  const std::string& name = export_name(key);
  const char* value = par(key);
  char*& entry = entries[static_cast<size_t>(key)];
  const char* current = std::getenv(name.c_str());
  if (entry && current == entry + name.size() + 1 && std::strcmp(current, value) == 0) return;
  std::string text = name + "=" + value;
  char* fresh = strdup(text.c_str());
  if (!fresh || putenv(fresh) != 0) {
    std::free(fresh);
    setenv(name.c_str(), value, 1);
    return;
  }
  std::free(entry);  // no longer in the environment: putenv put fresh in its place
  entry = fresh;
}

// A TCP port: digits only, 1..65535.
bool is_port_text(const std::string& value) {
  if (value.empty() || value.size() > 5) return false;
  for (char c : value)
    if (c < '0' || c > '9') return false;
  const unsigned long n = std::strtoul(value.c_str(), nullptr, 10);
  return n >= 1 && n <= 65535;
}

// Port keys take only a port; anything else is refused and the default used,
// so that the daemon never listens on one port while announcing another.
// The controller's ports may stay empty (then looked up in rega.conf).
void check_port_value(int key, std::string& value) {
  const bool may_be_empty = key == P_HM_SCRIPT_PORT || key == P_HM_REGA_PORT;
  if (is_port_text(value) || (may_be_empty && value.empty())) return;
  std::string fallback = param_default(key);
  write_syslog(3, "%s=%s is no port (1..65535): '%s' used", param_text[key].key, value.c_str(), fallback.c_str());
  value = std::move(fallback);
}

void set_single_param(int key, std::string value) {
  switch (key) {
    case P_LISTENPORT:
    case P_RPCPORT:
      check_port_value(key, value);
      break;
    case P_HM_SCRIPT_PORT:
      check_port_value(key, value);
      resolve_port(value, "HttpListenerPort", hm_scriptport);
      break;
    case P_HM_REGA_PORT:
      check_port_value(key, value);
      resolve_port(value, "XmlRpcServerPort", hm_regaport);
      break;
    case P_DEVLOGSIZE: {
      long n = std::strtol(value.c_str(), nullptr, 10);
      if (n >= 1 && n <= 9999) value = "10000";
      break;
    }
    case P_WEBCAMSNAPSHOT:
    case P_WEBCAMCACHE:
      // Slashes and blanks go together: a folder stored as "/x\xbc/" would
      // otherwise lose one more piece at every load (the load trims the
      // blank the slash had hidden).
      while (!value.empty() && (value.back() == '/' || is_blank(value.back()))) value.pop_back();
      break;
    default:
      break;
  }
  param[key] = std::move(value);
  if (key == P_RCVLOGSIZE) {
    long n = par_num(P_RCVLOGSIZE);
    resize_log_buffer(n <= 0 ? 0 : static_cast<uint32_t>(std::min<int64_t>(n, UINT32_MAX)));
  }
  if (!(param_text[key].flags & PF_HIDDEN)) export_param(key);
}

}  // namespace

void set_param(int key, std::string value, int16_t flag) {
  if (key >= 0 && key < PARAM_COUNT) {
    set_single_param(key, std::move(value));
    return;
  }
  switch (key) {
    case MP_TTYPARAM:
    case MP_TTYADD:
    case MP_TTYMAPLE:
    case MP_TTYMAXIDLE:
    case MP_TTYINIT:
    case MP_TTYINITDELAY:
    case MP_TTYHEX:
    case MP_TTYRAW:
    case MP_TTYHIDE:
    case MP_TTYDEFAULT:
    case MP_TTYASSIGN:
      set_tty_param(key, value);
      break;
    case MP_STARTUPCMD:
      set_startupcmd_param(value, flag);
      break;
    case MP_LOGIT:
      set_logit_param(value);
      break;
    case MP_ACCESS_RPC:
      set_rpcaccess_param(value);
      break;
    default:
      write_syslog(3, "set_param(%d) unknown key!", key);
      break;
  }
}
