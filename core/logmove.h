// Log moves and the device-value log.
#pragma once
#include <cstdint>
#include <string>

// One device-log line: time stamp (DEVTIMEFORMAT), then the name, the value
// and the alias (DEVDATAFORMAT, or " %s %s %s"). A NULL value counts as "0".
void logit(const char* name, const char* value, const char* alias);
// Appends stamp and line to DEVLOGFILE and keeps the file within DEVLOGSIZE.
void write_device_logfile(const char* stamp, const char* line);
// Cuts the file to about its last `keep` bytes (from a line start) once it
// is larger than keep + slack; the old file stays when anything fails.
// Result: 0, or the error number of the failure.
int reduce_filesize(const char* path, uint32_t keep, uint32_t slack);
// Flag bits: 1 device log, 2 debug log, 4 system log, 8 controller server log.
// Renames the ".0" hand-over files and starts the move child.
void devlogfilemove(int flags);
// Moves file into folder under a dated name (base name and extension optional).
void move_file_dated(const char* file, const char* folder, const char* base, const char* ext);
// move_file_dated when file and folder names have at least 2 characters.
void move_logfile(const char* file, const char* folder, const char* base, const char* ext);
// Renames file into folder as "<YYYYMMDD-HHMM>.<name>"; *out gets that name.
void move_logfile2(const char* file, const char* folder, std::string* out);
// Copies file into folder under a dated name and truncates it (for files that
// another process keeps open).
void move_logfile3(const char* file, const char* folder, const char* base, const char* ext);
// Copies source onto destination through a work file in the destination's
// folder; destination is replaced only by a complete copy. 0 success, 1 failure.
int copy_file(const char* source, const char* destination);

// Whether a DEVDATAFORMAT text takes exactly a text, a floating value and a
// text (flags, widths, precisions and "%%" allowed).
bool devdataformat_valid(const std::string& format);
