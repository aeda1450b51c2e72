// Configuration keys and values.
//
// 56 single-value keys held as text in `param` (index = key number, order of
// `param_text`), converted by their users at the point of use, and a set of
// multi-value keys (ids 101..113, 115) with lists of their own.
#pragma once
#include <cstdint>
#include <optional>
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

// The value text of a key, "" when none.
const char* par(int key);
// The value read as a decimal number (strtol), 0 when none or no number.
long par_num(int key);
// Length of the value text, 0 when none.
size_t par_len(int key);

// Stores a value with its side effects: key 0..55 or a multi-value id. The
// flag is 1 for values posted from the settings page (start-up commands are
// then stored but not run).
void set_param(int key, std::string value, int16_t flag);
void set_param_default(int key);
void init_params_with_defaults();
void cleanup_params();
int get_multipar_id(const char* key);
const char* get_multipar_key(int id);
// Text after the first '=' of the first line of the file that begins with key.
std::optional<std::string> readParamFromFile(const char* path, const char* key);

// The controller's script port and logic-layer BIN-RPC port as numbers.
extern uint16_t hm_scriptport;
extern uint16_t hm_regaport;

// RPC peers admitted by ACCESS-RPC: prefixes ("192.168.1.") or full
// addresses, sorted ascending, no duplicates.
extern std::vector<std::string> rpcaccess_list;
