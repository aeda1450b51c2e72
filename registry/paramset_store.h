// The paramset store: every device with its family's settings across
// restarts.
//
// File frame: "0 0", the version line ("2.13.1 <automount>"), then per
// device a header "%02d %05d %s" (type, number, base) followed by the
// family's lines (every line after the first begins with a blank), and
// "EOF" as the last line; a file is complete only with it. Written to
// /tmp/qovd.ps.sav on every save and copied to <rootdir>qovd.ps (the older
// copy kept as qovd.ps.bak) when saving is due. Every file is replaced only
// by a complete new one (work file in the same folder, flushed to disk,
// renamed) and is readable by its owner only; a copy that fails (a full
// disk) leaves qovd.ps and qovd.ps.bak as they were.
#pragma once
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

struct device;

constexpr const char* PARAMSET_TMP_FILE = "/tmp/qovd.ps.sav";  // through sys_path
constexpr const char* PARAMSET_FILE = "qovd.ps";                // in rootdir
constexpr const char* PARAMSET_BAK_FILE = "qovd.ps.bak";        // in rootdir

// Save trigger sources.
constexpr uint16_t SAVE_SOURCE_VALUE = 1;   // a device value (putParamset)
constexpr uint16_t SAVE_SOURCE_LEARN = 2;   // a learn (LRN) event of a family
constexpr uint16_t SAVE_SOURCE_BUTTON = 3;  // the save button of the pages

// Save flags.
constexpr int SAVE_COPY = 1;         // copy when AUTOSAVE is on
constexpr int SAVE_COPY_REMOVE = 2;  // the same, and remove the /tmp file after the copy
constexpr int SAVE_COPY_ALWAYS = 4;  // copy whatever AUTOSAVE says

// The pending reason to copy the store (time 0: none).
struct paramsets_trigger {
  uint32_t serial = 0;
  uint16_t type = 0;
  int16_t channel = 0;
  uint32_t time = 0;
  uint16_t source = 0;
};
extern paramsets_trigger save_paramsets_trigger;
// Time of the last copy into the root directory (0 before the first save).
extern uint32_t last_paramset_copy;

// Which root file the saves keep, set at load when a complete file holds more
// devices than the one loaded: qovd.ps is rotated to qovd.ps.bak once more
// and from then on, like a kept qovd.ps.bak, no longer replaced.
enum store_keep_rule : uint8_t { STORE_KEEP_NONE, STORE_KEEP_ROOT, STORE_KEEP_BAK };
extern store_keep_rule store_keep;

// The last failed save (time 0: none): the copy into the root directory,
// or else the working copy in /tmp. The status page shows it until that
// file is written again.
struct store_save_fault_rec {
  uint32_t time = 0;
  std::string path;
  std::string reason;
};
extern store_save_fault_rec store_save_fault;

// Reads the store at start and re-creates every device; restores `automount`.
// Before it, the work files of saves that a kill cut short are removed (in
// /tmp and in the root directory).
void load_current_paramsets();
// Writes the store. Flags: 0 periodic, bit 0 copy when AUTOSAVE is on, bit 1
// the same and remove the temporary file, bit 2 copy whatever AUTOSAVE says.
void save_current_paramsets(int flags);
// Arms the save trigger: source 1 device value, 2 learn event, 3 save button.
void trigger_saveparamset(uint16_t type, uint32_t serial, int16_t channel, uint32_t time, uint16_t source);

// Status page: "Aktuelle Geraeteeinstellungen", one line per device with the
// family's own text.
void list_current_device_params(int sock);
// The same with each device's own text written by list_one (device, socket),
// which calls the device's listing slot as it sees fit.
void list_current_device_params(int sock, const std::function<void(device*, int)>& list_one);

// Status page: "Aktuelles Logging", the LOGIT rules of the device-value log;
// nothing when DEVLOGFILE is empty.
void list_current_log_entries(int sock);

// ---- Blocks no family loaded -----------------------------------------------
// A device block of the store whose type has no family here (none
// installed, or its constructor refused the record) or whose device has no
// loader: its header and family lines as read, written back in place at
// every save while no family owns the device, so that a type from a newer
// version or a family that is missing survives every restart unchanged.
struct kept_store_block {
  int32_t type = 0;
  int32_t serial = 0;
  std::string text;  // header and family lines, line ends included
};
// In list order (the device list's type key, then the number).
extern std::vector<kept_store_block> kept_store_blocks;
// Keeps a block read from the store.
void keep_store_block(int32_t type, int32_t serial, std::string text);
// Drops the kept block of a device (it was deleted, or a family owns it now).
void forget_store_block(int32_t type, int32_t serial);

// ---- For the families' store lines ----------------------------------------
// A loader met a line of the device it is reading that it could not read
// (the settings of that line keep their defaults). The store reader names
// the device and every such line of its block in one log line (level 3).
void note_unread_store_line(const std::string& line);
// What the store reader does after each device's block: the lines noted
// since it began, logged in one line, and forgotten.
void log_unread_store_lines(int type, int serial);
// Reads one whole line of any length, line end included (as fgets would);
// false at the end of the file (line then empty).
bool read_paramset_line(FILE* file, std::string& line);
// Texts in store lines: line ends are written as "~0A" / "~0D" (and a '~'
// that would read as such an escape as "~7E"), so that every text reads back
// the same with store_unescape_text.
std::string store_escape_text(const std::string& text);
std::string store_unescape_text(const std::string& text);

// The creation call of the loader: internal_add_device, or a test family's.
using paramset_add_device_fn = device* (*)(int32_t type, int32_t serial, const char* base,
                                           int flag, const char* control, const char* options);
extern paramset_add_device_fn paramset_add_device;
