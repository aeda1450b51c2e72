// Replacing a file's whole content so that a crash, a full disk or a kill
// leaves either the old file or the whole new one, never a cut one.
#pragma once
#include <sys/types.h>

#include <string>
#include <string_view>

// The content goes to a fresh work file beside the file (created exclusively,
// never through a link), is flushed to disk and renamed over it; the folder is
// flushed too. A symbolic link at path is replaced by the file, unless
// follow_links asks to write the real file it points to (never for files in
// shared folders such as /tmp). The new
// file keeps the old file's mode; it gets `mode` when `force_mode` is set or
// when there was no file (mode 0: 0666 less the umask). On any failure the old
// file stays untouched, the work file is removed and false is returned with
// errno set.
bool replace_file_contents(const std::string& path, std::string_view content, mode_t mode = 0,
                           bool force_mode = false, bool follow_links = false);

// The two halves of a replacement, for callers that do more in between (keep
// the old file under another name, say). write_work_file writes the content
// to a fresh work file "<folder>/.<name>.saving-XXXXXX" beside path with the
// given mode and flushes it to disk; its name goes to *work. On failure
// nothing is left, errno is set.
bool write_work_file(const std::string& path, std::string_view content, mode_t mode, std::string* work);
// Renames the work file over path and flushes the folder; on failure the
// work file is removed and errno set, path stays as it was.
bool commit_work_file(const std::string& work, const std::string& path);
// Whether a file name is that of a work file of `name`: '.', name, ".saving-"
// and the six letters or digits mkstemp puts there. A user's copy of the file
// ("<name>.backup", "<name>.201219") never is one.
bool is_work_file_of(const std::string& file, const std::string& name);
