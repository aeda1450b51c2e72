// Per-port settings of the TTY keys as the port scan reads them, and the
// text form of terminal settings. The configuration owns both; this header
// stands in for its declarations until they are merged.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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
  std::string name;         // tty name, at most 9 characters
  uint32_t cflag = 0;       // termios c_cflag; 0 = the port is not to be opened
  uint32_t iflag = 0;       // extra termios c_iflag bits
  uint8_t type = 0;         // TTYTYPE_*, 0 without TTYASSIGN
  uint8_t flags = 0;        // TTYSET_*
  uint8_t mark = 0;         // TTYMARK_*
  uint16_t max_idle = 0;    // minutes
  uint16_t hex_idle = 0;    // milliseconds, at most 160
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

// USB serial ports without a setting are connected only while this is 1; the
// first TTYPARAM key clears it.
extern uint8_t connect_all_usb;

// Writes the settings text into out (at least 13 bytes); empty for cflag 0.
void unpackSERcflag(uint32_t cflag, uint32_t iflag, char* out);
std::string unpackSERcflag(uint32_t cflag, uint32_t iflag);
