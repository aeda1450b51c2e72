// The file browser: directory listings (sorted, filtered by name ending,
// optionally as thumbnails) and files sent for showing or as downloads.
#pragma once
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

struct browser_options {
  std::string path;                       // "file"
  std::string title = "CCU Filebrowser";  // "title"
  std::string efilter;                    // "efilter": only names ending in it
  bool download = false;                  // "dl"
  bool utf8 = false;                      // "cs"
  bool images = false;                    // "img"
  int image_height = 240;
  int sort = 0;                           // "sort"
  bool hide = false;                      // "hide"
};

enum : uint8_t { ENTRY_DIRECTORY = 1, ENTRY_LINK = 2 };
struct dir_entry {
  std::string name;
  int32_t time = -1;  // -1: the status could not be read
  int32_t size = 0;
  uint8_t flags = 0;
};

// The member's status (a link's from its target) and its place in the list.
void add_dir_entry(std::vector<dir_entry>& list, const std::string& dir, const std::string& name, int sort);
// Whether a comes before b in the order of the sort value.
bool entry_precedes(const dir_entry& a, const dir_entry& b, int sort);
// The leading decimal numbers first, then the bytes.
int compare_numeric_names(const std::string& a, const std::string& b);
// Letters, digits, '~', '_', '-' and '.' as they are, a blank as '+', every
// other byte as '%' and two lower-case hex digits.
std::string encode_url_path(const std::string& text);
// "%d.%m.%Y %H:%M:%S" in local time.
std::string format_file_time(time_t t);

// The suffix every link of a listing carries: the display options and the sid.
std::string link_suffix(const browser_options& o, const std::string* sid);

// A listing or a file, the whole response (full rights checked before).
void browse(const browser_options& o);
void send_file(const browser_options& o);
