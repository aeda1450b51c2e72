// Members of a listed directory: their status, their order, and how their
// paths and times are written.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "core/strutil.h"
#include "webfront/web_files.h"

// A name without leading digits counts as 0. "9.log" comes before "10.log", and "abc" before
// "5.log"; with equal numbers the bytes decide, so "01" comes before "1".
int compare_numeric_names(const std::string& a, const std::string& b) {
  const long na = std::strtol(a.c_str(), nullptr, 10);
  const long nb = std::strtol(b.c_str(), nullptr, 10);
  if (na != nb) return na < nb ? -1 : 1;
  return std::strcmp(a.c_str(), b.c_str());
}

// Values 1 and 2 order by time, oldest or newest first, and mix directories with files. 3 and 4
// put directories first, then go by size up or down. Any other value, 0 included, gives
// directories first, then names. Ties fall back to the name.
bool entry_precedes(const dir_entry& a, const dir_entry& b, int sort) {
  const bool a_dir = a.flags & ENTRY_DIRECTORY, b_dir = b.flags & ENTRY_DIRECTORY;
  const int by_name = compare_numeric_names(a.name, b.name);
  switch (sort) {
    case 1:
      return a.time != b.time ? a.time < b.time : by_name < 0;
    case 2:
      return a.time != b.time ? a.time > b.time : by_name < 0;
    case 3:
    case 4:
      if (a_dir != b_dir) return a_dir;
      if (a.size != b.size) return sort == 3 ? a.size < b.size : a.size > b.size;
      return by_name < 0;
    default:
      if (a_dir != b_dir) return a_dir;
      return by_name < 0;
  }
}

void add_dir_entry(std::vector<dir_entry>& list, const std::string& dir, const std::string& name, int sort) {
  dir_entry e;
  e.name = name;
  const std::string path = dir + name;
  struct stat st;
  // If this fails, time stays -1 and row() leaves the entry out. A link whose target cannot be
  // read keeps the link's own time and size.
  if (lstat(path.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode)) {
      e.flags |= ENTRY_LINK;
      struct stat target;
      if (stat(path.c_str(), &target) == 0) st = target;
    }
    if (S_ISDIR(st.st_mode)) e.flags |= ENTRY_DIRECTORY;
    e.time = static_cast<int32_t>(st.st_mtime);
    e.size = static_cast<int32_t>(st.st_size);
  }
  // Before the first entry that the new one precedes.
  auto at = std::find_if(list.begin(), list.end(), [&](const dir_entry& o) { return entry_precedes(e, o, sort); });
  // The list stays sorted after each insertion, provided every call for it passes the same sort
  // value.
  list.insert(at, std::move(e));
}

std::string encode_url_path(const std::string& text) { return url_encode(text.c_str(), true); }

std::string format_file_time(time_t t) {
  struct tm lt;
  char buf[32];
  if (!localtime_r(&t, &lt) || !std::strftime(buf, sizeof buf, "%d.%m.%Y %H:%M:%S", &lt)) return std::string();
  return buf;
}

// Each part starts with '&' because the suffix follows a "?file=" parameter, for example
// "&cs=1&sort=2".
std::string link_suffix(const browser_options& o, const std::string* sid) {
  std::string s;
  if (o.utf8) s += "&cs=1";
  if (o.sort != 0) s += "&sort=" + std::to_string(o.sort);
  if (o.hide) s += "&hide=1";
  if (sid) s += "&sid=" + *sid;
  return s;
}
