#include "core/textblocks.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/ini_file.h"
#include "core/log.h"

std::vector<text_index_entry> tindex;
text_index_store text_index_hooks;

namespace {

constexpr int initial_entries = 75;
constexpr int max_block = 99;
const char* const file_name = "qovd.inc";

// What the current index was built from.
bool index_built = false;
off_t index_size = 0;
timespec index_mtime{};
int index_highest = initial_entries - 1;

bool is_header(const char* line, ssize_t len) { return len >= 3 && line[0] == '#' && line[1] == '#'; }

// How the session marker is treated: kept, or replaced by a text (none: removed).
struct marker_fill {
  bool replace = false;
  const char* sid = nullptr;
};

// Appends one line of a block with blanks, carriage returns and empty lines
// folded away; a line whose last visible character is '\' is joined to the next.
void append_compact_line(std::string& text, const std::string& line, const marker_fill& fill) {
  if (!line.empty() && line[0] == '|') return;
  const size_t marker_len = std::strlen(SID_MARKER);
  for (size_t i = 0; i < line.size(); i++) {
    const char c = line[i];
    if (fill.replace && c == '<' && line.compare(i, marker_len, SID_MARKER) == 0) {
      if (fill.sid) text += fill.sid;
      i += marker_len - 1;
      continue;
    }
    char prev = text.empty() ? '\n' : text.back();
    if (c == '\r') continue;
    if (c == '\n' && prev == '\n') continue;
    if (c == ' ' && (prev == ' ' || prev == '\n')) continue;
    text += c;
  }
  size_t i = text.size();
  while (i > 0 && static_cast<unsigned char>(text[i - 1]) <= ' ') --i;
  if (i > 0 && text[i - 1] == '\\') text.resize(i - 1);
}

}  // namespace

int build_text_index(const char* path) {
  tindex.assign(initial_entries, text_index_entry{});
  int highest = initial_entries - 1;
  FILE* f = path ? std::fopen(path, "rb") : nullptr;
  if (!f) return highest;
  char* line = nullptr;
  size_t cap = 0;
  ssize_t n;
  uint64_t pos = 0;
  int open = -1;
  uint64_t len = 0;
  while ((n = getline(&line, &cap, f)) > 0) {
    pos += static_cast<uint64_t>(n);
    if (is_header(line, n)) {
      if (open >= 0) tindex[open].length = static_cast<uint32_t>(len);
      open = -1;
      long num = std::strtol(line + 2, nullptr, 10);
      if (num >= 0 && num <= max_block) {
        if (num > highest) {
          tindex.resize(static_cast<size_t>(num) + 1);
          highest = static_cast<int>(num);
        }
        open = static_cast<int>(num);
        tindex[open].offset = static_cast<uint32_t>(pos);
        len = 0;
      }
    } else if (open >= 0) {
      len += static_cast<uint64_t>(n);
    }
  }
  if (open >= 0) tindex[open].length = static_cast<uint32_t>(len);
  std::free(line);
  std::fclose(f);
  ddprintf("create index(%d)\n", highest);
  return highest;
}

namespace {

// The index for the file of this status: kept from before, taken from the
// index store, or rebuilt (and given to the store).
void refresh_index(const std::string& path, const struct stat& st) {
  if (index_built && st.st_size == index_size && st.st_mtim.tv_sec == index_mtime.tv_sec &&
      st.st_mtim.tv_nsec == index_mtime.tv_nsec)
    return;
  int highest = -1;
  if (!index_built && text_index_hooks.load) highest = text_index_hooks.load(st);
  if (highest < 0) {
    highest = build_text_index(path.c_str());
    if (text_index_hooks.save) text_index_hooks.save(st, highest);
  }
  index_highest = highest;
  index_size = st.st_size;
  index_mtime = st.st_mtim;
  index_built = true;
}

std::optional<std::string> read_block(int n, const marker_fill& fill) {
  std::string path = rootdir + file_name;
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return std::nullopt;
  refresh_index(path, st);
  if (n < 1 || n > index_highest || static_cast<size_t>(n) >= tindex.size() || tindex[n].offset == 0) {
    write_syslog(3, "index(%d) not found in %s(1-%d)", n, file_name, index_highest);
    return std::nullopt;
  }
  const text_index_entry entry = tindex[n];
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return std::nullopt;
  if (std::fseek(f, static_cast<long>(entry.offset), SEEK_SET) != 0) {
    std::fclose(f);
    return std::nullopt;
  }
  std::string raw(entry.length, '\0');
  raw.resize(std::fread(raw.data(), 1, raw.size(), f));
  std::fclose(f);
  std::string text;
  text.reserve(raw.size());
  size_t start = 0;
  while (start < raw.size()) {
    size_t nl = raw.find('\n', start);
    size_t end = nl == std::string::npos ? raw.size() : nl + 1;
    append_compact_line(text, raw.substr(start, end - start), fill);
    start = end;
  }
  return text;
}

}  // namespace

std::optional<std::string> get_text(int n) { return read_block(n, marker_fill{}); }

std::optional<std::string> get_text_sid(int n, const char* sid) { return read_block(n, marker_fill{true, sid}); }
