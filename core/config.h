// Configuration keys and values.
//
// 56 single-value keys held as text in `param` (index = key number, order of
// `param_text`), converted by their users at the point of use, and a set of
// multi-value keys (ids 101..113, 115) with lists of their own.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

enum param_key : int {
  P_LISTENPORT = 0,
  P_HM_HOST,
  P_HM_SCRIPT_PORT,
  P_HM_REGA_PORT,
  P_RPCHOST,
  P_RPCPORT,
  P_ADD_INTERFACE,
  P_HTTP_REFRESH,
  P_TERMINALLINES,
  P_RCVLOGSIZE,
  P_USERLOGIN,        // 10
  P_USERACCESS,
  P_QOVINITCMD,
  P_LOGFILE,
  P_LOGLEVEL,
  P_LOGFLAGS,
  P_LOGSIZE,
  P_LOGFILEMOVE,
  P_DEVLOGFILE,
  P_DEVLOGSIZE,
  P_DEVLOGMOVE,       // 20
  P_DEVLOGMOVE_HR,
  P_DEVLOGEXPORT,
  P_DEVTIMEFORMAT,
  P_DEVDATAFORMAT,
  P_DEVLOGOLDALIAS,
  P_SUBSCRIBE_RF,
  P_SUBSCRIBE_WR,
  P_AUTOSAVE,
  P_MOUNTCMD,
  P_UMOUNTCMD,        // 30
  P_BACKUPCMD,
  P_SYSLOGFILENAME,
  P_SYSLOGMOVE,
  P_SYSLOGMOVEDAILY,
  P_HMSLOGFILENAME,
  P_HMSLOGMOVE,
  P_HMSLOGMOVEDAILY,
  P_TH_DIR,
  P_TH_DIR_FILTER,
  P_ADDRESS_BUFFER,   // 40
  P_CELVANO_CMD,
  P_WEBCAMCONFIG,
  P_WEBCAMSNAPSHOT,
  P_WEBCAMCACHE,
  P_QOVD_CHARTS,
  P_DFU_ERASE,
  P_DFU_FLASH,
  P_DFU_START,
  P_REMOTE_PARAMS,
  P_REMOTE_CMD,       // 50
  P_LEVELFILTER,
  P_XMLDEBUG_LOG,
  P_INTERNAL,
  P_RPC_IDENTIFIER,
  P_KLF200_HSM_CHK,   // 55
  PARAM_COUNT
};

// Multi-value key ids (`multipar_text`).
enum multipar_id : int {
  MP_TTYPARAM = 101,
  MP_TTYADD = 102,
  MP_TTYMAPLE = 103,
  MP_TTYMAXIDLE = 104,
  MP_TTYINIT = 105,
  MP_TTYINITDELAY = 106,
  MP_TTYHEX = 107,
  MP_TTYRAW = 108,
  MP_TTYHIDE = 109,
  MP_TTYDEFAULT = 110,
  MP_TTYASSIGN = 111,
  MP_STARTUPCMD = 112,
  MP_LOGIT = 113,
  MP_ACCESS_RPC = 115,
};

// The single values; none before the first set_param of a key.
extern std::optional<std::string> param[PARAM_COUNT];

// The key table: key text and flags. Flag bit 0 (PF_DEFAULT_ON_OMIT): a
// settings post that omits the key sets it back to its default; clear for the
// ports and hosts used only at start. Flag bit 1 (PF_HIDDEN): not exported to
// the environment and not listed on the status page.
enum : uint32_t { PF_DEFAULT_ON_OMIT = 1, PF_HIDDEN = 2 };
struct param_def {
  const char* key;
  uint32_t flags;
};
extern const param_def param_text[PARAM_COUNT];

// The multi-value keys: key text and id.
struct multipar_def {
  const char* key;
  int id;
};
constexpr int MULTIPAR_COUNT = 14;
extern const multipar_def multipar_text[MULTIPAR_COUNT];

// The value text of a key, "" when none.
inline const char* par(int key) {
  if (key < 0 || key >= PARAM_COUNT || !param[key]) return "";
  return param[key]->c_str();
}
// A text read as strtol reads a decimal number.
long par_text_num(const char* text);
// The value read as a decimal number (strtol), 0 when none or no number.
// The levels and switches read on every request are mostly one digit or
// empty: those are taken at once.
inline long par_num(int key) {
  const char* text = par(key);
  if (text[0] == 0) return 0;
  if (text[1] == 0 && text[0] >= '0' && text[0] <= '9') return text[0] - '0';
  return par_text_num(text);
}
// Length of the value text, 0 when none.
inline size_t par_len(int key) {
  if (key < 0 || key >= PARAM_COUNT || !param[key]) return 0;
  return param[key]->size();
}

// Stores a value with its side effects: key 0..55 or a multi-value id. The
// flag is 1 for values posted from the settings page (start-up commands are
// then stored but not run).
void set_param(int key, std::string value, int16_t flag);
// set_param of the key's default, flag 0 (WEBCAMCONFIG: rootdir + "webcamconfig.ini").
void set_param_default(int key);
// The default text of a key 0..55.
std::string param_default(int key);
void init_params_with_defaults();
// Frees the multi-value lists and sets connect_all_usb to 1; single values stay.
void cleanup_params();
// Key number 0..55 of a single-value key text, -1 for any other text.
int get_param_index(const char* key);
// Id of a multi-value key text, 0 for any other text.
int get_multipar_id(const char* key);
// Key text of a multi-value id, "ERROR" for any other number.
const char* get_multipar_key(int id);
// Text after the first '=' of the first line of the file that begins with key
// (the first 255 characters of a line, without the line end); none when the
// file, the line or the '=' is missing.
std::optional<std::string> readParamFromFile(const char* path, const char* key);

// The controller's script port and logic-layer BIN-RPC port as numbers.
extern uint16_t hm_scriptport;
extern uint16_t hm_regaport;

// ---- Per-port settings of the TTY keys ----

// Interface types named by TTYASSIGN (also the serial interface types).
enum : uint8_t {
  TTYTYPE_UNSET = 0,
  TTYTYPE_QOV = 1,
  TTYTYPE_WDE1,
  TTYTYPE_SONIC,
  TTYTYPE_ESP2,
  TTYTYPE_ESP3,
  TTYTYPE_RFXTRX,
  TTYTYPE_ARDU,
  TTYTYPE_WMOD,
  TTYTYPE_KLF200,
  TTYTYPE_NC = 10,
  TTYTYPE_NONE = 255,  // NONE or an unknown name
};
// Flags of a setting (the same bits as the serial interface flags).
enum : uint8_t { TTYSET_HIDE = 1, TTYSET_RAW = 2, TTYSET_HEX = 4, TTYSET_DEFAULT = 8, TTYSET_MAPLE = 16 };
// Mark bits: named by TTYADD; matched a port in the running USB scan.
enum : uint8_t { TTYMARK_ADD = 1, TTYMARK_MATCHED = 2 };

struct tty_setting {
  std::string name;       // tty name, at most 9 characters
  uint32_t cflag = 0;     // termios c_cflag; 0 = the port is not to be opened
  uint32_t iflag = 0;     // extra termios c_iflag bits
  uint8_t type = 0;       // TTYTYPE_*, 0 without TTYASSIGN
  uint8_t flags = 0;      // TTYSET_*
  uint8_t mark = 0;       // TTYMARK_*
  uint16_t max_idle = 0;  // minutes
  uint16_t hex_idle = 0;  // milliseconds, at most 160
  uint16_t init_delay = 0;  // milliseconds, at most 10000
  std::optional<std::string> init_text;
  std::optional<std::string> assign_extra;  // may be a password: never traced
  std::optional<std::string> alive_cmd;
  uint8_t alive_mode = 0;  // 0 none, 1 mode 0 given, 2 a non-zero mode given
};
// Sorted by tty name (strcmp order), one record per name.
extern std::vector<tty_setting> serdev;
// The setting of that exact name, or nullptr.
tty_setting* find_tty_setting(const char* name);
// TTYASSIGN keyword of a type ("NONE" for 255), nullptr for other numbers.
const char* tty_type_name(uint8_t type);
// Type of a TTYASSIGN keyword: 1..10, 255 for any other text.
uint8_t tty_type_from_name(const char* name);

// USB serial ports without a setting are connected only while this is 1; the
// first TTYPARAM key clears it.
extern uint8_t connect_all_usb;

// ---- Other multi-value lists ----

// STARTUPCMD commands in file order.
extern std::vector<std::string> startupcmd_list;

// LOGIT rules of the device-value log; le_count is le_root.size().
struct logit_entry {
  std::string device;
  std::string datapoint;
  std::string alias;
};
extern std::vector<logit_entry> le_root;
extern int le_count;

// RPC peers admitted by ACCESS-RPC: prefixes ("192.168.1.") or full
// addresses, sorted ascending, no duplicates (a set: a long list is read in
// n log n, not n squared).
extern std::set<std::string> rpcaccess_list;
// The ACCESS-RPC value in its stored form, none when it is refused.
std::optional<std::string> normalize_rpcaccess(const char* value);

// Masks the secret part of a configuration line (the USERLOGIN value, the
// extra of TTYASSIGN) with asterisks, for traces.
std::string mask_config_secret(const char* line);
