// Reading templates from the webcam configuration file, choosing between the
// configured file and the default file, and keeping the per-device cache.
#include "logic/webcam_config.h"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/config.h"
#include "core/ini_file.h"
#include "core/log.h"
#include "core/strutil.h"
#include "logic/celvano_trace.h"

namespace {

// Looks up camera templates by scanning a text file line by line, with a cache that shortens
// repeated lookups. get_webcam_config settles which file serves the camera type and then hands
// over to read_webcam_config_positions, which first lets refresh_cache drop outdated data, then
// tries the cached images and at last reads the file from the remembered block position. The cache
// describes one file at a time, so a change of file must invalidate it before the next read.
constexpr int LINE_MAX_CHARS = 1023;

// One line of the file after trim_blanks, split into its entry fields.
struct entry_line {
  long type = 0;        // 0: no entry
  std::string key;
  bool has_number = false;
  long number = 0;
  std::string value;
};

// Reads the next word of text from *p (blanks before it skipped).
std::string next_word(const char*& p) {
  while (*p && is_blank(*p)) p++;
  const char* start = p;
  while (*p && !is_blank(*p)) p++;
  return std::string(start, p);
}

// Splits "7 img 2 abc def" into type 7, key "img", number 2 and value "abc def". Text that does
// not start with a number, or starts with 0, keeps type 0 and is no entry.
entry_line parse_entry(const char* text) {
  entry_line e;
  char* end = nullptr;
  const long type = std::strtol(text, &end, 10);
  if (end == text || type == 0) return e;
  e.type = type;
  const char* p = end;
  e.key = next_word(p);
  const std::string num = next_word(p);
  if (!num.empty()) {
    char* nend = nullptr;
    e.number = std::strtol(num.c_str(), &nend, 10);
    // The whole word must be a number: "2" counts, "2a" does not, and such a line matches no
    // request.
    e.has_number = nend != num.c_str() && *nend == '\0';
  }
  // Skips just the one separating blank, so further blanks in front of the value belong to it.
  if (*p && is_blank(*p)) p++;
  e.value = p;
  return e;
}

// An existing path of whatever kind passes, a folder too; an empty path does not.
bool file_exists(const std::string& path) {
  struct stat st {};
  return !path.empty() && stat(path.c_str(), &st) == 0;
}

// The parts are joined without a separator, so a non-empty rootdir has to end with a slash.
std::string default_file_path() { return rootdir + WEBCAM_DEFAULT_FILE; }

// Brings the cache up to date with the file: a changed time or size drops
// the block position and the image templates and asks for a new probe.
void refresh_cache(const char* path, uint16_t type, webcam_config_cache& cache) {
  time_t mtime = 0;
  uint64_t size = 0;
  // Without time and size the position cannot be relied on, so the next read starts at the top of
  // the file.
  if (!get_smtime(path, &mtime, &size)) {
    cache.position = 0;
    return;
  }
  // The cache keeps the low 32 bits of both values, so the file's values are cut the same way
  // before comparing.
  if (static_cast<uint32_t>(mtime) == cache.mtime && static_cast<uint32_t>(size) == cache.size) return;
  celvano_trace(1, "WEBCAM: dev_pos reset type(%d)\n", type);
  cache.flags |= WCC_PROBE;
  cache.position = 0;
  cache.mtime = static_cast<uint32_t>(mtime);
  cache.size = static_cast<uint32_t>(size);
  for (auto& img : cache.img) img.reset();
}

}  // namespace

// Returns a cached image template without opening the file. Otherwise it scans until the value is
// complete, the type's block ends or the file does. With a null cache it reads from the top and
// stores nothing.
std::optional<std::string> read_webcam_config_positions(const char* path, uint16_t type,
                                                        const char* key, int16_t number,
                                                        webcam_config_cache* cache) {
  const bool is_img = std::strcmp(key, "img") == 0;
  if (cache) {
    refresh_cache(path, type, *cache);
    if (is_img) {
      if (number < 0) {
        for (const auto& img : cache->img)
          if (img) return img;
      } else if (number <= 2 && cache->img[number]) {
        return cache->img[number];
      }
    }
  }

  FILE* file = std::fopen(path, "r");
  if (!file) {
    write_syslog(3, "open(%s) %s", path, std::strerror(errno));
    return std::nullopt;
  }
  if (cache && cache->position) std::fseek(file, cache->position, SEEK_SET);

  std::optional<std::string> result;
  // For a negative number this becomes the number of the first entry with the key: a request for
  // -1 that meets "7 img 1 abc" first goes on with 1, so that the following lines of number 1
  // still join the value.
  long wanted = number;
  bool type_seen = false;
  // Where the type's block may begin: the end of the last non-blank line that is not of this type.
  // If such lines end at byte 120, position becomes 120. A block at the very start gives 0, which
  // reads as unknown and just means a scan from the top again.
  long candidate = cache && cache->position ? cache->position : 0;
  std::array<char, LINE_MAX_CHARS + 1> buf;  // fgets fills it: no clearing
  for (;;) {
    const long offset = std::ftell(file);
    if (!std::fgets(buf.data(), static_cast<int>(buf.size()), file)) break;
    trim_blanks(buf.data());
    if (!buf[0]) continue;
    const entry_line e = parse_entry(buf.data());
    if (e.type != type) {
      // Lines of type 0, such as comments, do not end the block; they may even stand between two
      // lines of one value.
      if (e.type != 0 && type_seen) break;  // the next type's block
      if (cache && !cache->position) candidate = std::ftell(file);
      continue;
    }
    if (!type_seen && cache && !cache->position) {
      // The start of the current line serves when ftell failed and left the candidate negative.
      cache->position = static_cast<uint32_t>(candidate >= 0 ? candidate : offset);
      celvano_trace(1, "WEBCAM: dev_pos set(%d) type(%d)\n", static_cast<int>(cache->position), type);
    }
    type_seen = true;
    bool match = e.key == key && e.has_number;
    if (match && wanted < 0 && !result) wanted = e.number;
    match = match && e.number == wanted;
    if (!match) {
      if (result) break;  // another key or number after a match ends the value
      continue;
    }
    if (!result)
      result = e.value;
    else if (!e.value.empty())
      *result += (result->empty() ? "" : "\n") + e.value;
  }
  std::fclose(file);

  // Stored under the number actually found, so a request for -1 answered by img 1 fills slot 1.
  // Other keys and higher numbers are read from the file again on each call.
  if (result && cache && is_img && wanted >= 0 && wanted <= 2 && !cache->img[wanted]) {
    cache->img[wanted] = result;
    celvano_trace(1, "WEBCAM: dev_pos store type(%d) key(%s) num(%hd) '%s'\n", type, key,
                  static_cast<int16_t>(wanted), result->c_str());
  }
  return result;
}

// Returns none for unusable arguments before the reader sees them, as the reader compares key
// without a null check.
std::optional<std::string> get_webcam_config_file(const char* path, uint16_t type, const char* key,
                                                  int16_t number, webcam_config_cache* cache) {
  if (type == 0 || !key || !*key || !path || !*path) return std::nullopt;
  return read_webcam_config_positions(path, type, key, number, cache);
}

// The file is chosen by camera type, not by key: one img entry of the type is enough. If the
// chosen file then lacks the requested key, the other file is not searched for it. The choice is
// kept in cache.flags until that file no longer exists.
std::optional<std::string> get_webcam_config(uint16_t type, const char* key, int16_t number,
                                             webcam_config_cache& cache, uint8_t report) {
  if (type == 0 || !key || !*key) return std::nullopt;
  const std::string configured = par(P_WEBCAMCONFIG);
  const std::string fallback = default_file_path();

  uint8_t choice = cache.flags & WCC_FILE_MASK;
  std::string path = choice == WCC_FILE_CONFIGURED ? configured : choice == WCC_FILE_DEFAULT ? fallback : "";
  if (!choice || !file_exists(path)) {
    choice = 0;
    // Position and images may come from another file; a zero time makes refresh_cache discard them
    // on the next read.
    cache.mtime = 0;
    if (configured.empty() || !file_exists(configured))
      write_syslog(4, "%s not defined!", "WEBCAMCONFIG");
    else if (read_webcam_config_positions(configured.c_str(), type, "img", -1, nullptr))
      choice = WCC_FILE_CONFIGURED;
    if (!choice && file_exists(fallback) &&
        read_webcam_config_positions(fallback.c_str(), type, "img", -1, nullptr))
      choice = WCC_FILE_DEFAULT;
    if (!choice) {
      celvano_trace(1, "WEBCAM: set config to (%d:%s)\n", 0, configured.c_str());
      cache.flags &= static_cast<uint8_t>(~WCC_FILE_MASK);
      if (report)
        write_syslog(3, "webcam key(%hu %s %hd) not found in '%s'", type, key, number, configured.c_str());
      return std::nullopt;
    }
    path = choice == WCC_FILE_CONFIGURED ? configured : fallback;
    celvano_trace(1, "WEBCAM: set config to (%d:%s)\n", choice, path.c_str());
    // Replaces the file bits alone; WCC_PROBE stays as it was.
    cache.flags = static_cast<uint8_t>((cache.flags & ~WCC_FILE_MASK) | choice);
  }
  std::optional<std::string> value = read_webcam_config_positions(path.c_str(), type, key, number, &cache);
  if (!value && report)
    write_syslog(3, "webcam key(%hu %s %hd) not found in '%s'", type, key, number, path.c_str());
  return value;
}
