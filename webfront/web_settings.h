// The two files the daemon writes for the front end: the export of its
// settings (one line per key, in the order of the key table) and its status
// file (pid, root directory, versions, automount flag).
#pragma once
#include <cstdio>
#include <string>

// One line of at most max - 1 bytes kept (the rest of a longer line is passed
// over), trailing bytes of code 32 and below cut; false at the end of the file.
bool read_kept_line(FILE* f, std::string& line, size_t max);

// Fills web.settings from the export file: up to 56 lines of at most 511
// bytes, line i for key i. A missing file (the daemon removes it when it
// stops) gives the settings the daemon would export from its ini file
// ini_path: its defaults and the lines of the file, so the log-in stays
// the one last saved; without that file too, every value is empty.
void read_front_settings(const std::string& path, const std::string& ini_path);
// Fills web.daemon from the status file: pid 0 and down reason 2 when it is
// missing; pid 0 and down reason 1 when the process named does not exist.
// A missing or empty root directory is the folder of the program itself.
void read_daemon_info(const std::string& path);

// The folder of the running program with a trailing '/'.
std::string own_program_folder();
// Whether a process of that pid exists (a signal-0 probe; EPERM is alive).
bool process_exists(long pid);
