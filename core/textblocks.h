// The text block file <rootdir>qovd.inc: numbered blocks of controller
// scripts and page texts, each after a header line "##<n>" (n 0..99).
// Lines beginning with '|' are comments; a trailing '\' joins two lines;
// blanks, carriage returns and empty lines are folded away when read.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct text_index_entry {
  uint32_t offset = 0;  // first byte after the header line; 0 = block not defined
  uint32_t length = 0;  // bytes of the block's lines, comments included
};

// One entry per block number (at least 0..74).
extern std::vector<text_index_entry> tindex;

// Rebuilds tindex from the file; result: the highest usable block number.
int build_text_index(const char* path);

// Block n (1..highest) as compact text, none when the file or block is missing.
// The index is rebuilt whenever the file's size or modification time changes.
// "<!SID!>" stays as it is (the web front end fills it in).
std::optional<std::string> get_text(int n);

// The session marker of the block texts.
inline constexpr const char* SID_MARKER = "<!SID!>";
// get_text with every "<!SID!>" replaced by the sid (removed when sid is none).
std::optional<std::string> get_text_sid(int n, const char* sid);

// A place outside the process where the index is kept between processes (the
// web front end starts for every request). load fills tindex for the file of
// that status and gives the highest usable number, or -1 when it holds no
// index for it; save is called after every rebuild. Both none in the daemon.
struct stat;
struct text_index_store {
  int (*load)(const struct stat& st) = nullptr;
  void (*save)(const struct stat& st, int highest) = nullptr;
};
extern text_index_store text_index_hooks;
