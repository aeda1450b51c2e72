// Configuration files: <rootdir>qovd.ini and /var/cache/qovd_params.ini.
#pragma once
#include <string>

// The daemon's root directory with a trailing '/' ("" = the working directory).
extern std::string rootdir;

// Defaults, then <rootdir>qovd.ini (created when missing), then the export file.
void read_paramset();
// Stores one "KEY=value" line through set_param (flag 0); the line may be changed.
void read_param(char* line);
// Writes <rootdir>qovd.ini in its fixed line order.
void write_current_paramset();
// Writes the 56 positional lines for the web front end.
void write_proxy_params(const char* path);
// Forks the start-time log-move child.
void check_params();

// <rootdir>qovd.ini
std::string config_ini_path();
// Reads an ini file line by line into read_param. Lines longer than
// INI_LINE_MAX characters are skipped whole. 1 when read, 0 when the file does
// not exist, -1 when it exists but cannot be read.
int read_ini_file(const std::string& path);
constexpr size_t INI_LINE_MAX = 1023;
// The text write_current_paramset writes.
std::string current_paramset_text();
