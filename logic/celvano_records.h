// The Celvano device family (type 91): messages and command channels for the
// Celvano add-on, and network cameras.
//
// The thousands digit of the device number selects the kind: 0 mail, 1 SMS,
// 2 push notification (celvano_msg_rec), 3 command channels
// (celvano_cmd_rec), 4 webcam (celvano_cam_rec). A text that was never set
// is absent, which every reader takes as an empty text.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

#include "logic/webcam_config.h"
#include "registry/device.h"

using opt_text = std::optional<std::string>;

constexpr int CELVANO_TYPE = 91;
enum celvano_kind : int { CELVANO_MAIL = 0, CELVANO_SMS = 1, CELVANO_PUSH = 2, CELVANO_COMMANDS = 3, CELVANO_CAM = 4 };
constexpr int CELVANO_CMD_CHANNELS = 16;
constexpr int CELVANO_OPTIONS = 5;

inline int celvano_kind_of(const device* d) { return d->serial / 1000; }

// Kinds 0-2: one message.
struct celvano_msg_rec : device {
  uint32_t par = 0;         // kept in the store only
  opt_text cmd_exec;        // CMD_EXEC: the add-on command of SEND
  opt_text text;            // TEXT, p1
  opt_text recipient;       // MAILTO / PHONE / APIKEY, p2
  opt_text mail_cc;         // MAILCC, p3
  opt_text subject;         // SUBJECT, p4
  opt_text options[CELVANO_OPTIONS];
  int32_t template_id = 0;  // 0..99
  int32_t msg_type = 0;
  int32_t priority = 1;
  std::string value_buf;    // a get result longer than the caller's buffer
};

// Kind 3: up to 16 command channels.
struct celvano_cmd_rec : device {
  uint32_t par = 0;  // bits 0-3: CHANNELS - 1
  opt_text cmd_exec;
  opt_text options[CELVANO_CMD_CHANNELS][CELVANO_OPTIONS];
  int32_t template_id[CELVANO_CMD_CHANNELS] = {};
  int32_t msg_type[CELVANO_CMD_CHANNELS] = {};
  std::string value_buf;
};

inline int celvano_cmd_channels(const celvano_cmd_rec* d) { return static_cast<int>(d->par & 15) + 1; }

// Kind 4 `flags`.
constexpr uint32_t CAM_STREAM_MASK = 0x3;     // bit 0 thumbnail, bit 1 large image streamed
constexpr uint32_t CAM_IMAGE_DUE = 1u << 2;   // report IMAGE at the next timer pass
constexpr uint32_t CAM_MOTION = 1u << 4;
constexpr uint32_t CAM_MOTION_DUE = 1u << 5;
constexpr uint32_t CAM_INFO_DUE = 1u << 7;
constexpr uint32_t CAM_BRIGHTNESS_DUE = 1u << 8;
constexpr uint32_t CAM_CACHE = 1u << 9;       // STREAM 4: images from the image cache
constexpr uint32_t CAM_INACTIVE = 1u << 10;   // ACTIVE 0: no motion detection
constexpr uint32_t CAM_SWITCH = 1u << 11;     // STATE of channel 4
constexpr uint32_t CAM_HAS_SNAP = 1u << 12;   // "img" 2: SEND offered
constexpr uint32_t CAM_HAS_RESET = 1u << 13;
constexpr uint32_t CAM_HAS_PTZ = 1u << 14;
constexpr uint32_t CAM_HAS_IR = 1u << 15;
constexpr uint32_t CAM_HAS_SW = 1u << 16;
constexpr uint32_t CAM_HAS_MASK = CAM_HAS_SNAP | CAM_HAS_RESET | CAM_HAS_PTZ | CAM_HAS_IR | CAM_HAS_SW;

// Kind 4: a network camera.
struct celvano_cam_rec : device {
  uint32_t flags = 0;
  opt_text host;       // IP_DNS_ADR
  opt_text user;
  opt_text password;   // PASS
  uint16_t cam_type = 1;
  uint16_t port = 80;
  uint16_t width = 480;
  uint16_t height = 240;
  opt_text options[CELVANO_OPTIONS];
  opt_text cmd_exec;   // run after each stored snapshot
  uint32_t last_image = 0;
  webcam_config_cache config_cache;
  uint16_t snapshots = 10;
  uint16_t snapshot_index = 0;
  uint16_t reload = 0;
  int8_t last_ptz = 0;
  int8_t last_ir = 0;
  uint8_t brightness = 0;
  pid_t cache_child = 0;  // the image cache download running, 0 none
  std::string value_buf;
};

// Blank-free copies of texts are compared as texts; these read an absent
// text as empty.
inline const char* text_or_empty(const opt_text& t) { return t ? t->c_str() : ""; }
inline bool text_empty(const opt_text& t) { return !t || t->empty(); }

// The slots of the family, by concern.
void _generate_celvano_description(device* dev, uint16_t channel, const char* address, const char* children);
void _sync_celvano_paramsets(device* dev, uint16_t channel, int flag);
void _delete_celvano_device(device* dev);
void _save_celvano_paramset(device* dev, FILE* file);
int _load_celvano_paramset(device* dev, FILE* file, std::string* line, const char* version);
void _list_celvano_paramset(device* dev, int sock);
int _set_celvano_parameter(device* dev, int16_t channel, const char* name, const char* value);
char* _get_celvano_parameter(device* dev, int16_t channel, const char* name, char* buffer, int size);
void _check_celvano_timer(device* dev, uint32_t run_index);

// The store reader of one device: reads the lines that begin with a blank;
// the first other line is left in *line (result 1), or *line is empty at
// the end of the file (result 0).
int load_celvano_paramset_lines(device* dev, FILE* file, std::string* line);

// By kind.
int set_celvano_msg_parameter(celvano_msg_rec* d, int16_t channel, const char* name, const char* value);
int set_celvano_cmd_parameter(celvano_cmd_rec* d, int16_t channel, const char* name, const char* value);
int set_webcam_parameter(celvano_cam_rec* d, int16_t channel, const char* name, const char* value);
char* get_celvano_msg_parameter(celvano_msg_rec* d, const char* name, char* buffer, int size);
char* get_celvano_cmd_parameter(celvano_cmd_rec* d, int16_t channel, const char* name, char* buffer, int size);
char* get_webcam_parameter(celvano_cam_rec* d, int16_t channel, const char* name, char* buffer, int size);
void check_webcam_timer(celvano_cam_rec* d);

// Snapshot, control and cache children of a webcam.
int webcam_snapshot(celvano_cam_rec* d);
int webcam_control(celvano_cam_rec* d, int16_t channel, const char* name, const char* value, const char* key);
void webcam_cache_reload(celvano_cam_rec* d);

// Shared helpers of the set slots.
// The CMD_EXEC of a device: stored when it differs, with a trace of who set it.
void set_celvano_cmd_exec(device* dev, opt_text& field, int16_t channel, const char* name, const char* value);
// n of "OPTION_n" or "P_OPTION_n" (1..5), 0 for other names.
int celvano_option_number(const char* name);
// True when name is the VALUES name or its "P_" MASTER twin.
bool celvano_name_is(const char* name, const char* values_name);
// A long text as the get slot's result: the caller's buffer when it fits,
// else the record's own buffer.
char* celvano_whole_text(std::string& own, const std::string& text, char* buffer, int size);
// A text cut to the caller's buffer (size - 1 characters).
char* celvano_cut_text(const opt_text& text, char* buffer, int size);
