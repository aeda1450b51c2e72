// The webcam configuration file: camera-specific URL and command templates
// keyed by camera type, key and number, with a per-device cache of the
// type's block position and of its three image templates.
//
// An entry line is "<type> <key> <number> <value>"; the entries of one type
// stand together, and consecutive lines with the same type, key and number
// form one value (joined by line feeds). Lines that do not begin with a
// non-zero number (comments) are no entries.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

struct webcam_config_cache {
  uint32_t mtime = 0;     // of the file when the cache was filled; 0 forces a refill
  uint32_t size = 0;      // its size in bytes
  uint32_t position = 0;  // offset of the type's first line; 0 = unknown
  std::optional<std::string> img[3];  // img 0, 1, 2
  uint8_t flags = 0;      // bits 0-1 file chosen, bit 2 to be probed again
};

// cache.flags
constexpr uint8_t WCC_FILE_MASK = 3;       // 0 none yet, 1 WEBCAMCONFIG, 2 the default file
constexpr uint8_t WCC_FILE_CONFIGURED = 1;
constexpr uint8_t WCC_FILE_DEFAULT = 2;
constexpr uint8_t WCC_PROBE = 4;           // file or camera type changed

// The default file in the root directory.
constexpr const char* WEBCAM_DEFAULT_FILE = "webcamconfig-default.ini";

// The value of (type, key, number) from the chosen file; a negative number
// takes the number of the first matching entry. With report set a miss is
// logged. None when nothing is found.
std::optional<std::string> get_webcam_config(uint16_t type, const char* key, int16_t number,
                                             webcam_config_cache& cache, uint8_t report);

// The reader behind it, on one file; cache may be none.
std::optional<std::string> read_webcam_config_positions(const char* path, uint16_t type,
                                                        const char* key, int16_t number,
                                                        webcam_config_cache* cache);

// The reader with its argument checks: none for type 0, an empty key or path.
std::optional<std::string> get_webcam_config_file(const char* path, uint16_t type, const char* key,
                                                  int16_t number, webcam_config_cache* cache);
