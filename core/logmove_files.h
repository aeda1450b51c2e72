// File helpers of the log movers.
#pragma once
#include <sys/types.h>

#include <ctime>
#include <string>

namespace logmove_files {

// open() with O_CLOEXEC, and O_NOFOLLOW when the file's folder is writable
// by everyone (such as /tmp).
int open_file(const std::string& path, int flags, mode_t mode = 0644);
bool exists(const std::string& path);
// The text after the last '/'.
std::string base_name(const std::string& path);
// The folder part including its trailing '/', "" for a plain name.
std::string folder_of(const std::string& path);
// A new empty work file beside path (path + suffix + random letters);
// *tmp gets its name. -1 on failure.
int make_work_file(const std::string& path, const char* suffix, std::string* tmp);
// The current local time.
struct tm local_now();

}  // namespace logmove_files
