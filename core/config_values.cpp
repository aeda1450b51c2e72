// The configuration key tables, value access, defaults and key lookup.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "core/config.h"
#include "core/ini_file.h"
#include "core/strutil.h"

// Holds the single-value settings as texts indexed by key number, with tables for their names,
// flags and defaults. A key text is turned into a number by get_param_index or get_multipar_id,
// and set_param accepts the number from either one. Defaults also go through set_param, so they
// get the same checks, side effects and export as configured values. The sorted lookup tables are
// built from the name tables at first use and do not change afterwards.
std::optional<std::string> param[PARAM_COUNT];

// The row position is the key number used for param and default_text as well, so a key added or
// moved here must be added or moved at the same place there and in the P_ constants.
const param_def param_text[PARAM_COUNT] = {
    {"LISTENPORT", 0},      {"HM-HOST", 0},         {"HM-SCRIPT-PORT", 0},  {"HM-REGA-PORT", 0},
    {"RPCHOST", 0},         {"RPCPORT", 0},         {"ADD-INTERFACE", 3},   {"HTTP-REFRESH", 1},
    {"TERMINALLINES", 1},   {"RCVLOGSIZE", 1},      {"USERLOGIN", 3},       {"USERACCESS", 1},
    {"QOVINITCMD", 1},      {"LOGFILE", 1},         {"LOGLEVEL", 1},        {"LOGFLAGS", 1},
    {"LOGSIZE", 1},         {"LOGFILEMOVE", 1},     {"DEVLOGFILE", 1},      {"DEVLOGSIZE", 1},
    {"DEVLOGMOVE", 1},      {"DEVLOGMOVE-HR", 1},   {"DEVLOGEXPORT", 1},    {"DEVTIMEFORMAT", 1},
    {"DEVDATAFORMAT", 1},   {"DEVLOGOLDALIAS", 1},  {"SUBSCRIBE-RF", 1},    {"SUBSCRIBE-WR", 1},
    {"AUTOSAVE", 1},        {"MOUNTCMD", 1},        {"UMOUNTCMD", 1},       {"BACKUPCMD", 1},
    {"SYSLOGFILENAME", 1},  {"SYSLOGMOVE", 1},      {"SYSLOGMOVEDAILY", 1}, {"HMSLOGFILENAME", 1},
    {"HMSLOGMOVE", 1},      {"HMSLOGMOVEDAILY", 1}, {"TH-DIR", 1},          {"TH-DIR-FILTER", 1},
    {"ADDRESS-BUFFER", 1},  {"CELVANO_CMD", 1},     {"WEBCAMCONFIG", 1},    {"WEBCAMSNAPSHOT", 1},
    {"WEBCAMCACHE", 1},     {"QOVD-CHARTS", 1},     {"DFU-ERASE", 1},       {"DFU-FLASH", 1},
    {"DFU-START", 1},       {"REMOTE-PARAMS", 1},   {"REMOTE-CMD", 1},      {"LEVELFILTER", 1},
    {"XMLDEBUG-LOG", 3},    {"INTERNAL", 3},        {"RPC-IDENTIFIER", 3},  {"KLF200-HSM-CHK", 1},
};

namespace {
// Defaults by key number; nullptr stands for the empty text. WEBCAMCONFIG is
// built from the root directory.
const char* const default_text[PARAM_COUNT] = {
    "8700", "127.0.0.1", nullptr, nullptr, "127.0.0.1", "8701", "1", "5", "25", "10000",
    nullptr, nullptr, "X21", nullptr, "1", nullptr, "1000000", nullptr, nullptr, "100000",
    nullptr, nullptr, nullptr, "%Y-%m-%dT%X", nullptr, "0", "1", "1", "1", nullptr,
    nullptr, nullptr, "/var/log/messages", nullptr, nullptr, "/var/log/hmserver.log", nullptr, nullptr,
    nullptr, nullptr,
    "120", "/etc/config/addons/vn/celvano", nullptr, "/tmp/snapshots", "/tmp/webcams",
    "/etc/config/addons/www/qovchart/index.html", "./dfu-programmer $TARGET$ erase --force",
    "./dfu-programmer $TARGET$ flash $HEXFILE$", "./dfu-programmer $TARGET$ start", nullptr,
    nullptr, "0", nullptr, nullptr, nullptr, nullptr,
};
}  // namespace

// Each row carries its own id, so the order here is free. The ids must lie outside
// 0..PARAM_COUNT-1, because set_param takes a number in that range for a single key.
const multipar_def multipar_text[MULTIPAR_COUNT] = {
    {"TTYPARAM", MP_TTYPARAM},     {"TTYADD", MP_TTYADD},         {"TTYMAPLE", MP_TTYMAPLE},
    {"TTYMAXIDLE", MP_TTYMAXIDLE}, {"TTYINIT", MP_TTYINIT},       {"TTYINITDELAY", MP_TTYINITDELAY},
    {"TTYHEX", MP_TTYHEX},         {"TTYRAW", MP_TTYRAW},         {"TTYHIDE", MP_TTYHIDE},
    {"TTYDEFAULT", MP_TTYDEFAULT}, {"TTYASSIGN", MP_TTYASSIGN},   {"STARTUPCMD", MP_STARTUPCMD},
    {"LOGIT", MP_LOGIT},           {"ACCESS-RPC", MP_ACCESS_RPC},
};

// Reads the leading number only: "10k" gives 10, and a text without a number gives 0. The text
// must not be null.
long par_text_num(const char* text) { return std::strtol(text, nullptr, 10); }

std::string param_default(int key) {
  if (key < 0 || key >= PARAM_COUNT) return std::string();
  // Joined without a separator, so rootdir has to end in '/' and must be set before the defaults
  // are loaded.
  if (key == P_WEBCAMCONFIG) return rootdir + "webcamconfig.ini";
  return default_text[key] ? default_text[key] : "";
}

void set_param_default(int key) {
  if (key < 0 || key >= PARAM_COUNT) return;
  set_param(key, param_default(key), 0);
}

void init_params_with_defaults() {
  // This does more than fill the array: the empty defaults of the two controller ports make
  // set_param look them up in /etc/rega.conf, and RCVLOGSIZE resizes the log buffer.
  for (int key = 0; key < PARAM_COUNT; key++) set_param_default(key);
}

namespace {
// Key texts in strcmp order with their number (single keys) or id (multi-value
// keys): every line of the configuration file is looked up, a binary search
// takes 7 compares where a walk through both tables took up to 70.
struct key_entry {
  const char* key;
  int id;
};
// id_of receives the row and its original position, since the position is lost once the rows are
// sorted. The entries point to the key texts of the tables and copy nothing.
template <size_t N, typename Row, typename Id>
std::array<key_entry, N> sorted_keys(const Row (&rows)[N], Id id_of) {
  std::array<key_entry, N> out{};
  for (size_t i = 0; i < N; i++) out[i] = {rows[i].key, id_of(rows[i], static_cast<int>(i))};
  // Must be the same order as the comparison in find_key, or the binary search misses keys that
  // exist.
  std::sort(out.begin(), out.end(), [](const key_entry& a, const key_entry& b) { return std::strcmp(a.key, b.key) < 0; });
  return out;
}
const auto& single_keys() {
  static const auto keys = sorted_keys(param_text, [](const param_def&, int i) { return i; });
  return keys;
}
const auto& multi_keys() {
  static const auto keys = sorted_keys(multipar_text, [](const multipar_def& m, int) { return m.id; });
  return keys;
}
// The search stops at the first key that is not smaller, so equality has to be checked after it:
// "TTYA" lands on "TTYADD" and yields none.
template <size_t N>
int find_key(const std::array<key_entry, N>& keys, const char* key, int none) {
  auto it = std::lower_bound(keys.begin(), keys.end(), key,
                             [](const key_entry& e, const char* k) { return std::strcmp(e.key, k) < 0; });
  return it != keys.end() && std::strcmp(it->key, key) == 0 ? it->id : none;
}
}  // namespace

// Not found is -1 here, because 0 is the valid number of LISTENPORT.
int get_param_index(const char* key) {
  if (!key) return -1;
  return find_key(single_keys(), key, -1);
}

// Not found is 0, so no multi-value key may have that id.
int get_multipar_id(const char* key) {
  if (!key) return 0;
  return find_key(multi_keys(), key, 0);
}

const char* get_multipar_key(int id) {
  for (const auto& m : multipar_text)
    if (m.id == id) return m.key;
  return "ERROR";
}

// A missing file or key gives nullopt, while "KEY=" gives an empty text. The value begins after
// the first '=', so "KEY=a=b" gives "a=b"; blanks around it are kept.
std::optional<std::string> readParamFromFile(const char* path, const char* key) {
  if (!path || !key) return std::nullopt;
  FILE* in = fopen_regular(path);
  if (!in) return std::nullopt;
  size_t key_len = std::strlen(key);
  std::string line;
  std::optional<std::string> found;
  while (read_bounded_line(in, line, CONFIG_READ_LINE_MAX, nullptr)) {
    if (line.size() > 254) line.resize(254);  // 255 characters with the line end
    if (line.compare(0, key_len, key) != 0) continue;
    size_t eq = line.find('=');
    if (eq != std::string::npos) {
      found = line.substr(eq + 1);
      // Files with CRLF line ends would otherwise leave the '\r' in the value.
      if (!found->empty() && found->back() == '\r') found->pop_back();
    }
    // The first line that begins with the key decides, even when it has no '='.
    break;
  }
  std::fclose(in);
  return found;
}
